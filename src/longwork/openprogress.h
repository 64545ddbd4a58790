// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// How far the reading or saving of a large file has come (or that a long search goes on), shown
// in a corner of the text while the window goes on painting.
class OpenProgress : public QLabel {
    Q_OBJECT
public:
    enum class Task { Reading, Saving, Searching };

    explicit OpenProgress(QWidget *over, Task task = Task::Reading);

    void setDone(qint64 done, qint64 total);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Task m_task;
};
