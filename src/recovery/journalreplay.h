// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <QString>

#include <vector>

// Applies a journal's edits to its base text. The edits are first composed into the stretches
// the result is made of (runs of the base and inserted text), in a structure of its own that
// each edit changes in place at the cost of a short walk, so that many thousands of edits cost
// next to nothing and need not even wait for the base: a journal of a file is composed while the
// file is still being read. The result is then built once, from slices of the base, on several
// threads.
class JournalReplay {
public:
    explicit JournalReplay(Text base);
    // The base is given to result() later; only its length is known now.
    explicit JournalReplay(qsizetype baseUnits);

    qsizetype size() const { return m_size; }
    qsizetype editCount() const { return m_edits; }
    // False, changing nothing, when the range does not lie within the text.
    bool apply(qsizetype position, qsizetype removed, const QString &inserted);
    // The base given at construction with every edit applied.
    Text result() const { return result(m_base); }
    // `base`, which must be baseUnits long, with every edit applied.
    Text result(const Text &base) const;

private:
    // A stretch of the result: `length` units of the base from baseStart, or inserted text.
    struct Stretch {
        qsizetype baseStart = -1; // -1: inserted
        qsizetype length = 0;
        QString inserted;
    };
    // Stretches in order, in blocks that are walked by their lengths.
    struct Block {
        std::vector<Stretch> stretches;
        qsizetype length = 0;
    };
    struct At {
        std::size_t block;
        std::size_t stretch;
    };

    // Where a stretch starts at `position`, splitting the one that holds it.
    At splitAt(qsizetype position);
    // Removes `count` units from `at` on; gives where they were.
    At remove(At at, qsizetype count);
    void insert(At at, const QString &text);
    void rebalance(std::size_t block);

    Text m_base;
    qsizetype m_baseUnits = 0;
    std::vector<Block> m_blocks;
    qsizetype m_size = 0;
    qsizetype m_edits = 0;
};
