// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/replacereference.h"

#include "editing/replacerules.h"
#include "editing/textsearch.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// The restart process followed in one scan, as the program's version over a text value does it
// (editing/restartreplace.cpp says why the two agree), over a string held whole.

namespace {

// Kept apart from the loop so that its variables stay in registers there.
template <typename State>
void grow(qsizetype needed, qsizetype &capacity, QString &out, QChar *&buffer,
          std::vector<State> &states, State *&stateOf)
{
    capacity = std::max(needed, capacity < 16 ? qsizetype(32) : capacity * 2);
    out.resize(capacity);
    buffer = out.data();
    states.resize(static_cast<size_t>(capacity));
    stateOf = states.data();
}

template <typename State>
bool replaceRestarting(QStringView txt, QStringView from, QStringView to, qsizetype maxPasses,
                       QString &result)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    const std::vector<qsizetype> next = ReplaceRules::strongFallbacks(from);

    qsizetype capacity = txt.size();
    QString out(capacity, Qt::Uninitialized);
    QChar *buffer = out.data();
    std::vector<State> states(static_cast<size_t>(capacity)); // match state after each char
    qsizetype size = 0;
    qsizetype state = 0;
    State *stateOf = states.data();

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

} // namespace

namespace ReplaceReference {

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

QString replaceText(const QString &txt, const QString &from_str, const QString &to_str)
{
    if (from_str.isEmpty() || TextSearch(txt, from_str, 1) == 0)
        return txt;
    if (to_str.contains(from_str) || ReplaceRules::cannotFormNew(from_str, to_str))
        return replaceOnce(txt, from_str, to_str);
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
    return replaceOnce(txt, from_str, to_str);
}

} // namespace ReplaceReference
