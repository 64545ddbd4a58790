#include "valuelabel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

ValueLabel::ValueLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Opaque, as the toolkit's labels are by default: in a wider font than the designed one a
    // caption runs into its value, and the value must stay legible over it. Being opaque also
    // spares the caption a repaint on every change of the value.
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    // With a name of its own the label no longer tells a reader of every new text itself.
    setAccessibleName(text);
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, [this] { update(); });
}

void ValueLabel::setFigure(const QString &text, Pace pace)
{
    if (text == this->text())
        return;
    const bool paced = pace == Pace::Paced && m_figureShown && m_painted.isValid() &&
                       m_painted.elapsed() < PaintInterval;
    m_figureShown = true;
    if (!paced) {
        setText(text);
        if (pace == Pace::Now)
            announce();
        return;
    }
    // The text is current at once for whoever reads it; the screen catches up at the next
    // paint, which a newer figure then joins.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    if (!m_pending.isActive())
        m_pending.start(int(std::max<qint64>(0, PaintInterval - m_painted.elapsed())));
}

void ValueLabel::announce()
{
    if (accessibleName() == text())
        return;
    setAccessibleName(text());
    // Qt 6.4 sets the name without telling anyone.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    Q_EMIT announced();
}

void ValueLabel::catchUp()
{
    if (!m_pending.isActive())
        return;
    m_pending.stop();
    update();
}

void ValueLabel::paintEvent(QPaintEvent *)
{
    m_painted.start();
    m_pending.stop();
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(font());
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const int left =
        layoutDirection() == Qt::RightToLeft ? width() - metrics.horizontalAdvance(text()) : 0;
    painter.drawText(QPoint(left, baseline), text());
}
