#include "engine/text.h"

#include "engine/piecetree.h"
#include "engine/unitscan.h"

#include <algorithm>
#include <cstring>

using PieceTree::Chunk;
using PieceTree::Cursor;
using PieceTree::Node;
using PieceTree::NodePtr;
using PieceTree::Piece;

namespace {

// Builder chunks: large enough that a huge file needs few of them, small enough that the last
// one's spare room costs little.
constexpr qsizetype BuilderChunkUnits = qsizetype(1) << 20;

qsizetype clampTo(qsizetype value, qsizetype low, qsizetype high)
{
    return std::clamp(value, low, high);
}

// The position just after the nth break (1 <= n <= the tree's breaks).
qsizetype afterBreak(const Node *node, qsizetype n)
{
    qsizetype position = 0;
    for (;;) {
        const qsizetype leftBreaks = PieceTree::breaksOf(node->left);
        if (n <= leftBreaks) {
            node = node->left.get();
            continue;
        }
        n -= leftBreaks;
        const qsizetype leftSize = PieceTree::sizeOf(node->left);
        const Piece &p = node->piece;
        if (n <= p.breaks)
            return position + leftSize + UnitScan::findNth(p.data, p.length, u'\n', n) + 1;
        n -= p.breaks;
        position += leftSize + p.length;
        node = node->right.get();
    }
}

qsizetype breaksBefore(const Node *node, qsizetype position)
{
    qsizetype count = 0;
    while (node) {
        const qsizetype leftSize = PieceTree::sizeOf(node->left);
        const Piece &p = node->piece;
        if (position < leftSize) {
            node = node->left.get();
        } else if (position <= leftSize + p.length) {
            const qsizetype into = position - leftSize;
            const qsizetype inPiece =
                into <= p.length / 2
                    ? UnitScan::count(p.data, into, u'\n')
                    : p.breaks - UnitScan::count(p.data + into, p.length - into, u'\n');
            return count + PieceTree::breaksOf(node->left) + inPiece;
        } else {
            count += PieceTree::breaksOf(node->left) + p.breaks;
            position -= leftSize + p.length;
            node = node->right.get();
        }
    }
    return count;
}

// Whether the spans from the cursor on begin with rest.
bool continuesWith(Cursor cursor, QStringView rest)
{
    while (!rest.isEmpty()) {
        const QStringView span = cursor.take();
        if (span.isEmpty())
            return false;
        const qsizetype n = std::min(span.size(), rest.size());
        if (std::memcmp(span.utf16(), rest.utf16(), size_t(n) * sizeof(char16_t)) != 0)
            return false;
        rest = rest.sliced(n);
    }
    return true;
}

} // namespace

Text::Text() = default;
Text::Text(QStringView text) : m_storage(PieceTree::fromUnits(text)) {}
Text::Text(std::shared_ptr<const Storage> storage) : m_storage(std::move(storage)) {}
Text::~Text() = default;
Text::Text(const Text &) = default;
Text::Text(Text &&other) noexcept = default;
Text &Text::operator=(const Text &) = default;
Text &Text::operator=(Text &&other) noexcept
{
    m_storage.swap(other.m_storage);
    return *this;
}

qsizetype Text::size() const
{
    return PieceTree::sizeOf(m_storage);
}

char16_t Text::at(qsizetype position) const
{
    if (position < 0 || position >= size())
        return 0;
    const Node *node = m_storage.get();
    for (;;) {
        const qsizetype leftSize = PieceTree::sizeOf(node->left);
        if (position < leftSize) {
            node = node->left.get();
        } else if (position < leftSize + node->piece.length) {
            return node->piece.data[position - leftSize];
        } else {
            position -= leftSize + node->piece.length;
            node = node->right.get();
        }
    }
}

QString Text::mid(qsizetype position, qsizetype length) const
{
    const qsizetype start = clampTo(position, 0, size());
    const qsizetype count = clampTo(length, 0, size() - start);
    QString result(count, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    forEachSpan(start, count, [&out](QStringView span) {
        std::memcpy(out, span.utf16(), size_t(span.size()) * sizeof(char16_t));
        out += span.size();
        return true;
    });
    return result;
}

QString Text::toString() const
{
    return mid(0, size());
}

qsizetype Text::lineCount() const
{
    return PieceTree::breaksOf(m_storage) + 1;
}

qsizetype Text::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    if (line > PieceTree::breaksOf(m_storage))
        return size();
    return afterBreak(m_storage.get(), line);
}

qsizetype Text::lineLength(qsizetype line) const
{
    line = std::max<qsizetype>(line, 0);
    const qsizetype start = lineStart(line);
    const qsizetype end =
        line < PieceTree::breaksOf(m_storage) ? afterBreak(m_storage.get(), line + 1) - 1 : size();
    return end - start;
}

qsizetype Text::lineAt(qsizetype position) const
{
    return breaksBefore(m_storage.get(), clampTo(position, 0, size()));
}

Text Text::replaced(qsizetype position, qsizetype removed, QStringView inserted) const
{
    const qsizetype start = clampTo(position, 0, size());
    const qsizetype count = clampTo(removed, 0, size() - start);
    if (count == 0 && inserted.isEmpty())
        return *this;
    auto [left, rest] = PieceTree::split(m_storage, start);
    NodePtr right = PieceTree::split(rest, count).second;
    return Text(PieceTree::insertBetween(std::move(left), inserted, std::move(right)));
}

Text Text::slice(qsizetype position, qsizetype length) const
{
    const qsizetype start = clampTo(position, 0, size());
    const qsizetype count = clampTo(length, 0, size() - start);
    if (count == size())
        return *this;
    NodePtr rest = PieceTree::split(m_storage, start).second;
    return Text(PieceTree::split(rest, count).first);
}

Text Text::concatenated(const std::vector<Text> &parts)
{
    NodePtr all;
    for (const Text &part : parts)
        all = PieceTree::join(std::move(all), part.m_storage);
    return Text(std::move(all));
}

void Text::forEachSpan(qsizetype position, qsizetype length,
                       const std::function<bool(QStringView)> &visit) const
{
    const qsizetype start = clampTo(position, 0, size());
    qsizetype left = clampTo(length, 0, size() - start);
    Cursor cursor;
    cursor.seek(m_storage.get(), start);
    while (left > 0) {
        const QStringView span = cursor.take();
        const qsizetype n = std::min(span.size(), left);
        left -= n;
        if (!visit(span.first(n)))
            return;
    }
}

qsizetype Text::indexOf(QStringView pattern, qsizetype from) const
{
    const qsizetype m = pattern.size();
    from = std::max<qsizetype>(from, 0);
    if (m == 0 || from > size() - m)
        return -1;
    const char16_t *needle = pattern.utf16();
    Cursor cursor;
    cursor.seek(m_storage.get(), from);
    qsizetype spanStart = from;
    for (QStringView span = cursor.take(); !span.isEmpty();
         spanStart += span.size(), span = cursor.take()) {
        const char16_t *data = span.utf16();
        const qsizetype length = span.size();
        const qsizetype inside = UnitScan::find(data, length, needle, m);
        if (inside >= 0)
            return spanStart + inside;
        // Starts whose match would run on into the following spans.
        for (qsizetype i = std::max<qsizetype>(0, length - m + 1); i < length; ++i) {
            const qsizetype next = UnitScan::find(data + i, length - i, needle[0]);
            if (next < 0)
                break;
            i += next;
            const qsizetype here = length - i;
            if (std::memcmp(data + i, needle, size_t(here) * sizeof(char16_t)) == 0 &&
                continuesWith(cursor, pattern.sliced(here)))
                return spanStart + i;
        }
    }
    return -1;
}

bool Text::contentEquals(const Text &other) const
{
    if (m_storage == other.m_storage)
        return true;
    if (size() != other.size())
        return false;
    Cursor mine;
    Cursor theirs;
    mine.seek(m_storage.get(), 0);
    theirs.seek(other.m_storage.get(), 0);
    QStringView a = mine.take();
    QStringView b = theirs.take();
    while (!a.isEmpty() && !b.isEmpty()) {
        const qsizetype n = std::min(a.size(), b.size());
        if (a.utf16() != b.utf16() &&
            std::memcmp(a.utf16(), b.utf16(), size_t(n) * sizeof(char16_t)) != 0)
            return false;
        a = a.sliced(n);
        b = b.sliced(n);
        if (a.isEmpty())
            a = mine.take();
        if (b.isEmpty())
            b = theirs.take();
    }
    return a.isEmpty() && b.isEmpty();
}

bool Text::contentEquals(QStringView other) const
{
    if (size() != other.size())
        return false;
    bool same = true;
    forEachSpan([&](QStringView span) {
        same =
            std::memcmp(span.utf16(), other.utf16(), size_t(span.size()) * sizeof(char16_t)) == 0;
        other = other.sliced(span.size());
        return same;
    });
    return same;
}

// Chunks are written in place until finish(); no piece points into them before that, so the
// builder may still shrink, drop or refill them.
struct Text::Builder::State {
    std::vector<std::shared_ptr<Chunk>> chunks;
    std::vector<qsizetype> starts;
    qsizetype size = 0;
    qsizetype reserved = 0;

    qsizetype room() const
    {
        return chunks.empty() ? 0 : chunks.back()->capacity - chunks.back()->fill.load();
    }
    Chunk &last() { return *chunks.back(); }

    void startChunk(qsizetype atLeast)
    {
        auto chunk = std::make_shared<Chunk>(std::max(BuilderChunkUnits, atLeast));
        chunks.reserve(chunks.size() + 1);
        starts.reserve(starts.size() + 1);
        if (!chunks.empty()) {
            if (last().fill.load() == 0) {
                chunks.pop_back();
                starts.pop_back();
            } else {
                last().shrinkToFill();
            }
        }
        chunks.push_back(std::move(chunk));
        starts.push_back(size);
    }
};

Text::Builder::Builder() : m_state(std::make_unique<State>()) {}
Text::Builder::~Builder() = default;

void Text::Builder::append(QStringView text)
{
    State &s = *m_state;
    s.reserved = 0;
    while (!text.isEmpty()) {
        if (s.room() == 0)
            s.startChunk(0);
        Chunk &chunk = s.last();
        const qsizetype n = std::min(s.room(), text.size());
        const qsizetype fill = chunk.fill.load();
        std::memcpy(chunk.data + fill, text.utf16(), size_t(n) * sizeof(char16_t));
        chunk.fill = fill + n;
        s.size += n;
        text = text.sliced(n);
    }
}

void Text::Builder::append(char16_t c)
{
    append(QStringView(&c, 1));
}

char16_t *Text::Builder::reserve(qsizetype n)
{
    State &s = *m_state;
    n = std::max<qsizetype>(n, 0);
    s.reserved = 0;
    if (s.chunks.empty() || s.room() < n)
        s.startChunk(n);
    s.reserved = n;
    return s.last().data + s.last().fill.load();
}

void Text::Builder::commit(qsizetype written)
{
    State &s = *m_state;
    written = clampTo(written, 0, s.reserved);
    s.reserved = 0;
    if (written == 0)
        return;
    s.last().fill += written;
    s.size += written;
}

void Text::Builder::chop(qsizetype n)
{
    State &s = *m_state;
    s.reserved = 0;
    n = clampTo(n, 0, s.size);
    while (n > 0) {
        Chunk &chunk = s.last();
        const qsizetype fill = chunk.fill.load();
        const qsizetype take = std::min(n, fill);
        chunk.fill = fill - take;
        s.size -= take;
        n -= take;
        if (fill == take) {
            s.chunks.pop_back();
            s.starts.pop_back();
        }
    }
}

qsizetype Text::Builder::size() const
{
    return m_state->size;
}

char16_t Text::Builder::at(qsizetype position) const
{
    const State &s = *m_state;
    if (position < 0 || position >= s.size)
        return 0;
    const auto found = std::upper_bound(s.starts.begin(), s.starts.end(), position) - 1;
    const size_t index = size_t(found - s.starts.begin());
    return s.chunks[index]->data[position - *found];
}

Text Text::Builder::finish()
{
    State &s = *m_state;
    std::vector<Piece> pieces;
    pieces.reserve(size_t(s.size / PieceTree::MaxPieceUnits) + s.chunks.size() + 1);
    for (const auto &chunk : s.chunks) {
        // Full from here on, so that no edit ever claims room in a chunk it did not fill.
        chunk->shrinkToFill();
        PieceTree::cutIntoPieces(chunk, chunk->data, chunk->fill.load(), pieces);
    }
    Text result(PieceTree::build(pieces));
    *m_state = State();
    return result;
}

struct Text::SpanReader::State {
    NodePtr root;
    Cursor cursor;
};

Text::SpanReader::SpanReader(const Text &text, qsizetype from)
    : m_state(std::make_unique<State>(State{text.m_storage, {}}))
{
    m_state->cursor.seek(m_state->root.get(), clampTo(from, 0, text.size()));
}
Text::SpanReader::~SpanReader() = default;

QStringView Text::SpanReader::next()
{
    return m_state->cursor.take();
}
