// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/restartreplace.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace RestartReplace {

namespace {

// The match states of the output characters, for backing up after a replacement. Most are 0
// in any text worth replacing in, so storage is kept only for the chunks that hold another.
template <typename State> class OutputStates {
public:
    explicit OutputStates(ReplaceMemory::Meter &meter) : m_meter(meter) {}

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
    ReplaceMemory::Meter &m_meter;
    std::vector<std::unique_ptr<State[]>> m_chunks;
};

// O is the sink; the states of its characters are kept apart.
template <typename State>
bool replaceRestarting(const Text &txt, QStringView from, QStringView to, qsizetype maxPasses,
                       OutputSink &out)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    // A shrinking rewrite always ends, so once refused there is nothing left to learn.
    const bool mayFallBack = m >= n;
    const std::vector<qsizetype> next = ReplaceRules::strongFallbacks(from);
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

} // namespace

bool replace(const Text &txt, QStringView from, QStringView to, qsizetype maxPasses,
             OutputSink &out)
{
    // States are below n; the narrowest type that holds them keeps the table small.
    if (from.size() <= std::numeric_limits<std::uint8_t>::max())
        return replaceRestarting<std::uint8_t>(txt, from, to, maxPasses, out);
    if (from.size() <= std::numeric_limits<std::uint16_t>::max())
        return replaceRestarting<std::uint16_t>(txt, from, to, maxPasses, out);
    return replaceRestarting<qsizetype>(txt, from, to, maxPasses, out);
}

} // namespace RestartReplace
