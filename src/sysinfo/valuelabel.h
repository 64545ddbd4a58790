#pragma once

#include <QLabel>

// A one-line label for figures rewritten many times a second: it draws its text at one point,
// without the line layout of a general label, which halves the cost of each change.
class ValueLabel : public QLabel {
    Q_OBJECT

public:
    ValueLabel(const QString &text, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
