// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QWidget;

// Counts the paint events a widget and the widgets inside it receive, so that a benchmark can
// stop its clock once the screen shows the result and not merely once the model holds it,
// whichever of them the text is drawn in.
class PaintWaiter : public QObject {
public:
    explicit PaintWaiter(QWidget *widget);

    int count() const { return m_count; }
    // The pixels the paints since the last reset() covered, over the widgets watched.
    qint64 paintedArea() const { return m_area; }
    void reset() { m_area = 0; }
    // Lets events run until a paint after `seen` arrived; false after timeoutMs without one.
    bool waitAfter(int seen, int timeoutMs = 60000);
    // Paints the widget now and waits for that paint.
    bool repaintNow(int timeoutMs = 60000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *object);

    QWidget *m_widget;
    int m_count = 0;
    qint64 m_area = 0;
};
