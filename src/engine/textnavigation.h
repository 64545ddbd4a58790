// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textlayoutcache.h"

#include <cmath>
#include <utility>
#include <vector>

// Where the caret goes, over the laid-out text: by clusters and words in the order of the text,
// left and right the way the text runs on the screen, up and down by rows, and what a click,
// a double click or a triple click takes in. Every step by clusters or words goes through one
// boundary routine, step(); nothing here needs a widget.
class TextNavigation {
public:
    enum class Unit { Cluster, Word };

    // A caret place on the screen: a position and the x (in the row's coordinates) it is drawn
    // at, which at the edge of a run of the other direction is not where the position is drawn
    // by default. A negative x is the default place.
    struct Place {
        qsizetype position = 0;
        qreal x = -1;
    };

    // The glyph box of a cluster: its left and right edges in its row, and the direction it runs.
    struct Box {
        qreal left = 0;
        qreal right = 0;
        bool rightToLeft = false;
    };

    explicit TextNavigation(const TextLayoutCache &layout) : m_layout(layout) {}

    // The next (or previous) place the caret may stop at, by clusters or by words, in the order
    // of the text and across line breaks; the caret never stops inside a cluster.
    qsizetype step(qsizetype position, Unit unit, bool forward) const;
    // Where Backspace at position starts deleting: one code point back where a cluster is typed
    // from its parts (a letter and its marks, a Brahmic or South-East Asian syllable), the whole
    // cluster where taking a part away would leave a broken sequence (emoji sequences and
    // modifiers, flags, keycaps, variation selectors).
    qsizetype backspaceStart(qsizetype position) const;

    // One place to the left or to the right on the screen, by clusters or words, from the caret
    // drawn at `from`; at a row's edge the caret goes on to the next place in the direction the
    // text runs.
    Place moveVisually(const Place &from, Unit unit, bool right) const;
    // The place of position nearest to x, for a caret put there by a click.
    Place placeAt(qsizetype position, qreal x) const;
    // Whether the row holding position runs from right to left.
    bool isRightToLeft(qsizetype position) const;
    // The two places a caret at position is drawn at, in its row: where a character of the
    // row's own direction typed there goes (strong), and where one of the other direction goes
    // (weak). They differ only at the edge of a run of the other direction, such as the start
    // of a Hebrew line that begins with a number.
    struct Carets {
        qreal strong = 0;
        qreal weak = 0;
        bool split() const { return std::abs(strong - weak) > 0.5; }
    };
    Carets carets(qsizetype position) const;
    // The x the caret at a place is drawn at, in its row: the place's own, or else the strong
    // one.
    qreal caretX(const Place &place) const;
    // The other of a place's two, where they differ; a negative x where they do not.
    qreal otherCaretX(const Place &place) const;

    // `rows` rows down (or up) from position, at x in the row; past the last row the end of
    // the text, past the first its start.
    qsizetype vertical(qsizetype position, int rows, qreal x) const;
    qsizetype rowStart(qsizetype position) const;
    // The end of the row; a wrapped row ends before its trailing space, so that the caret stays
    // on it.
    qsizetype rowEnd(qsizetype position) const;

    // The word (or run of spaces or punctuation) holding position, and the line holding it with
    // its line break.
    std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;
    std::pair<qsizetype, qsizetype> lineAt(qsizetype position) const;

    // Where x falls in a row: the place between characters nearest to it, or the character it is
    // on. The end of a wrapped row is the start of the next, so that position is kept for the
    // row below.
    static qsizetype positionInRow(const LayoutRow &row, qreal x, bool onCharacter = false);
    // The character whose glyph x falls on, or the row's end past its last one.
    qsizetype characterAt(const LayoutRow &row, qreal x) const;
    // The box of the cluster [from, to) of a row.
    static Box clusterBox(const LayoutRow &row, qsizetype from, qsizetype to);

private:
    struct Stop {
        qreal x;
        qsizetype position;
    };
    // The caret places of a row from left to right; a position at the edge of a run of the other
    // direction has two.
    std::vector<Stop> stops(const LayoutRow &row) const;
    // A step by words within a unit whose script needs a dictionary to find them.
    static qsizetype dictionaryStep(const LayoutUnit &unit, qsizetype inUnit, bool forward);
    bool isMixed(const LayoutRow &row) const;

    const TextLayoutCache &m_layout;
};
