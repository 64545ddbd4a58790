#include "valuelabel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>

ValueLabel::ValueLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Opaque, as the toolkit's labels are by default: in a wider font than the designed one a
    // caption runs into its value, and the value must stay legible over it. Being opaque also
    // spares the caption a repaint on every change of the value.
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    // With a name of its own the label no longer tells a reader of every new text itself.
    setAccessibleName(text);
}

void ValueLabel::setFigure(const QString &text, bool announceNow)
{
    if (text == this->text())
        return;
    setText(text);
    if (announceNow)
        announce();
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

void ValueLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(font());
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const int left =
        layoutDirection() == Qt::RightToLeft ? width() - metrics.horizontalAdvance(text()) : 0;
    painter.drawText(QPoint(left, baseline), text());
}
