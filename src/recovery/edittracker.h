// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

// Which stretches of the text differ from the text last handed to the journal, kept from the
// text area's change reports alone, so that a keystroke costs a few comparisons and no copy of
// the text. At a flush each stretch becomes one edit, whose inserted text is read from the
// current text then.
class EditTracker {
public:
    // A stretch of the current text: `length` units at `position` that stand where `removed`
    // units of the earlier text were. Stretches are ordered and never touch.
    struct Range {
        qsizetype position = 0;
        qsizetype removed = 0;
        qsizetype length = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    // More stretches than this are joined, the closest first; the text between them is then
    // written again, which costs less than a long list of edits.
    static constexpr std::size_t MaxRanges = 64;

    // The current text, `length` units long, is now the journal's text.
    void reset(qsizetype length);
    // A change as the text area reports it. False when it cannot be fitted into the text as
    // known, which leaves the tracker unusable until the next reset.
    bool note(qsizetype position, qsizetype removed, qsizetype added);

    bool isEmpty() const { return m_ranges.empty(); }
    qsizetype length() const { return m_length; }
    // Units the edits would carry.
    qsizetype pendingUnits() const;
    const std::vector<Range> &ranges() const { return m_ranges; }

private:
    void joinClosest();

    std::vector<Range> m_ranges;
    qsizetype m_length = 0;
};
