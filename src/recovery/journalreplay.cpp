#include "recovery/journalreplay.h"

JournalReplay::JournalReplay(Text base) : m_base(std::move(base)), m_size(m_base.size())
{
    if (m_size > 0)
        m_pieces.push_back({-1, 0, m_size});
}

std::size_t JournalReplay::splitAt(qsizetype position)
{
    std::size_t i = 0;
    qsizetype start = 0;
    if (m_hintIndex <= m_pieces.size() && m_hintStart <= position) {
        i = m_hintIndex;
        start = m_hintStart;
    }
    while (i < m_pieces.size() && start + m_pieces[i].length <= position) {
        start += m_pieces[i].length;
        ++i;
    }
    if (i < m_pieces.size() && start < position) {
        Piece tail = m_pieces[i];
        const qsizetype head = position - start;
        m_pieces[i].length = head;
        tail.offset += head;
        tail.length -= head;
        m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i) + 1, tail);
        start = position;
        ++i;
    }
    m_hintIndex = i;
    m_hintStart = start;
    return i;
}

bool JournalReplay::apply(qsizetype position, qsizetype removed, const QString &inserted)
{
    if (position < 0 || removed < 0 || position > m_size || removed > m_size - position)
        return false;
    const std::size_t first = splitAt(position);
    const qsizetype hintStart = m_hintStart;
    std::size_t last = first;
    if (removed > 0) {
        last = splitAt(position + removed);
        m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(first),
                       m_pieces.begin() + std::ptrdiff_t(last));
    }
    if (!inserted.isEmpty()) {
        m_inserted.push_back(inserted);
        m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(first),
                        Piece{int(m_inserted.size() - 1), 0, inserted.size()});
    }
    // The hint now points just past the inserted piece, which is where typing goes on.
    m_hintIndex = first + (inserted.isEmpty() ? 0 : 1);
    m_hintStart = hintStart + inserted.size();
    m_size += inserted.size() - removed;
    ++m_edits;
    return true;
}

Text JournalReplay::result() const
{
    if (m_pieces.size() == 1 && m_pieces.front().source < 0)
        return m_base;
    std::vector<Text> parts;
    parts.reserve(m_pieces.size());
    for (const Piece &piece : m_pieces) {
        if (piece.source < 0)
            parts.push_back(m_base.slice(piece.offset, piece.length));
        else
            parts.push_back(Text(QStringView(m_inserted[std::size_t(piece.source)])
                                     .sliced(piece.offset, piece.length)));
    }
    return Text::concatenated(parts);
}
