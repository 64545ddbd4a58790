#include "recovery/journalreplay.h"

JournalReplay::JournalReplay(Text base) : m_text(std::move(base)) {}

bool JournalReplay::apply(qsizetype position, qsizetype removed, const QString &inserted)
{
    const qsizetype size = m_text.size();
    if (position < 0 || removed < 0 || position > size || removed > size - position)
        return false;
    m_text.replace(position, removed, inserted);
    ++m_edits;
    return true;
}
