#include "replacetext.h"

#include "textsearch.h"

#include "engine/text.h"

#include <algorithm>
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

// The match states of the output characters, for backing up after a replacement. Most are 0
// in any text worth replacing in, so storage is kept only for the chunks that hold another.
template <typename State> class OutputStates {
public:
    State at(qsizetype position) const
    {
        const auto chunk = static_cast<size_t>(position / kChunk);
        return chunk < m_chunks.size() && m_chunks[chunk] ? m_chunks[chunk][position % kChunk]
                                                          : State(0);
    }

    void set(qsizetype position, State state)
    {
        const auto chunk = static_cast<size_t>(position / kChunk);
        if (chunk >= m_chunks.size()) {
            if (state == 0)
                return;
            m_chunks.resize(chunk + 1);
        }
        if (!m_chunks[chunk]) {
            if (state == 0)
                return;
            m_chunks[chunk] = std::make_unique<State[]>(kChunk);
        }
        m_chunks[chunk][position % kChunk] = state;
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
    std::vector<std::unique_ptr<State[]>> m_chunks;
};

// The output O of the rewrite, handed to a text builder a batch at a time. Once it holds more
// than the limit, its characters are dropped and only its length is followed: the rewrite may
// still turn out endless and fall back to the one pass, which may fit.
class OutputSink {
public:
    explicit OutputSink(qsizetype limit) : m_limit(limit), m_pending(new char16_t[kPending]) {}

    qsizetype size() const { return m_size; }
    qsizetype limit() const { return m_limit; }
    bool overflowed() const { return m_overflowed; }
    void refuse()
    {
        m_overflowed = true;
        m_pendingSize = 0;
        m_builder.finish(); // frees what was built
    }

    void append(QStringView run)
    {
        if (!grow(run.size()))
            return;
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
        if (!grow(1))
            return;
        if (m_pendingSize == kPending)
            flush();
        m_pending[m_pendingSize++] = c;
    }

    // A stretch of the text being replaced in, taken over as it is stored where that is worth
    // it: untouched text keeps the file's own bytes.
    void append(const Text &txt, qsizetype position, qsizetype length)
    {
        if (!grow(length))
            return;
        flush();
        m_builder.append(txt, position, length);
    }
    // The same for a run of txt at hand: a short one is copied at once, as long as copying
    // loses none of the file's line breaks.
    void append(const Text &txt, qsizetype position, QStringView run, bool mixedBreaks)
    {
        if (run.size() < Text::Builder::ShareUnits && !(mixedBreaks && run.contains(u'\n')))
            append(run);
        else
            append(txt, position, run.size());
    }

    void chop(qsizetype n)
    {
        m_size -= n;
        if (m_overflowed)
            return;
        if (n <= m_pendingSize) {
            m_pendingSize -= n;
            return;
        }
        m_builder.chop(n - m_pendingSize);
        m_pendingSize = 0;
    }

    Text finish()
    {
        flush();
        return m_builder.finish();
    }

private:
    static constexpr qsizetype kPending = 16384;

    bool grow(qsizetype n)
    {
        m_size += n;
        if (m_overflowed)
            return false;
        if (m_size <= m_limit)
            return true;
        refuse();
        return false;
    }

    void flush()
    {
        if (m_pendingSize == 0)
            return;
        m_builder.append(QStringView(m_pending.get(), m_pendingSize));
        m_pendingSize = 0;
    }

    qsizetype m_limit;
    qsizetype m_size = 0;
    bool m_overflowed = false;
    Text::Builder m_builder;
    std::unique_ptr<char16_t[]> m_pending; // left uninitialized: only what was written is read
    qsizetype m_pendingSize = 0;
};

// The restart process as above, reading txt span by span. O is the sink; the states of its
// characters are kept apart.
template <typename State>
bool replaceRestarting(const Text &txt, QStringView from, QStringView to, qsizetype maxPasses,
                       OutputSink &out)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    const std::vector<qsizetype> next = strongFallbacks(from);
    OutputStates<State> states;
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

        states.set(out.size(), static_cast<State>(state));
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

void copyRange(const Text &txt, qsizetype position, qsizetype length, OutputSink &out)
{
    out.append(txt, position, length);
}

void replaceOnce(const Text &txt, QStringView from, QStringView to, OutputSink &out)
{
    if (to.size() > from.size()) {
        // The pass's length is known beforehand: one too long is refused before any of it is
        // built.
        qsizetype size = txt.size();
        for (qsizetype p = txt.indexOf(from); p >= 0 && size <= out.limit();
             p = txt.indexOf(from, p + from.size()))
            size += to.size() - from.size();
        if (size > out.limit()) {
            out.refuse();
            return;
        }
    }
    qsizetype done = 0;
    for (qsizetype p = txt.indexOf(from); p >= 0 && !out.overflowed();
         p = txt.indexOf(from, done)) {
        copyRange(txt, done, p - done, out);
        out.append(to);
        done = p + from.size();
    }
    copyRange(txt, done, txt.size() - done, out);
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

std::optional<Text> ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                                qsizetype sizeLimit)
{
    if (from_str.isEmpty() || txt.indexOf(from_str) < 0)
        return txt;
    const qsizetype limit = std::max(sizeLimit, txt.size());
    try {
        OutputSink out(limit);
        if (to_str.contains(from_str) || from_str.size() == 1 || cannotFormNew(from_str, to_str)) {
            replaceOnce(txt, from_str, to_str, out);
        } else {
            qsizetype maxPasses = std::numeric_limits<qsizetype>::max();
            if (to_str.size() >= from_str.size()) {
                const qsizetype budget = ReplaceRules::stepBudget(txt.size(), to_str.size());
                maxPasses = (budget - txt.size()) / to_str.size();
            }
            if (!replaceRestarting(txt, from_str, to_str, maxPasses, out)) {
                out.finish();
                OutputSink once(limit);
                replaceOnce(txt, from_str, to_str, once);
                if (once.overflowed())
                    return std::nullopt;
                return once.finish();
            }
        }
        if (out.overflowed())
            return std::nullopt;
        return out.finish();
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}
