#pragma once

#include "engine/text.h"

#include <QString>

#include <vector>

// Applies a journal's edits to its base text. The edits are gathered in a list of pieces of the
// base and of the inserted strings, and the text is put together once at the end, so that many
// thousands of edits to a large document cost no more than reading it.
class JournalReplay {
public:
    explicit JournalReplay(Text base);

    qsizetype size() const { return m_size; }
    qsizetype editCount() const { return m_edits; }
    // False, changing nothing, when the range does not lie within the text.
    bool apply(qsizetype position, qsizetype removed, const QString &inserted);
    Text result() const;

private:
    struct Piece {
        int source; // -1 for the base, else an index into m_inserted
        qsizetype offset;
        qsizetype length;
    };
    // Splits so that a piece starts at `position`, and gives that piece's index.
    std::size_t splitAt(qsizetype position);

    Text m_base;
    std::vector<QString> m_inserted;
    std::vector<Piece> m_pieces;
    qsizetype m_size = 0;
    qsizetype m_edits = 0;
    // Where the last edit left off, since edits tend to follow each other closely.
    std::size_t m_hintIndex = 0;
    qsizetype m_hintStart = 0;
};
