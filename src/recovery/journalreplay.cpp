#include "recovery/journalreplay.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

// Stretches a block holds before it is cut in two: short enough that a walk through one is
// quick, long enough that there are few blocks to walk past.
constexpr std::size_t BlockStretches = 256;
// Below this many stretches the result is built on this thread alone.
constexpr std::size_t ThreadedFrom = 512;

} // namespace

JournalReplay::JournalReplay(Text base) : JournalReplay(base.size())
{
    m_base = std::move(base);
}

JournalReplay::JournalReplay(qsizetype baseUnits) : m_baseUnits(baseUnits), m_size(baseUnits)
{
    m_blocks.emplace_back();
    if (baseUnits > 0) {
        m_blocks.front().stretches.push_back({0, baseUnits, QString()});
        m_blocks.front().length = baseUnits;
    }
}

bool JournalReplay::apply(qsizetype position, qsizetype removed, const QString &inserted)
{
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
    if (head.baseStart >= 0) {
        tail.baseStart += offset;
    } else {
        tail.inserted = head.inserted.mid(offset);
        head.inserted.truncate(offset);
    }
    stretches.insert(stretches.begin() + std::ptrdiff_t(s) + 1, std::move(tail));
    return {b, s + 1};
}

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
        at.block -= dropped;
    }
    return at;
}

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
    rebalance(at.block);
}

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
    m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(b) + 1, std::move(second));
}

Text JournalReplay::result(const Text &base) const
{
    if (m_edits == 0 || base.size() != m_baseUnits)
        return base;
    std::vector<const Stretch *> all;
    for (const Block &block : m_blocks) {
        for (const Stretch &stretch : block.stretches)
            all.push_back(&stretch);
    }
    // A group of stretches in a row is the stretch of the base from its first run of the base to
    // its last, with what lies between the runs replaced, from the end back so that no
    // replacement moves the next: a few replaces on a tree of its own, so that the groups are
    // built side by side without touching the same nodes.
    const auto build = [&](std::size_t from, std::size_t to) {
        std::size_t first = from;
        while (first < to && all[first]->baseStart < 0)
            ++first;
        QString before;
        for (std::size_t i = from; i < first; ++i)
            before += all[i]->inserted;
        if (first == to)
            return Text(before);
        std::size_t last = to - 1;
        while (all[last]->baseStart < 0)
            --last;
        QString after;
        for (std::size_t i = last + 1; i < to; ++i)
            after += all[i]->inserted;
        const qsizetype start = all[first]->baseStart;
        Text text = base.slice(start, all[last]->baseStart + all[last]->length - start);
        // From the last run of the base back to the first, each gap between two runs.
        std::size_t next = last;
        while (next > first) {
            std::size_t previous = next - 1;
            QString between;
            while (all[previous]->baseStart < 0)
                --previous;
            for (std::size_t i = previous + 1; i < next; ++i)
                between += all[i]->inserted;
            const qsizetype gapStart = all[previous]->baseStart + all[previous]->length;
            const qsizetype gapEnd = all[next]->baseStart;
            if (gapEnd > gapStart || !between.isEmpty())
                text.replace(gapStart - start, gapEnd - gapStart, between);
            next = previous;
        }
        if (!before.isEmpty())
            text.replace(0, 0, before);
        if (!after.isEmpty())
            text.replace(text.size(), 0, after);
        return text;
    };
    const std::size_t threads =
        all.size() < ThreadedFrom
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<Text> parts(threads);
    std::vector<std::thread> workers;
    const auto range = [&](std::size_t t) { return all.size() * t / threads; };
    try {
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back([&, t] { parts[t] = build(range(t), range(t + 1)); });
    } catch (const std::system_error &) {
        // No more threads to be had: this one builds the rest.
    }
    const std::size_t started = workers.size() + 1;
    parts[0] = build(range(0), range(1));
    for (std::size_t t = started; t < threads; ++t)
        parts[t] = build(range(t), range(t + 1));
    for (std::thread &worker : workers)
        worker.join();
    return Text::concatenated(parts);
}
