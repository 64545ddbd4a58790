// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/edithistory.h"

#include "engine/textsource.h"

#include <algorithm>
#include <unordered_set>

namespace {
// What a step holds beyond its texts: the step itself and the nodes its text values do not share.
constexpr qint64 StepOverhead = 256;
// A tree node of a text kept, as allocated.
constexpr qint64 NodeBytes = 160;
// A removed stretch shorter than this is counted as units held in memory, without a look at
// how it is stored.
constexpr qsizetype MeasuredUnits = 65536;
} // namespace

qint64 EditHistory::measure(const Step &step)
{
    constexpr qint64 unitBytes = qint64(sizeof(char16_t));
    if (step.removed < MeasuredUnits)
        return StepOverhead + qint64(step.removed) * unitBytes;
    // A large stretch (a whole-document Replace keeps the whole text before it): its units held
    // in memory, a node per piece, and the bytes of a file held in memory that only the text
    // before still reads. A file read on demand costs its pieces alone.
    qint64 bytes = StepOverhead;
    std::unordered_set<const TextSource *> read;
    step.before.forEachRun(step.position, step.removed, [&](const Text::Run &run) {
        bytes += NodeBytes;
        if (run.source)
            read.insert(run.source);
        else
            bytes += qint64(run.length) * unitBytes;
        return true;
    });
    if (!read.empty()) {
        for (const auto &source : step.after.sources())
            read.erase(source.get());
        for (const TextSource *source : read) {
            if (source->inMemory())
                bytes += source->byteSize();
        }
    }
    return bytes;
}

void EditHistory::dropRedo()
{
    if (m_index >= m_steps.size())
        return;
    if (m_clean > qsizetype(m_index))
        m_clean = -1;
    for (auto it = m_steps.begin() + qsizetype(m_index); it != m_steps.end(); ++it)
        m_memory -= it->memory;
    m_steps.erase(m_steps.begin() + qsizetype(m_index), m_steps.end());
}

void EditHistory::record(Step step)
{
    dropRedo();
    if (m_index > 0 && merges(m_steps.back(), step)) {
        // What the later edit removed, measured in its own text, is what the merged step keeps
        // more.
        Step &last = m_steps.back();
        const qint64 more = measure(step) - StepOverhead;
        combineRanges(last, step);
        last.after = std::move(step.after);
        last.caretAfter = step.caretAfter;
        last.memory += more;
        m_memory += more;
    } else {
        step.memory = measure(step);
        m_memory += step.memory;
        m_steps.push_back(std::move(step));
        ++m_index;
    }
    m_mergeable = true;
    keepWithinBudget();
}

void EditHistory::setBudget(qint64 bytes)
{
    m_budget = bytes;
    keepWithinBudget();
}

void EditHistory::keepWithinBudget()
{
    // Forgotten from the oldest on, since undo can only go back step by step; the step just
    // made stays, however large.
    qsizetype dropped = 0;
    qint64 memory = m_memory;
    while (memory > m_budget && qsizetype(m_steps.size()) - dropped > 1 &&
           qsizetype(m_index) - dropped > 1) {
        memory -= m_steps[size_t(dropped)].memory;
        ++dropped;
    }
    dropOldest(dropped);
}

void EditHistory::keepAtMost(qint64 bytes)
{
    while (m_memory > bytes && m_index < m_steps.size()) {
        m_memory -= m_steps.back().memory;
        m_steps.pop_back();
    }
    if (m_clean > qsizetype(m_steps.size()))
        m_clean = -1;
    qsizetype dropped = 0;
    qint64 memory = m_memory;
    while (memory > bytes && dropped < qsizetype(m_index)) {
        memory -= m_steps[size_t(dropped)].memory;
        ++dropped;
    }
    dropOldest(dropped);
}

void EditHistory::dropOldest(qsizetype count)
{
    if (count == 0)
        return;
    for (qsizetype i = 0; i < count; ++i)
        m_memory -= m_steps[size_t(i)].memory;
    m_steps.erase(m_steps.begin(), m_steps.begin() + count);
    m_index -= size_t(count);
    // The clean state lay before the steps forgotten: no undo reaches it any more.
    m_clean = m_clean >= count ? m_clean - count : -1;
}

bool EditHistory::merges(const Step &last, const Step &next) const
{
    // Merging into the step that reached the clean state would make undo skip past it.
    if (!m_mergeable || m_clean == qsizetype(m_index) || last.kind != next.kind ||
        next.kind == Kind::Command || next.kind == Kind::Whole)
        return false;
    switch (next.kind) {
    case Kind::Typing:
        // A typed run ends with a line break, so that one undo takes back one line's typing.
        return next.position == last.position + last.added &&
               !(last.added > 0 && last.after.at(last.position + last.added - 1) == u'\n');
    case Kind::Backspace:
        return last.added == 0 && next.added == 0 && next.position + next.removed == last.position;
    case Kind::Delete:
        return last.added == 0 && next.added == 0 && next.position == last.position;
    case Kind::Command:
    case Kind::Whole:
        break;
    }
    return false;
}

void EditHistory::combineRanges(Step &first, const Step &second)
{
    // The union of both ranges, measured in the middle text, holds the first edit's inserted
    // stretch and the second edit's removed one; it maps back and forward by each edit's growth.
    const qsizetype start = std::min(first.position, second.position);
    const qsizetype end = std::max(first.position + first.added, second.position + second.removed);
    const qsizetype removed = end - start - first.added + first.removed;
    const qsizetype added = end - start - second.removed + second.added;
    first.position = start;
    first.removed = removed;
    first.added = added;
}

const EditHistory::Step *EditHistory::undo()
{
    m_mergeable = false;
    if (m_index == 0)
        return nullptr;
    --m_index;
    return &m_steps[m_index];
}

const EditHistory::Step *EditHistory::redo()
{
    m_mergeable = false;
    if (m_index >= m_steps.size())
        return nullptr;
    return &m_steps[m_index++];
}

void EditHistory::clear()
{
    m_steps.clear();
    m_memory = 0;
    m_index = 0;
    m_clean = 0;
    m_mergeable = false;
}

void EditHistory::markClean()
{
    m_clean = qsizetype(m_index);
    m_mergeable = false;
}
