// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editing/batchedbuilder.h"
#include "editing/replacememory.h"

#include <QStringView>

// The restart process over a document's text (replace the first occurrence, search again from
// the start, until none is left), followed in one scan that reads the text span by span and
// builds the result as it goes, its memory metered against the limit.
//
// Why one scan gives the restart result. The current text of the process is always O + P:
// O is the part already scanned (the output) and P the part still to read (the rest of txt,
// behind the unread tails of inserted copies of to_str). O never contains from_str. A step
// moves the first character of P to the end of O. If O then ends with from_str, that
// occurrence is the first one in O + P: any occurrence starting earlier would also end earlier
// (all have length n) and so lie inside O without its last character, which has none. It is
// therefore exactly the occurrence the restart process finds at its position p, and dropping it
// from O and putting to_str in front of P leaves O + P equal to the process's next text while O
// stays free of from_str. When P is empty, O has no occurrence, which is where the process
// stops. So each replacement here is one pass there and the results agree; the search resumes
// at p - n + 1 in effect, since only the last n - 1 characters of O can start the next
// occurrence. Work: L + passes * m character steps, each costing at most about log(n)
// (Knuth-Morris-Pratt with the strong fallback table, and the match state of every output
// character kept, so backing up after a replacement costs nothing); with m < n there are at
// most L / (n - m) passes.
namespace RestartReplace {

enum class Refusal { None, TooLarge, OutOfMemory };

// The output O of the restart process. Once it holds more than the limit, or more memory than
// the budget allows, its characters are dropped and only its length is followed: the rewrite
// may still turn out endless and fall back to the one pass, which may fit.
class OutputSink {
public:
    OutputSink(qsizetype limit, ReplaceMemory::Meter &meter) : m_limit(limit), m_meter(meter) {}

    qsizetype size() const { return m_size; }
    Refusal refusal() const { return m_refusal; }
    bool refused() const { return m_refusal != Refusal::None; }
    ReplaceMemory::Meter &meter() { return m_meter; }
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
        const bool copy = run.size() < ReplaceMemory::Share &&
                          !(mixedBreaks && ReplaceMemory::containsBreak(run));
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
    ReplaceMemory::Meter &m_meter;
    qsizetype m_size = 0;
    Refusal m_refusal = Refusal::None;
    BatchedBuilder m_out;
};

// Follows the process over txt into out, for at most maxPasses replacements. False when the
// process counts as endless (more passes than that).
bool replace(const Text &txt, QStringView from, QStringView to, qsizetype maxPasses,
             OutputSink &out);

} // namespace RestartReplace
