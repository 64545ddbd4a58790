// SPDX-License-Identifier: GPL-3.0-or-later
#include "valuelabel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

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

void ValueLabel::setFigure(const QString &text, Pace pace)
{
    if (text == this->text())
        return;
    setText(text);
    if (pace == Pace::Now)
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

QList<QPointF> ValueLabel::glyphPositions(const QList<qreal> &advances, qreal ratio)
{
    if (ratio <= 0)
        ratio = 1;
    QList<QPointF> positions;
    positions.reserve(advances.size());
    qreal pen = 0;
    for (const qreal advance : advances) {
        // Rounded to the label's own pixels, a glyph at a scale of 2 would move by two pixels
        // of the screen at a time, and equal figures would stand unevenly apart.
        positions.append(QPointF(std::round(pen * ratio) / ratio, 0));
        pen += advance;
    }
    return positions;
}

bool ValueLabel::layOutGlyphs()
{
    const QString shown = text();
    if (m_glyphsRatio != devicePixelRatioF()) {
        m_glyphsRatio = devicePixelRatioF();
        m_glyphsText = QString();
    }
    if (m_glyphsFont != font()) {
        m_glyphsFont = font();
        m_rawFont = QRawFont::fromFont(m_glyphsFont);
        m_glyphsText = QString();
        m_advances.clear();
    }
    if (shown == m_glyphsText)
        return !m_glyphs.glyphIndexes().isEmpty() || shown.isEmpty();
    m_glyphsText = shown;
    m_glyphs = QGlyphRun();
    // Figures are digits, Latin letters and signs, which need no shaping; anything else, or a
    // character the font lacks, goes the general way.
    for (const QChar c : shown) {
        if (c.unicode() < 0x20 || c.unicode() > 0x24f)
            return false;
    }
    const QList<quint32> indexes = m_rawFont.glyphIndexesForString(shown);
    if (!m_rawFont.isValid() || indexes.size() != shown.size() || indexes.contains(0))
        return false;
    // The few glyphs of the figures keep their advances.
    QList<quint32> unknown;
    for (const quint32 index : indexes) {
        if (!m_advances.contains(index) && !unknown.contains(index))
            unknown.append(index);
    }
    if (!unknown.isEmpty()) {
        const QList<QPointF> advances = m_rawFont.advancesForGlyphIndexes(unknown);
        for (qsizetype i = 0; i < unknown.size() && i < advances.size(); ++i)
            m_advances.insert(unknown[i], advances[i].x());
    }
    QList<qreal> advances;
    advances.reserve(indexes.size());
    for (const quint32 index : indexes)
        advances.append(m_advances.value(index));
    m_glyphs.setRawFont(m_rawFont);
    m_glyphs.setGlyphIndexes(indexes);
    m_glyphs.setPositions(glyphPositions(advances, m_glyphsRatio));
    return true;
}

void ValueLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(font());
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The figures change twenty times a second; laying out their glyphs directly spares each
    // repaint the text engine's shaping, most of what drawing a figure costs.
    if (!rightToLeft && layOutGlyphs()) {
        painter.drawGlyphRun(QPointF(0, baseline), m_glyphs);
        return;
    }
    const int left = rightToLeft ? width() - metrics.horizontalAdvance(text()) : 0;
    painter.drawText(QPoint(left, baseline), text());
}
