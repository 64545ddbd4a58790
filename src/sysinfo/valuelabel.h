// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QRawFont>

// A one-line label for figures rewritten many times a second: it draws its text at one point,
// without the line layout of a general label, which halves the cost of each change. Its size is
// fixed, so a new figure asks for no new layout, and only a changed figure is repainted.
//
// A screen reader reads the figure as the label's name, and its caption as its description and
// through the caption label's relation. The reader hears of a new figure at once, or, for those
// that tick, only when announce() is called, so that it is not flooded.
class ValueLabel : public QLabel {
    Q_OBJECT

public:
    ValueLabel(const QString &text, QWidget *parent);

    enum class Pace {
        Now,     // shown and told to a screen reader at once: figures read once
        Ticking, // shown at once, told at the next announce(): the clock and the memory figures
    };

    // Shows text, if it differs from what is shown.
    void setFigure(const QString &text, Pace pace);
    // Tells a screen reader the figure shown, if it differs from what it was last told.
    void announce();

    // Where glyphs of these advances (in the label's pixels) are drawn one after another: each
    // on a whole pixel of the screen, ratio of them to one of the label's, which keeps its image
    // in the font's cache and the gaps between equal glyphs within a pixel of each other.
    static QList<QPointF> glyphPositions(const QList<qreal> &advances, qreal ratio);

Q_SIGNALS:
    // After a screen reader was told of a new figure.
    void announced();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays out the glyphs of the text shown, where that needs no shaping; false elsewhere.
    bool layOutGlyphs();

    QFont m_glyphsFont;
    QRawFont m_rawFont;
    QString m_glyphsText;
    QGlyphRun m_glyphs;
    QHash<quint32, qreal> m_advances;
    qreal m_glyphsRatio = 0;
};
