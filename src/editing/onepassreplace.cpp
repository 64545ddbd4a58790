// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/onepassreplace.h"

#include "editing/batchedbuilder.h"
#include "editing/stretchrunner.h"
#include "engine/unitscan.h"

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace OnePassReplace {

using ReplaceMemory::Budget;
using ReplaceMemory::BytesPerPiece;
using ReplaceMemory::BytesPerUnit;
using ReplaceMemory::containsBreak;
using ReplaceMemory::PieceUnits;
using ReplaceMemory::refused;
using ReplaceMemory::Share;
using ReplaceMemory::Tally;

namespace {

// The stretches of txt kept between matches reach the sinks below in parts, one per stored
// piece they lie in, and each match as a call of its own.

// Counts what building would add, without building: a stretch kept is copied when it is short
// (and holds no line break of a file with several kinds), and otherwise taken over piece by
// piece, each short end of it copied.
class CountSink {
public:
    CountSink(qsizetype toLength, bool mixedBreaks) : m_to(toLength), m_mixed(mixedBreaks) {}

    void keep(qsizetype, QStringView units)
    {
        const qsizetype n = units.size();
        const bool breaks = m_mixed && containsBreak(units);
        m_gap += n;
        m_gapBreaks = m_gapBreaks || breaks;
        if (n >= Share || breaks)
            ++m_gapShared;
        else
            m_gapCopied += n;
    }
    void replace()
    {
        closeGap();
        tally.units += m_to;
        tally.copied += m_to;
    }
    void finish() { closeGap(); }

    Tally tally;

private:
    void closeGap()
    {
        tally.units += m_gap;
        if (m_gap < Share && !m_gapBreaks) {
            tally.copied += m_gap;
        } else {
            tally.shared += m_gapShared;
            tally.copied += m_gapCopied;
        }
        m_gap = m_gapShared = m_gapCopied = 0;
        m_gapBreaks = false;
    }

    qsizetype m_to;
    bool m_mixed;
    qsizetype m_gap = 0;
    qsizetype m_gapShared = 0;
    qsizetype m_gapCopied = 0;
    bool m_gapBreaks = false;
};

// Builds the result. A stretch kept is copied while it stays short; one that grows long (or
// takes in a line break of a file with several kinds) is taken back out and handed to the
// builder as a stretch of txt, which shares it piece by piece.
class BuildSink {
public:
    BuildSink(const Text &txt, QStringView to, bool mixedBreaks)
        : m_txt(txt), m_to(to), m_mixed(mixedBreaks)
    {}

    void keep(qsizetype at, QStringView units)
    {
        if (m_gap == 0)
            m_gapStart = at;
        if (!m_gapShared) {
            if (m_gap + units.size() < Share && !(m_mixed && containsBreak(units))) {
                m_out.append(units);
                m_gap += units.size();
                return;
            }
            m_out.chop(m_gap);
            m_gapShared = true;
        }
        m_gap += units.size();
    }
    void replace()
    {
        closeGap();
        m_out.append(m_to);
    }
    Text finish()
    {
        closeGap();
        return m_out.finish();
    }

private:
    void closeGap()
    {
        if (m_gapShared)
            m_out.append(m_txt, m_gapStart, m_gap);
        m_gap = 0;
        m_gapShared = false;
    }

    const Text &m_txt;
    QStringView m_to;
    bool m_mixed;
    BatchedBuilder m_out;
    qsizetype m_gapStart = 0;
    qsizetype m_gap = 0;
    bool m_gapShared = false;
};

// What one pass needs of the search text.
struct Pattern {
    explicit Pattern(QStringView text) : from(text), next(ReplaceRules::strongFallbacks(text))
    {
        // Whether an occurrence can start inside another: a border, found by the plain
        // prefix function.
        std::vector<qsizetype> border(size_t(text.size()), 0);
        for (qsizetype i = 1, k = 0; i < text.size(); ++i) {
            while (k > 0 && text[i] != text[k])
                k = border[size_t(k - 1)];
            if (text[i] == text[k])
                ++k;
            border[size_t(i)] = k;
        }
        overlaps = border.back() > 0;
    }

    QStringView from;
    std::vector<qsizetype> next;
    bool overlaps = false;
};

// Where an occurrence starts that begins in [first, last] of the span (before the span's end)
// and runs on past its end, or -1. The span ends at spanEnd in txt.
qsizetype runsOn(const Text &txt, const Pattern &p, QStringView span, qsizetype spanStart,
                 qsizetype first, qsizetype last)
{
    const qsizetype n = p.from.size();
    const qsizetype spanEnd = spanStart + span.size();
    const QStringView tail = span.sliced(first - spanStart);
    if (UnitScan::find(tail.utf16(), last - first + 1, p.from[0].unicode()) < 0)
        return -1;
    const QString ahead = txt.mid(spanEnd, n - 1);
    qsizetype state = 0;
    for (qsizetype i = 0; i < tail.size() + ahead.size(); ++i) {
        const QChar c = i < tail.size() ? tail[i] : ahead[i - tail.size()];
        while (state >= 0 && p.from[state] != c)
            state = p.next[size_t(state)];
        ++state;
        const qsizetype start = first + i - state + 1;
        if (start > last)
            return -1;
        if (state == n)
            return start;
    }
    return -1;
}

// The greedy left-to-right occurrences that start in [begin, end), scanned from begin, where
// no occurrence of the text before may reach: each handed to the sink with the stretches
// between them, from begin on. Returns where what follows starts: end, or the end of an
// occurrence that runs past it.
template <typename Sink>
qsizetype scanStretch(const Text &txt, const Pattern &p, qsizetype begin, qsizetype end, Sink &sink)
{
    const qsizetype n = p.from.size();
    const char16_t *needle = p.from.utf16();
    qsizetype pos = begin;
    Text::SpanReader reader(txt, begin);
    qsizetype spanStart = begin;
    for (QStringView span = reader.next(); !span.isEmpty() && pos < end;
         spanStart += span.size(), span = reader.next()) {
        const qsizetype spanEnd = spanStart + span.size();
        if (pos >= spanEnd)
            continue; // inside an occurrence that ran on from an earlier span
        // Only starts before end count: the search stops n - 1 units after it.
        const qsizetype horizon = std::min(spanEnd, end + n - 1);
        while (pos < end) {
            const qsizetype found =
                UnitScan::find(span.utf16() + (pos - spanStart), horizon - pos, needle, n);
            if (found < 0 || pos + found >= end)
                break;
            if (found > 0)
                sink.keep(pos, span.sliced(pos - spanStart, found));
            sink.replace();
            pos += found + n;
        }
        if (pos < end && horizon == spanEnd && spanEnd < end + n - 1) {
            const qsizetype first = std::max(pos, spanEnd - n + 1);
            const qsizetype last = std::min(spanEnd, end) - 1;
            const qsizetype start =
                first <= last ? runsOn(txt, p, span, spanStart, first, last) : -1;
            if (start >= 0) {
                if (start > pos)
                    sink.keep(pos, span.sliced(pos - spanStart, start - pos));
                sink.replace();
                pos = start + n;
            }
        }
        const qsizetype kept = std::min(spanEnd, end);
        if (pos < kept) {
            sink.keep(pos, span.sliced(pos - spanStart, kept - pos));
            pos = kept;
        }
    }
    return std::max(pos, end);
}

// Counts the one pass; null when it stopped, once `tooMuch` said so.
std::optional<Tally> countOnce(const Text &txt, const Pattern &p, QStringView to, bool mixed,
                               const std::function<bool(const Tally &)> &tooMuch)
{
    Tally total;
    const bool done = StretchRunner::run<Tally>(
        txt, p.overlaps,
        [&](qsizetype begin, qsizetype end, Tally &tally) {
            CountSink sink(to.size(), mixed);
            const qsizetype next = scanStretch(txt, p, begin, end, sink);
            sink.finish();
            tally = sink.tally;
            return next;
        },
        [](Tally &tally, qsizetype overlap) { tally.dropFront(overlap); },
        [&](Tally tally) {
            total.add(tally);
            return !tooMuch(total);
        });
    if (!done)
        return std::nullopt;
    return total;
}

Text buildOnce(const Text &txt, const Pattern &p, QStringView to, bool mixed)
{
    std::vector<Text> parts;
    StretchRunner::run<Text>(
        txt, p.overlaps,
        [&](qsizetype begin, qsizetype end, Text &built) {
            BuildSink sink(txt, to, mixed);
            const qsizetype next = scanStretch(txt, p, begin, end, sink);
            built = sink.finish();
            return next;
        },
        [](Text &built, qsizetype overlap) {
            built = built.slice(overlap, built.size() - overlap);
        },
        [&](Text built) {
            if (!built.isEmpty())
                parts.push_back(std::move(built));
            return true;
        });
    return parts.size() == 1 ? parts.front() : Text::concatenated(parts);
}

} // namespace

ReplaceResult replace(const Text &txt, QStringView from, QStringView to, qsizetype unitLimit,
                      Budget &budget)
{
    const Pattern p(from);
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    const double length = double(txt.size());
    const double matches = std::floor(length / double(n));
    // The worst case: an occurrence wherever one fits, each unit between them copied.
    const double longest = length + matches * double(std::max<qsizetype>(m - n, 0));
    const double copied = length + matches * double(m);
    const double worst =
        double(BytesPerUnit) * copied +
        double(BytesPerPiece) * (2 * length / double(Share) + copied / PieceUnits + 1);
    // With several kinds of line breaks, short stretches with a break are pieces of their own,
    // which only a count can tell.
    const bool mixed = txt.hasMixedBreaks();
    qint64 needed = 0;
    if (mixed || longest > double(unitLimit) || worst > double(budget.room())) {
        bool tooLong = false;
        const std::optional<Tally> tally = countOnce(txt, p, to, mixed, [&](const Tally &t) {
            tooLong = m > n && t.units > unitLimit;
            return tooLong || t.bytes() > budget.memory();
        });
        if (!tally) {
            if (tooLong)
                return refused(ReplaceResult::Outcome::TooLarge, 0);
            return refused(ReplaceResult::Outcome::OutOfMemory, budget.memory());
        }
        needed = tally->bytes();
    } else {
        needed = qint64(worst);
    }
    if (!budget.makeRoom(needed))
        return refused(ReplaceResult::Outcome::OutOfMemory, needed);
    ReplaceResult result;
    result.text = buildOnce(txt, p, to, mixed);
    result.memory = needed;
    return result;
}

} // namespace OnePassReplace
