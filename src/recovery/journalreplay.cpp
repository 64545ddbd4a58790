// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalreplay.h"

#include "tasks/taskpool.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

// Stretches a block holds before it is cut in two: short enough that a walk through one is
// quick, long enough that there are few blocks to walk past.
constexpr std::size_t BlockStretches = 32;
// Stretches the result is built from in one piece of work.
constexpr qsizetype GroupStretches = 256;

} // namespace

// Keeps the base as well as its length. The delegated constructor runs first, so the size is read
// before the text is moved from.
JournalReplay::JournalReplay(Text base) : JournalReplay(base.size())
{
    m_base = std::move(base);
}

// Needs only the base's length, so edits can be applied before the base text is at hand; result()
// is given the text later. The text is held as a row of stretches, each a run of the base
// (baseStart 0 or more) or inserted text (baseStart -1).
JournalReplay::JournalReplay(qsizetype baseUnits) : m_baseUnits(baseUnits), m_size(baseUnits)
{
    // There is one block even for an empty base, because splitAt() and insert() index into the
    // list without asking. An empty base gets no stretch, as no stretch ever has length zero.
    m_blocks.emplace_back();
    if (baseUnits > 0) {
        m_blocks.front().stretches.push_back({0, baseUnits, QString()});
        m_blocks.front().length = baseUnits;
    }
}

// Refuses an edit outside the text before anything changes. On a base of 10 units, inserting "ab"
// at 4 gives base 0 to 4, "ab", base 4 to 10, and a size of 12.
bool JournalReplay::apply(qsizetype position, qsizetype removed, const QString &inserted)
{
    // Subtracting, once position is known to be within the text, avoids the overflow that position
    // + removed could have.
    if (position < 0 || removed < 0 || position > m_size || removed > m_size - position)
        return false;
    ++m_edits;
    if (removed == 0 && inserted.isEmpty())
        return true;
    At at = splitAt(position);
    if (removed > 0)
        at = remove(at, removed);
    if (!inserted.isEmpty())
        insert(at, inserted);
    m_size += inserted.size() - removed;
    return true;
}

// Finds the place where a stretch begins at `position`, cutting one in two if it falls inside.
// Whole blocks are skipped by their length first, then stretches within the block. A position on a
// boundary gives the stretch after it, or the end of the last block.
JournalReplay::At JournalReplay::splitAt(qsizetype position)
{
    qsizetype before = 0;
    std::size_t b = 0;
    // The last block also takes the end of the text.
    while (b + 1 < m_blocks.size() && before + m_blocks[b].length <= position) {
        before += m_blocks[b].length;
        ++b;
    }
    std::vector<Stretch> &stretches = m_blocks[b].stretches;
    std::size_t s = 0;
    while (s < stretches.size() && before + stretches[s].length <= position) {
        before += stretches[s].length;
        ++s;
    }
    const qsizetype offset = position - before;
    if (s == stretches.size() || offset == 0)
        return {b, s};
    Stretch tail = stretches[s];
    Stretch &head = stretches[s];
    head.length = offset;
    tail.length -= offset;
    // A base run is cut by moving its start; inserted text has to be divided between the two.
    if (head.baseStart >= 0) {
        tail.baseStart += offset;
    } else {
        tail.inserted = head.inserted.mid(offset);
        head.inserted.truncate(offset);
    }
    // Comes last, since growing the vector may invalidate `head`. The block's length stays as it
    // was.
    stretches.insert(stretches.begin() + std::ptrdiff_t(s) + 1, std::move(tail));
    return {b, s + 1};
}

// Removes forward from a place where a stretch begins, across blocks if needed, and returns where
// an insertion should then go. apply() has checked that this much text follows, so the walk ends
// before the blocks do.
JournalReplay::At JournalReplay::remove(At at, qsizetype count)
{
    while (count > 0) {
        Block &block = m_blocks[at.block];
        if (at.stretch == block.stretches.size()) {
            // Past this block's end: on into the next.
            ++at.block;
            at.stretch = 0;
            continue;
        }
        if (at.stretch == 0 && block.length <= count) {
            // The whole block goes.
            count -= block.length;
            // The emptied block stays for now, so that block indices hold during the walk; if more
            // is to go, the next turn steps past it.
            block.stretches.clear();
            block.length = 0;
            continue;
        }
        Stretch &stretch = block.stretches[at.stretch];
        if (stretch.length <= count) {
            count -= stretch.length;
            block.length -= stretch.length;
            block.stretches.erase(block.stretches.begin() + std::ptrdiff_t(at.stretch));
            continue;
        }
        // The last stretch loses only its beginning: removing 3 from base 4 to 10 leaves base 7 to
        // 10.
        stretch.length -= count;
        block.length -= count;
        if (stretch.baseStart >= 0)
            stretch.baseStart += count;
        else
            stretch.inserted.remove(0, count);
        count = 0;
    }
    // Blocks emptied before the place are dropped; the place's own block stays.
    std::size_t dropped = 0;
    for (std::size_t b = 0; b < at.block; ++b)
        dropped += m_blocks[b].stretches.empty() ? 1 : 0;
    if (dropped > 0) {
        const auto empty = [](const Block &block) { return block.stretches.empty(); };
        m_blocks.erase(
            std::remove_if(m_blocks.begin(), m_blocks.begin() + std::ptrdiff_t(at.block), empty),
            m_blocks.begin() + std::ptrdiff_t(at.block));
        // The place's block has moved down by as many blocks as were dropped before it.
        at.block -= dropped;
    }
    return at;
}

// splitAt() returns the stretch after a boundary, so text typed on from an earlier insertion finds
// that insertion just before its place and joins it, adding no stretch.
void JournalReplay::insert(At at, const QString &text)
{
    if (at.block == m_blocks.size()) {
        at.block = m_blocks.size() - 1;
        at.stretch = m_blocks.back().stretches.size();
    }
    Block &block = m_blocks[at.block];
    block.length += text.size();
    // Typing extends the stretch it follows.
    if (at.stretch > 0 && block.stretches[at.stretch - 1].baseStart < 0) {
        Stretch &previous = block.stretches[at.stretch - 1];
        previous.inserted += text;
        previous.length += text.size();
        return;
    }
    block.stretches.insert(block.stretches.begin() + std::ptrdiff_t(at.stretch),
                           Stretch{-1, text.size(), text});
    // May move stretches to a new block, so `at` and `block` must not be used after this.
    rebalance(at.block);
}

// Cuts a block that has grown past 64 stretches: one of 66 keeps 32 and passes 34 to a new block
// right after it. Both lengths must equal the sum of their stretches, as splitAt() finds its way
// by them.
void JournalReplay::rebalance(std::size_t b)
{
    Block &block = m_blocks[b];
    if (block.stretches.size() <= 2 * BlockStretches)
        return;
    Block second;
    second.stretches.assign(std::make_move_iterator(block.stretches.begin() + BlockStretches),
                            std::make_move_iterator(block.stretches.end()));
    block.stretches.resize(BlockStretches);
    for (const Stretch &stretch : second.stretches)
        second.length += stretch.length;
    block.length -= second.length;
    // Inserting may move the blocks in memory, so `block` is no longer valid after this.
    m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(b) + 1, std::move(second));
}

// A base whose length is not the one the edits were applied to cannot be cut along the stretches,
// and is given back as it is.
Text JournalReplay::result(const Text &base) const
{
    if (m_edits == 0 || base.size() != m_baseUnits)
        return base;
    std::vector<const Stretch *> all;
    for (const Block &block : m_blocks) {
        for (const Stretch &stretch : block.stretches)
            all.push_back(&stretch);
    }
    // Groups of stretches in a row, each in order into a builder of its own on the worker pool;
    // the base's runs share its storage, however short, so that no page of a file is decoded
    // for them.
    const qsizetype groups = std::clamp<qsizetype>(qsizetype(all.size()) / GroupStretches, 1,
                                                   4 * qsizetype(TaskPool::threads()));
    std::vector<Text> parts{size_t(groups)};
    std::atomic<bool> outOfMemory{false};
    TaskPool::forEach(groups, [&](qsizetype g) {
        // Even shares with no gap or overlap: 1000 stretches in 3 groups give 0 to 333, 333 to 666
        // and 666 to 1000. When all the text was removed, the single group is empty.
        const std::size_t from = all.size() * size_t(g) / size_t(groups);
        const std::size_t to = all.size() * size_t(g + 1) / size_t(groups);
        try {
            Text::Builder builder;
            for (std::size_t i = from; i < to; ++i) {
                const Stretch &stretch = *all[i];
                if (stretch.baseStart < 0)
                    builder.append(stretch.inserted);
                else
                    builder.appendShared(base, stretch.baseStart, stretch.length);
            }
            // Each group writes only its own slot, so no lock is needed and the order is kept.
            parts[size_t(g)] = builder.finish();
        } catch (const std::bad_alloc &) {
            // The exception is not let out of the task; the flag carries it to the calling thread,
            // which throws it anew.
            outOfMemory = true;
        }
    });
    if (outOfMemory)
        throw std::bad_alloc();
    return Text::concatenated(parts);
}
