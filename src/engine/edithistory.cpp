#include "engine/edithistory.h"

#include <algorithm>

void EditHistory::record(Step step)
{
    if (m_index < m_steps.size()) {
        if (m_clean > qsizetype(m_index))
            m_clean = -1;
        m_steps.erase(m_steps.begin() + qsizetype(m_index), m_steps.end());
    }
    if (m_index > 0 && merges(m_steps.back(), step)) {
        Step &last = m_steps.back();
        combineRanges(last, step);
        last.after = std::move(step.after);
        last.caretAfter = step.caretAfter;
    } else {
        m_steps.push_back(std::move(step));
        ++m_index;
    }
    m_mergeable = true;
}

bool EditHistory::merges(const Step &last, const Step &next) const
{
    // Merging into the step that reached the clean state would make undo skip past it.
    if (!m_mergeable || m_clean == qsizetype(m_index) || last.kind != next.kind ||
        next.kind == Kind::Command)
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
    m_index = 0;
    m_clean = 0;
    m_mergeable = false;
}

void EditHistory::markClean()
{
    m_clean = qsizetype(m_index);
    m_mergeable = false;
}
