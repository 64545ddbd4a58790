#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

// A one-line label for figures rewritten many times a second: it draws its text at one point,
// without the line layout of a general label, which halves the cost of each change. Its size is
// fixed, so a new figure asks for no new layout.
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
        Ticking, // shown at once, told at the next announce(): the clock
        Paced,   // shown at most once a second, told at the next announce(): memory figures,
                 // which may change at every tick, and whose repaint is most of the window's cost
    };
    static constexpr int PaintInterval = 1000;

    // Shows text, if it differs from what is shown, at the given pace. The first figure after
    // the placeholder is always shown at once.
    void setFigure(const QString &text, Pace pace);
    // Tells a screen reader the figure shown, if it differs from what it was last told.
    void announce();
    // Shows a paced figure that waits for its turn now, so that it joins another repaint.
    void catchUp();

Q_SIGNALS:
    // After a screen reader was told of a new figure.
    void announced();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QElapsedTimer m_painted;
    QTimer m_pending;
    bool m_figureShown = false;
};
