#include "replacetext.h"

#include "textsearch.h"

#include "engine/text.h"
#include "engine/unitscan.h"
#include "tasks/orderedwork.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// The rule, with L = length of txt, n = length of from_str, m = length of to_str:
//  - n = 0: the text is returned as it is (an empty text "occurs" everywhere and never goes).
//  - to_str contains from_str: every pass would find a new occurrence, so the process never
//    ends; one left-to-right pass replaces each occurrence of the original text once.
//  - n = 1 (and to_str without that character): no replacement can form a new occurrence, so
//    the single pass already is the result of the restart process.
//  - to_str is not empty and shares no character with from_str (a word by another word, say):
//    no occurrence can hold a character of an inserted copy, so none can start before a copy
//    and run into or across it; what lies before the copy has none (the replaced one was the
//    first), and the process goes on in what follows it. The single pass is the result again.
//  - otherwise the result is that of the restart process (replace the first occurrence, search
//    again from position 1, until none is left), computed without restarting:
//    * m < n: every pass shortens the text, so the process always ends and its result is
//      always returned;
//    * m >= n: the process may grow without end ('ab' by 'bbaa' in 'aab'), and whether it
//      ends cannot be told in general. It is followed as long as L + passes * m stays within
//      stepBudget(L, m); a process that needs more is taken as endless and the single pass is
//      returned. The budget also bounds the memory used.
//
// Why one scan gives the restart result. The current text of the process is always O + P:
// O is the part already scanned (the output buffer) and P the part still to read (the rest of
// txt, behind the unread tails of inserted copies of to_str). O never contains from_str.
// A step moves the first character of P to the end of O. If O then ends with from_str, that
// occurrence is the first one in O + P: any occurrence starting earlier would also end
// earlier (all have length n) and so lie inside O without its last character, which has none.
// It is therefore exactly the occurrence the restart process finds at its position p, and
// dropping it from O and putting to_str in front of P leaves O + P equal to the process's next
// text while O stays free of from_str. When P is empty, O has no occurrence, which is where
// the process stops. So each replacement here is one pass there and the results agree; the
// search resumes at p - n + 1 in effect, since only the last n - 1 characters of O can start
// the next occurrence. Work: L + passes * m character steps, each costing at most about
// log(n) (Knuth-Morris-Pratt with the strong fallback table, and the match state of every
// output character kept, so backing up after a replacement costs nothing); with m < n there
// are at most L / (n - m) passes.

namespace {

bool cannotFormNew(QStringView from, QStringView to)
{
    if (to.isEmpty())
        return false;
    return std::none_of(to.cbegin(), to.cend(), [from](QChar c) { return from.contains(c); });
}

// next[j]: the state to fall back to when from[j] does not match, skipping borders followed by
// the same character as from[j]; with this table one character costs O(log n) fallbacks at
// most, even when the scan resumes from a state saved earlier.
std::vector<qsizetype> strongFallbacks(QStringView from)
{
    const qsizetype n = from.size();
    std::vector<qsizetype> next(static_cast<size_t>(n));
    next[0] = -1;
    qsizetype t = -1;
    for (qsizetype j = 0; j < n - 1;) {
        while (t >= 0 && from[j] != from[t])
            t = next[static_cast<size_t>(t)];
        ++t;
        ++j;
        next[static_cast<size_t>(j)] = from[j] == from[t] ? next[static_cast<size_t>(t)] : t;
    }
    return next;
}

template <typename State>
bool replaceRestarting(QStringView txt, QStringView from, QStringView to, qsizetype maxPasses,
                       QString &result)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    const std::vector<qsizetype> next = strongFallbacks(from);

    qsizetype capacity = txt.size();
    QString out(capacity, Qt::Uninitialized);
    QChar *buffer = out.data();
    std::vector<State> states(static_cast<size_t>(capacity)); // match state after each char
    qsizetype size = 0;
    qsizetype state = 0;
    State *stateOf = states.data();
    // Kept apart from the loop so that its variables stay in registers there.
    const auto grow = [](qsizetype needed, qsizetype &capacity, QString &out, QChar *&buffer,
                         std::vector<State> &states, State *&stateOf) {
        capacity = std::max(needed, capacity < 16 ? qsizetype(32) : capacity * 2);
        out.resize(capacity);
        buffer = out.data();
        states.resize(static_cast<size_t>(capacity));
        stateOf = states.data();
    };

    // P: the unread rest of txt from `read`, behind the unread tails of inserted copies of
    // to_str; each copy is kept as the offset of its next character, the front copy last.
    qsizetype read = 0;
    std::vector<qsizetype> copies;
    qsizetype passes = 0;

    while (!copies.empty() || read < txt.size()) {
        if (copies.empty() && state == 0 && txt[read] != from[0]) {
            // From state 0 every character other than from[0] leads to state 0 again, so a
            // run of them is copied whole.
            qsizetype next0 = txt.indexOf(from[0], read);
            if (next0 < 0)
                next0 = txt.size();
            if (next0 > read) {
                const qsizetype run = next0 - read;
                if (size + run > capacity)
                    grow(size + run, capacity, out, buffer, states, stateOf);
                std::copy_n(txt.data() + read, run, buffer + size);
                std::fill_n(stateOf + size, run, State(0));
                size += run;
                read = next0;
                continue;
            }
        }

        QChar c;
        if (!copies.empty()) {
            c = to[copies.back()];
            if (++copies.back() == m)
                copies.pop_back();
        } else {
            c = txt[read++];
        }

        while (state >= 0 && from[state] != c)
            state = next[static_cast<size_t>(state)];
        ++state;

        if (state == n) {
            if (++passes > maxPasses)
                return false;
            size -= n - 1; // the last character of the occurrence was never written
            state = size > 0 ? qsizetype(stateOf[size - 1]) : 0;
            if (m > 0)
                copies.push_back(0);
            continue;
        }

        if (size == capacity)
            grow(size + 1, capacity, out, buffer, states, stateOf);
        buffer[size] = c;
        stateOf[size] = static_cast<State>(state);
        ++size;
    }
    out.truncate(size);
    result = std::move(out);
    return true;
}

bool replaceRestarting(QStringView txt, QStringView from, QStringView to, qsizetype maxPasses,
                       QString &result)
{
    // States are below n; the narrowest type that holds them keeps the table small.
    if (from.size() <= std::numeric_limits<std::uint8_t>::max())
        return replaceRestarting<std::uint8_t>(txt, from, to, maxPasses, result);
    if (from.size() <= std::numeric_limits<std::uint16_t>::max())
        return replaceRestarting<std::uint16_t>(txt, from, to, maxPasses, result);
    return replaceRestarting<qsizetype>(txt, from, to, maxPasses, result);
}

// --- Over a document's text --------------------------------------------------------------------
//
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

using ReplaceRules::BytesPerPiece;
using ReplaceRules::BytesPerUnit;

// Of the pool's one-pass work; a test hook sets it small.
std::atomic<qsizetype> g_stretch{qsizetype(1) << 21};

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

bool containsBreak(QStringView units)
{
    return UnitScan::find(units.utf16(), units.size(), u'\n') >= 0;
}

// The memory allowed, and what the undo history holds of it.
class Budget {
public:
    explicit Budget(const ReplaceLimits &limits) : m_limits(limits) {}

    qint64 memory() const { return m_limits.memory; }
    qint64 held()
    {
        if (!m_asked) {
            m_asked = true;
            m_held = m_limits.release ? m_limits.release(std::numeric_limits<qint64>::max()) : 0;
        }
        return m_held;
    }
    qint64 room() { return m_limits.memory - held(); }
    // Whether `needed` fits, once what is held elsewhere has made room for it where it must.
    bool makeRoom(qint64 needed)
    {
        if (needed > m_limits.memory)
            return false;
        if (needed <= room())
            return true;
        m_held = m_limits.release(m_limits.memory - needed);
        return needed <= room();
    }
    // After memory ran out: everything held elsewhere given up. False when nothing was.
    bool releaseAll()
    {
        if (!m_limits.release || held() == 0)
            return false;
        m_held = m_limits.release(0);
        return true;
    }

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

enum class Refusal { None, TooLarge, OutOfMemory };

// The match states of the output characters, for backing up after a replacement. Most are 0
// in any text worth replacing in, so storage is kept only for the chunks that hold another.
template <typename State> class OutputStates {
public:
    explicit OutputStates(Meter &meter) : m_meter(meter) {}

    State at(qsizetype position) const
    {
        const auto chunk = static_cast<size_t>(position / kChunk);
        return chunk < m_chunks.size() && m_chunks[chunk] ? m_chunks[chunk][position % kChunk]
                                                          : State(0);
    }

    // False when the memory it took was more than the budget allows. The state is kept all
    // the same: the process is followed on to see whether it ends, which needs them.
    bool set(qsizetype position, State state)
    {
        bool allowed = true;
        const auto chunk = static_cast<size_t>(position / kChunk);
        if (chunk >= m_chunks.size()) {
            if (state == 0)
                return true;
            if (chunk >= m_chunks.capacity()) {
                const size_t room = std::max(chunk + 1, m_chunks.capacity() * 2);
                allowed = m_meter.charge(
                    0, 0, qint64(room - m_chunks.capacity()) * qint64(sizeof(void *)));
                m_chunks.reserve(room);
            }
            m_chunks.resize(chunk + 1);
        }
        if (!m_chunks[chunk]) {
            if (state == 0)
                return allowed;
            allowed = m_meter.charge(0, 0, kChunk * qint64(sizeof(State))) && allowed;
            m_chunks[chunk] = std::make_unique<State[]>(kChunk);
        }
        m_chunks[chunk][position % kChunk] = state;
        return allowed;
    }

    // States 0 from position on, for count characters.
    void clear(qsizetype position, qsizetype count)
    {
        const qsizetype end = position + count;
        for (auto chunk = static_cast<size_t>(position / kChunk);
             chunk < m_chunks.size() && qsizetype(chunk) * kChunk < end; ++chunk) {
            if (!m_chunks[chunk])
                continue;
            const qsizetype first = std::max(position, qsizetype(chunk) * kChunk);
            const qsizetype last = std::min(end, qsizetype(chunk + 1) * kChunk);
            std::fill(m_chunks[chunk].get() + first % kChunk,
                      m_chunks[chunk].get() + first % kChunk + (last - first), State(0));
        }
    }

private:
    static constexpr qsizetype kChunk = 4096;
    Meter &m_meter;
    std::vector<std::unique_ptr<State[]>> m_chunks;
};

// Units on their way into a text builder, a batch at a time, so that the many short appends of
// a Replace each cost a copy into the batch and no call into the builder.
class BatchedBuilder {
public:
    BatchedBuilder() : m_pending(new char16_t[kPending]) {}

    qsizetype size() const { return m_builder.size() + m_pendingSize; }

    void append(QStringView run)
    {
        if (m_pendingSize + run.size() <= kPending) {
            std::copy_n(run.utf16(), run.size(), m_pending.get() + m_pendingSize);
            m_pendingSize += run.size();
            return;
        }
        flush();
        m_builder.append(run);
    }
    void append(char16_t c)
    {
        if (m_pendingSize == kPending)
            flush();
        m_pending[m_pendingSize++] = c;
    }
    // A stretch of another text, taken over as it is stored where that is worth it.
    void append(const Text &txt, qsizetype position, qsizetype length)
    {
        flush();
        m_builder.append(txt, position, length);
    }
    void chop(qsizetype n)
    {
        if (n <= m_pendingSize) {
            m_pendingSize -= n;
            return;
        }
        m_builder.chop(n - m_pendingSize);
        m_pendingSize = 0;
    }
    void drop()
    {
        m_pendingSize = 0;
        m_builder.finish(); // frees what was built
    }
    Text finish()
    {
        flush();
        return m_builder.finish();
    }

private:
    static constexpr qsizetype kPending = 16384;

    void flush()
    {
        if (m_pendingSize == 0)
            return;
        m_builder.append(QStringView(m_pending.get(), m_pendingSize));
        m_pendingSize = 0;
    }

    Text::Builder m_builder;
    std::unique_ptr<char16_t[]> m_pending; // left uninitialized: only what was written is read
    qsizetype m_pendingSize = 0;
};

// The output O of the restart process. Once it holds more than the limit, or more memory than
// the budget allows, its characters are dropped and only its length is followed: the rewrite
// may still turn out endless and fall back to the one pass, which may fit.
class OutputSink {
public:
    OutputSink(qsizetype limit, Meter &meter) : m_limit(limit), m_meter(meter) {}

    qsizetype size() const { return m_size; }
    Refusal refusal() const { return m_refusal; }
    bool refused() const { return m_refusal != Refusal::None; }
    Meter &meter() { return m_meter; }
    void refuse(Refusal why)
    {
        if (refused())
            return;
        m_refusal = why;
        m_out.drop();
    }

    void append(char16_t c)
    {
        if (!grow(1))
            return;
        if (!m_meter.charge(1, 0))
            return refuse(Refusal::OutOfMemory);
        m_out.append(c);
    }

    // A run of txt at hand: a short one is copied at once, as long as copying loses none of
    // the file's line breaks; a longer one is taken over as it is stored, so that untouched
    // text keeps the file's own bytes.
    void append(const Text &txt, qsizetype position, QStringView run, bool mixedBreaks)
    {
        if (!grow(run.size()))
            return;
        const bool copy = run.size() < Share && !(mixedBreaks && containsBreak(run));
        if (!(copy ? m_meter.charge(run.size(), 0) : m_meter.charge(0, 1)))
            return refuse(Refusal::OutOfMemory);
        if (copy)
            m_out.append(run);
        else
            m_out.append(txt, position, run.size());
    }

    void chop(qsizetype n)
    {
        m_size -= n;
        if (refused())
            return;
        m_meter.uncharge(n);
        m_out.chop(n);
    }

    Text finish() { return m_out.finish(); }

private:
    // The length is followed even once refused.
    bool grow(qsizetype n)
    {
        m_size += n;
        if (refused())
            return false;
        if (m_size <= m_limit)
            return true;
        refuse(Refusal::TooLarge);
        return false;
    }

    qsizetype m_limit;
    Meter &m_meter;
    qsizetype m_size = 0;
    Refusal m_refusal = Refusal::None;
    BatchedBuilder m_out;
};

// The restart process as above, reading txt span by span. O is the sink; the states of its
// characters are kept apart. False when the process counts as endless.
template <typename State>
bool replaceRestarting(const Text &txt, QStringView from, QStringView to, qsizetype maxPasses,
                       OutputSink &out)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    // A shrinking rewrite always ends, so once refused there is nothing left to learn.
    const bool mayFallBack = m >= n;
    const std::vector<qsizetype> next = strongFallbacks(from);
    OutputStates<State> states(out.meter());
    qsizetype state = 0;

    const bool mixedBreaks = txt.hasMixedBreaks();
    Text::SpanReader reader(txt);
    QStringView span = reader.next();
    qsizetype spanStart = 0; // where span lies in txt
    qsizetype at = 0;        // the next unread character of span
    std::vector<qsizetype> copies;
    qsizetype passes = 0;

    for (;;) {
        if (copies.empty()) {
            if (at == span.size()) {
                if (out.refused() && !mayFallBack)
                    return true;
                spanStart += span.size();
                span = reader.next();
                at = 0;
                if (span.isEmpty())
                    break;
            }
            if (state == 0 && span[at] != from[0]) {
                qsizetype next0 = span.indexOf(from[0], at);
                if (next0 < 0)
                    next0 = span.size();
                states.clear(out.size(), next0 - at);
                out.append(txt, spanStart + at, span.sliced(at, next0 - at), mixedBreaks);
                at = next0;
                continue;
            }
        }

        QChar c;
        if (!copies.empty()) {
            c = to[copies.back()];
            if (++copies.back() == m)
                copies.pop_back();
        } else {
            c = span[at++];
        }

        while (state >= 0 && from[state] != c)
            state = next[static_cast<size_t>(state)];
        ++state;

        if (state == n) {
            if (++passes > maxPasses)
                return false;
            out.chop(n - 1);
            state = out.size() > 0 ? qsizetype(states.at(out.size() - 1)) : 0;
            if (m > 0)
                copies.push_back(0);
            continue;
        }

        if (!states.set(out.size(), static_cast<State>(state)))
            out.refuse(Refusal::OutOfMemory);
        out.append(c.unicode());
    }
    return true;
}

bool replaceRestarting(const Text &txt, QStringView from, QStringView to, qsizetype maxPasses,
                       OutputSink &out)
{
    if (from.size() <= std::numeric_limits<std::uint8_t>::max())
        return replaceRestarting<std::uint8_t>(txt, from, to, maxPasses, out);
    if (from.size() <= std::numeric_limits<std::uint16_t>::max())
        return replaceRestarting<std::uint16_t>(txt, from, to, maxPasses, out);
    return replaceRestarting<qsizetype>(txt, from, to, maxPasses, out);
}

// --- One pass, a stretch per worker ------------------------------------------------------------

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
    explicit Pattern(QStringView text) : from(text), next(strongFallbacks(text))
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

// One stretch's share of a pass.
template <typename Payload> struct Part {
    qsizetype begin = 0;
    qsizetype next = 0;
    Payload payload{};
    bool failed = false;
};

// Runs a pass over txt in stretches on the worker pool and hands each stretch's part to `take`
// in order, until it returns false. A stretch is scanned as if no occurrence ran into it; where
// one did, the part is trimmed (when occurrences cannot overlap, the stretch's own ones are the
// true ones) or scanned again from where that occurrence ended. False when `take` stopped;
// std::bad_alloc when memory ran out for a part.
template <typename Payload, typename Scan, typename Trim, typename Take>
bool inStretches(const Text &txt, const Pattern &p, Scan scan, Trim trim, Take take)
{
    const qsizetype total = txt.size();
    const qsizetype stretch = g_stretch.load();
    const qsizetype count = std::max<qsizetype>(1, (total + stretch - 1) / stretch);
    const auto endOf = [=](qsizetype k) { return k + 1 == count ? total : (k + 1) * stretch; };
    const auto produce = [&](qsizetype k, qsizetype begin) {
        Part<Payload> part;
        part.begin = begin;
        try {
            part.next = scan(begin, endOf(k), part.payload);
        } catch (const std::bad_alloc &) {
            part.failed = true;
        }
        return part;
    };

    qsizetype at = 0; // where the pass stands
    const auto step = [&](qsizetype k, Part<Payload> part) {
        if (at > part.begin) {
            if (p.overlaps) {
                part = produce(k, std::min(at, endOf(k)));
            } else if (at >= part.next) {
                part = Part<Payload>{at, at, Payload{}, part.failed};
            } else {
                trim(part.payload, at - part.begin);
                part.begin = at;
            }
        }
        if (part.failed)
            throw std::bad_alloc();
        at = std::max(at, part.next);
        return take(std::move(part.payload));
    };

    if (count == 1 || TaskPool::threads() < 2) {
        for (qsizetype k = 0; k < count; ++k) {
            if (!step(k, produce(k, std::max(at, k * stretch))))
                return false;
        }
        return true;
    }
    OrderedWork<Part<Payload>> work(count, [&](qsizetype k) { return produce(k, k * stretch); });
    Part<Payload> part;
    for (qsizetype k = 0; work.next(part); ++k) {
        if (!step(k, std::move(part)))
            return false;
    }
    return true;
}

// Counts the one pass; null when it stopped, once `tooMuch` said so.
std::optional<Tally> countOnce(const Text &txt, const Pattern &p, QStringView to, bool mixed,
                               const std::function<bool(const Tally &)> &tooMuch)
{
    Tally total;
    const bool done = inStretches<Tally>(
        txt, p,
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
    inStretches<Text>(
        txt, p,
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

ReplaceResult notReplaced(ReplaceResult::Outcome outcome, qint64 memory)
{
    ReplaceResult result;
    result.outcome = outcome;
    result.memory = memory;
    return result;
}

// The one pass, within the limits.
ReplaceResult replaceOnce(const Text &txt, QStringView from, QStringView to, qsizetype unitLimit,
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
                return notReplaced(ReplaceResult::Outcome::TooLarge, 0);
            return notReplaced(ReplaceResult::Outcome::OutOfMemory, budget.memory());
        }
        needed = tally->bytes();
    } else {
        needed = qint64(worst);
    }
    if (!budget.makeRoom(needed))
        return notReplaced(ReplaceResult::Outcome::OutOfMemory, needed);
    ReplaceResult result;
    result.text = buildOnce(txt, p, to, mixed);
    result.memory = needed;
    return result;
}

ReplaceResult replaceWithin(const Text &txt, QStringView from, QStringView to, qsizetype unitLimit,
                            Budget &budget)
{
    if (to.contains(from) || from.size() == 1 || cannotFormNew(from, to))
        return replaceOnce(txt, from, to, unitLimit, budget);
    qsizetype maxPasses = std::numeric_limits<qsizetype>::max();
    if (to.size() >= from.size()) {
        const qsizetype steps = ReplaceRules::stepBudget(txt.size(), to.size());
        maxPasses = (steps - txt.size()) / to.size();
    }
    Meter meter(budget);
    OutputSink out(unitLimit, meter);
    if (!replaceRestarting(txt, from, to, maxPasses, out)) {
        out.refuse(Refusal::TooLarge); // frees what was built
        return replaceOnce(txt, from, to, unitLimit, budget);
    }
    if (out.refusal() == Refusal::TooLarge)
        return notReplaced(ReplaceResult::Outcome::TooLarge, meter.used());
    if (out.refusal() == Refusal::OutOfMemory)
        return notReplaced(ReplaceResult::Outcome::OutOfMemory, meter.used());
    ReplaceResult result;
    result.text = out.finish();
    result.memory = meter.used();
    budget.makeRoom(result.memory);
    return result;
}

} // namespace

namespace ReplaceRules {

qsizetype stepBudget(qsizetype textLength, qsizetype toLength)
{
    return 8 * (textLength + toLength) + (qsizetype(1) << 20);
}

QString replaceOnce(const QString &txt, const QString &from_str, const QString &to_str)
{
    if (from_str.isEmpty())
        return txt;
    QString out;
    out.reserve(txt.size());
    qsizetype done = 0; // 0-based: characters of txt already copied or replaced
    for (qsizetype p = TextSearch(txt, from_str, 1); p != 0;
         p = TextSearch(txt, from_str, done + 1)) {
        out += QStringView(txt).mid(done, p - 1 - done);
        out += to_str;
        done = p - 1 + from_str.size();
    }
    out += QStringView(txt).mid(done);
    return out;
}

void setStretch(qsizetype units)
{
    g_stretch = std::max<qsizetype>(units, 1);
}

} // namespace ReplaceRules

QString ReplaceText(const QString &txt, const QString &from_str, const QString &to_str)
{
    if (from_str.isEmpty() || TextSearch(txt, from_str, 1) == 0)
        return txt;
    if (to_str.contains(from_str) || cannotFormNew(from_str, to_str))
        return ReplaceRules::replaceOnce(txt, from_str, to_str);
    if (from_str.size() == 1) {
        // A replacement without that character cannot form a new one: one pass is the result.
        return QString(txt).replace(from_str[0], to_str);
    }

    qsizetype maxPasses = std::numeric_limits<qsizetype>::max();
    if (to_str.size() >= from_str.size()) {
        const qsizetype budget = ReplaceRules::stepBudget(txt.size(), to_str.size());
        maxPasses = (budget - txt.size()) / to_str.size();
    }
    QString result;
    if (replaceRestarting(txt, from_str, to_str, maxPasses, result))
        return result;
    return ReplaceRules::replaceOnce(txt, from_str, to_str);
}

ReplaceResult ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                          const ReplaceLimits &limits)
{
    ReplaceResult result;
    if (from_str.isEmpty() || txt.indexOf(from_str) < 0) {
        result.text = txt;
        return result;
    }
    const qsizetype unitLimit = std::max(limits.units, txt.size());
    Budget budget(limits);
    for (;;) {
        try {
            return replaceWithin(txt, from_str, to_str, unitLimit, budget);
        } catch (const std::bad_alloc &) {
            // What the undo history holds may be what is missing: once more without it.
            if (!budget.releaseAll())
                return notReplaced(ReplaceResult::Outcome::OutOfMemory, 0);
        }
    }
}

std::optional<Text> ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                                qsizetype sizeLimit)
{
    ReplaceLimits limits;
    limits.units = sizeLimit;
    ReplaceResult result = ReplaceText(txt, from_str, to_str, limits);
    if (result.outcome != ReplaceResult::Outcome::Replaced)
        return std::nullopt;
    return std::move(result.text);
}
