#pragma once

#include <QLabel>

// How far the reading of a large file has come, shown in a corner of the text it is read into
// while the first pages are already on screen.
class OpenProgress : public QLabel {
    Q_OBJECT
public:
    explicit OpenProgress(QWidget *over);

    void setDone(qint64 done, qint64 total);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
};
