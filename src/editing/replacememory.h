// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editing/replacerules.h"
#include "editing/replacetext.h"
#include "engine/text.h"
#include "engine/unitscan.h"

#include <algorithm>

// Memory. A text built by a Replace holds the units it copies (the short stretches between
// matches, which Text::Builder would not share, and every inserted replacement) and a piece per
// stretch it takes over from txt; txt's own storage is shared, so a file's bytes cost nothing
// again. Where one pass gives the result, what that costs is counted before anything is built
// (a pass of the search alone, a stretch per worker), so that a Replace that would not fit is
// refused at once and one that fits is built without a second look; and a pass is skipped where
// even the worst case (every unit copied, every replacement made) fits. The restart process
// cannot be told in advance: its output is metered as it grows, against the whole limit. Either
// way memory held elsewhere (the undo history's) is asked to make room for the Replace (before
// a one-pass Replace is built, after a restarting one is), never for one that is refused: only
// a Replace that the limit could not take alone is.
namespace ReplaceMemory {

using ReplaceRules::BytesPerPiece;
using ReplaceRules::BytesPerUnit;

// What a builder copies is cut into pieces of at most this many units. (Its chunks' room beyond
// what it fills is never touched, and given back when it finishes: not counted.)
constexpr qsizetype PieceUnits = 4096;
constexpr qsizetype Share = Text::Builder::ShareUnits;

// What a built text adds, by the model above.
struct Tally {
    qsizetype units = 0;  // of the result
    qsizetype copied = 0; // into the builder's own chunks
    qsizetype shared = 0; // pieces taken over from txt

    qint64 bytes() const
    {
        // A shared piece also ends the copied run before it, which becomes a piece of its own.
        const qint64 pieces = 2 * qint64(shared) + qint64(copied) / PieceUnits + 1;
        return BytesPerUnit * qint64(copied) + BytesPerPiece * pieces;
    }
    void add(const Tally &other)
    {
        units += other.units;
        copied += other.copied;
        shared += other.shared;
    }
    // The first `overlap` units were counted twice, as the end of a match before them too.
    void dropFront(qsizetype overlap)
    {
        units -= std::min(units, overlap);
        copied -= std::min(copied, overlap);
    }
};

// Whether the units hold a line break: copied, a break of a file with several kinds of them
// would lose its kind, so such a stretch is shared however short it is.
inline bool containsBreak(QStringView units)
{
    return UnitScan::find(units.utf16(), units.size(), u'\n') >= 0;
}

// The memory allowed, and what the undo history holds of it.
class Budget {
public:
    explicit Budget(const ReplaceLimits &limits) : m_limits(limits) {}

    qint64 memory() const { return m_limits.memory; }
    // What is held elsewhere, asked once.
    qint64 held();
    qint64 room() { return m_limits.memory - held(); }
    // Whether `needed` fits, once what is held elsewhere has made room for it where it must.
    bool makeRoom(qint64 needed);
    // After memory ran out: everything held elsewhere given up. False when nothing was.
    bool releaseAll();

private:
    const ReplaceLimits &m_limits;
    qint64 m_held = 0;
    bool m_asked = false;
};

// A build's memory against the limit, as it grows. Measured against the whole limit: what is
// held elsewhere gives way only once the build is done, so that a Replace refused on the way
// costs the undo history nothing.
class Meter {
public:
    explicit Meter(Budget &budget) : m_budget(budget) {}

    // False once the build has grown past the limit.
    bool charge(qsizetype copied, qsizetype shared, qint64 other = 0)
    {
        m_tally.copied += copied;
        m_tally.shared += shared;
        m_other += other;
        return used() <= m_budget.memory();
    }
    void uncharge(qsizetype copied) { m_tally.copied -= std::min(m_tally.copied, copied); }
    qint64 used() const { return m_tally.bytes() + m_other; }

private:
    Budget &m_budget;
    Tally m_tally;
    qint64 m_other = 0;
};

// A Replace refused, with what it would have added to memory as far as that was measured.
ReplaceResult refused(ReplaceResult::Outcome outcome, qint64 memory);

} // namespace ReplaceMemory
