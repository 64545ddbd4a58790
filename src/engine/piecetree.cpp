// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/piecetree.h"

#include "engine/unitscan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace PieceTree {

namespace {

// Far beyond any memory, but small enough that the byte count cannot overflow: such a request
// fails as an ordinary std::bad_alloc instead of reaching the allocator.
constexpr qsizetype MaxChunkUnits = qsizetype(1) << 44;
// The chunk that short insertions (typing, small pastes) are copied into.
constexpr qsizetype AppendChunkUnits = qsizetype(1) << 16;

char16_t *allocateUnits(qsizetype n)
{
    if (n < 0 || n > MaxChunkUnits)
        throw std::bad_alloc();
    // At least one unit is asked for, since malloc(0) may return null, which would look like a
    // failure here.
    void *memory = std::malloc(size_t(std::max<qsizetype>(n, 1)) * sizeof(char16_t));
    if (!memory)
        throw std::bad_alloc();
    return static_cast<char16_t *>(memory);
}

Piece chunkPiece(std::shared_ptr<Chunk> chunk, const char16_t *data, qsizetype length)
{
    Piece p;
    p.chunk = std::move(chunk);
    p.data = data;
    p.length = length;
    p.breaks = UnitScan::count(data, length, u'\n');
    return p;
}

int heightOf(const NodePtr &node)
{
    return node ? node->height : 0;
}

// Nodes are const once made: every change builds new nodes through here and shares the subtrees it
// leaves alone, so older trees stay as they were. The constructor takes the totals and the height
// from the two children.
NodePtr make(NodePtr left, Piece p, NodePtr right)
{
    return std::make_shared<const Node>(std::move(p), std::move(left), std::move(right));
}

// Needs a right child. The order of the pieces stays the same; only the heights change.
NodePtr rotateLeft(const NodePtr &t)
{
    const NodePtr &r = t->right;
    return make(make(t->left, t->piece, r->left), r->piece, r->right);
}

NodePtr rotateRight(const NodePtr &t)
{
    const NodePtr &l = t->left;
    return make(l->left, l->piece, make(l->right, t->piece, t->right));
}

// For a left tree more than one level taller than right: goes down its right edge to the first
// subtree at most one level taller than right, joins the two there around p, and rebalances on the
// way back up. With heights 5 and 2, a right child of height 4 is passed (4 > 3), and one of
// height 3 below it is joined.
NodePtr joinRight(const NodePtr &left, Piece p, NodePtr right)
{
    const NodePtr &c = left->right;
    if (heightOf(c) <= heightOf(right) + 1) {
        NodePtr t = make(c, std::move(p), std::move(right));
        if (t->height <= heightOf(left->left) + 1)
            return make(left->left, left->piece, std::move(t));
        // Here c is the taller side of t, so one left rotation would leave the excess height in
        // the middle. With left->left at 1, c at 2 and right at 1, t has height 3; turning t right
        // first and then the whole left gives two sides of height 2.
        return rotateLeft(make(left->left, left->piece, rotateRight(t)));
    }
    NodePtr t = joinRight(c, std::move(p), std::move(right));
    const bool balanced = t->height <= heightOf(left->left) + 1;
    NodePtr joined = make(left->left, left->piece, std::move(t));
    return balanced ? joined : rotateLeft(joined);
}

// The mirror of joinRight, down the left edge of a taller right tree.
NodePtr joinLeft(NodePtr left, Piece p, const NodePtr &right)
{
    const NodePtr &c = right->left;
    if (heightOf(c) <= heightOf(left) + 1) {
        NodePtr t = make(std::move(left), std::move(p), c);
        if (t->height <= heightOf(right->right) + 1)
            return make(std::move(t), right->piece, right->right);
        return rotateRight(make(rotateLeft(t), right->piece, right->right));
    }
    NodePtr t = joinLeft(std::move(left), std::move(p), c);
    const bool balanced = t->height <= heightOf(right->right) + 1;
    NodePtr joined = make(std::move(t), right->piece, right->right);
    return balanced ? joined : rotateRight(joined);
}

// Takes the last piece off a tree that must not be empty. Losing it can lower the right side, so
// each level on the way back is put together with join, which restores the balance, and not with
// make.
std::pair<NodePtr, Piece> splitLast(const NodePtr &t)
{
    if (!t->right)
        return {t->left, t->piece};
    auto [rest, last] = splitLast(t->right);
    return {join(t->left, t->piece, std::move(rest)), std::move(last)};
}

std::pair<Piece, NodePtr> splitFirst(const NodePtr &t)
{
    if (!t->left)
        return {t->piece, t->right};
    auto [first, rest] = splitFirst(t->left);
    return {std::move(first), join(std::move(rest), t->piece, t->right)};
}

const Piece &lastPiece(const Node *t)
{
    while (t->right)
        t = t->right.get();
    return t->piece;
}

const Piece &firstPiece(const Node *t)
{
    while (t->left)
        t = t->left.get();
    return t->piece;
}

// Cuts a piece in two at a place inside it. Only the head's line breaks are counted; the tail has
// the rest of the piece's total.
std::pair<Piece, Piece> cut(const Piece &p, qsizetype at)
{
    Piece head = subPiece(p, 0, at);
    // Copying the head gives the tail the same chunk or the same source and page; only its length,
    // breaks and start differ.
    Piece tail = head;
    tail.length = p.length - at;
    tail.breaks = p.breaks - head.breaks;
    if (tail.chunk)
        tail.data = p.data + at;
    else
        tail.offset = p.offset + at;
    return {std::move(head), std::move(tail)};
}

// The middle piece becomes the root, so the two sides differ by one piece at most and the tree
// comes out balanced without rotations: four pieces give two on the left and one on the right. The
// pieces are moved out of the vector.
NodePtr buildRange(std::vector<Piece> &pieces, size_t begin, size_t end)
{
    if (begin == end)
        return nullptr;
    const size_t middle = begin + (end - begin) / 2;
    NodePtr left = buildRange(pieces, begin, middle);
    NodePtr right = buildRange(pieces, middle + 1, end);
    return make(std::move(left), std::move(pieces[middle]), std::move(right));
}

// Copies a short run into the shared append chunk.
Piece appendShort(QStringView units)
{
    static std::mutex mutex;
    static std::shared_ptr<Chunk> current;
    const qsizetype n = units.size();
    std::shared_ptr<Chunk> chunk;
    qsizetype at = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (;;) {
            // A chunk without enough room is simply let go: the pieces in it hold it by shared_ptr
            // and keep it alive.
            if (!current || current->capacity - current->fill.load() < n)
                current = std::make_shared<Chunk>(std::max(AppendChunkUnits, n));
            at = current->fill.load();
            // The claim can fail even under the lock, because insertBetween claims units of the
            // same chunk without taking the mutex. The loop then reads the fill mark again.
            if (at + n <= current->capacity && current->claimAfter(at, n))
                break;
        }
        chunk = current;
    }
    // The copy needs no lock: the units from at to at + n were claimed by this call alone.
    std::memcpy(chunk->data + at, units.utf16(), size_t(n) * sizeof(char16_t));
    return chunkPiece(chunk, chunk->data + at, n);
}

} // namespace

Chunk::Chunk(qsizetype units) : data(allocateUnits(units)), capacity(units) {}

Chunk::~Chunk()
{
    std::free(data);
}

// Must come before any piece points into the chunk, as realloc may move the units and pieces hold
// plain pointers to them. An empty chunk is not reallocated, since a size of zero may free the
// memory.
void Chunk::shrinkToFill()
{
    const qsizetype used = fill.load();
    if (used < capacity && used > 0) {
        // A chunk that cannot shrink keeps its memory; it still takes no more units.
        if (void *smaller = std::realloc(data, size_t(used) * sizeof(char16_t)))
            data = static_cast<char16_t *>(smaller);
    }
    capacity = used;
}

// Takes the n units after end, provided that the fill mark still stands exactly at end. The
// compare and exchange lets one caller win: with the mark at 10, of two claims of 3 units after 10
// one gets 10 to 12 and moves the mark to 13, and the other fails.
bool Chunk::claimAfter(qsizetype end, qsizetype n)
{
    if (end + n > capacity)
        return false;
    return fill.compare_exchange_strong(end, end + n);
}

// Whether b goes on exactly where a stops, so that one piece can stand for both. Chunk pieces are
// also held to MaxPieceUnits; pieces of a file need no such limit, as they must lie in the same
// page.
bool adjoins(const Piece &a, const Piece &b)
{
    if (a.chunk)
        return a.chunk == b.chunk && a.data + a.length == b.data &&
               a.length + b.length <= MaxPieceUnits;
    return a.source && a.source == b.source && a.page == b.page && a.offset + a.length == b.offset;
}

namespace {

constexpr bool isHigh(char16_t c)
{
    return (c & 0xFC00) == 0xD800;
}
constexpr bool isLow(char16_t c)
{
    return (c & 0xFC00) == 0xDC00;
}

// Counts a pair at its low half, so a pair that is cut by either end of the range is not counted;
// pairsOf adds those at the seams between pieces.
qsizetype pairsIn(const char16_t *data, qsizetype n)
{
    qsizetype pairs = 0;
    for (qsizetype i = 1; i < n; ++i)
        pairs += isLow(data[i]) && isHigh(data[i - 1]);
    return pairs;
}

// The two lowest bits hold the flags and the rest the count: 3 pairs with a low half at the start
// give 3 * 4 + 2 = 14. The result is never negative, which leaves negative values free to mean
// "not counted yet".
qint64 pack(const Pairs &p)
{
    return qint64(p.pairs) * 4 + (p.startsLow ? 2 : 0) + (p.endsHigh ? 1 : 0);
}

Pairs unpack(qint64 value)
{
    return {qsizetype(value / 4), (value & 2) != 0, (value & 1) != 0};
}

Pairs countPairs(const Piece &p)
{
    if (p.length <= 0)
        return {};
    if (!p.chunk && p.source) {
        // A file's bytes decode to BMP characters but for the four-byte UTF-8 sequences, and a
        // page never ends inside one: a whole page held in memory is counted in its bytes.
        if (p.source->encoding() == TextSource::Encoding::Windows1252)
            return {};
        const TextSource::Page &page = p.source->page(p.page);
        const char *bytes = p.source->bytesInMemory(p.page);
        if (bytes && p.offset == 0 && p.length == page.units) {
            qsizetype leads = 0;
            // Each byte from 0xF0 up leads a four-byte sequence, which decodes to one surrogate
            // pair. Pairs are whole within the page, so both flags are false.
            for (qint32 i = 0; i < page.bytes; ++i)
                leads += static_cast<unsigned char>(bytes[i]) >= 0xF0;
            return {leads, false, false};
        }
    }
    const Units u = unitsOf(p, false);
    return {pairsIn(u.data, p.length), isLow(u.data[0]), isHigh(u.data[p.length - 1])};
}

} // namespace

// Counts a node's own piece on first use and remembers the result in the node. Relaxed order is
// enough: the piece never changes, so threads that count at the same time store the same number,
// and no other data depends on seeing it.
Pairs piecePairsOf(const Node *node)
{
    if (!node)
        return {};
    const qint64 known = node->piecePairInfo.load(std::memory_order_relaxed);
    if (known >= 0)
        return unpack(known);
    const Pairs counted = countPairs(node->piece);
    node->piecePairInfo.store(pack(counted), std::memory_order_relaxed);
    return counted;
}

// The count for a whole subtree, also remembered in each node. Subtrees shared with an older tree
// keep their counts, so after an edit only the new nodes have to be worked out.
Pairs pairsOf(const Node *node)
{
    if (!node)
        return {};
    const qint64 known = node->pairInfo.load(std::memory_order_relaxed);
    if (known >= 0)
        return unpack(known);
    const Node *left = node->left.get();
    const Node *right = node->right.get();
    const Pairs l = pairsOf(left);
    const Pairs p = piecePairsOf(node);
    const Pairs r = pairsOf(right);
    Pairs all;
    // A pair whose halves lie in neighbouring pieces is in neither count, so each seam adds one
    // when a high half meets a low half: a left side ending in 0xD83D before a piece starting with
    // 0xDE00 makes one more pair.
    all.pairs = l.pairs + p.pairs + r.pairs + (left && l.endsHigh && p.startsLow) +
                (right && p.endsHigh && r.startsLow);
    // The edges of the subtree are those of its outermost pieces, so the node's own piece decides
    // only where there is no child on that side.
    all.startsLow = left ? l.startsLow : p.startsLow;
    all.endsHigh = right ? r.endsHigh : p.endsHigh;
    node->pairInfo.store(pack(all), std::memory_order_relaxed);
    return all;
}

// Pairs that lie wholly in the first n units; one whose low half is unit n is left out. Up to one
// unit can hold no pair, so that case returns before any page is decoded.
qsizetype pairsInPrefix(const Piece &p, qsizetype n)
{
    n = std::min(n, p.length);
    if (n <= 1)
        return 0;
    const Units u = unitsOf(p);
    return pairsIn(u.data, n);
}

} // namespace PieceTree

Text::Storage::Storage(PieceTree::Piece p, std::shared_ptr<const Storage> l,
                       std::shared_ptr<const Storage> r)
    : piece(std::move(p)), left(std::move(l)), right(std::move(r))
{
    using namespace PieceTree;
    // Only the direct children are read, so a node costs the same to make however large its
    // subtrees are.
    size = sizeOf(left) + piece.length + sizeOf(right);
    breaks = breaksOf(left) + piece.breaks + breaksOf(right);
    height = std::max(heightOf(left), heightOf(right)) + 1;
}

namespace PieceTree {

// Joins two trees of any heights around a piece; either may be null, which counts as height 0. Up
// to one level of difference a plain node is balanced enough; beyond that the work grows with the
// difference in height.
NodePtr join(NodePtr left, Piece p, NodePtr right)
{
    const int hl = heightOf(left);
    const int hr = heightOf(right);
    if (hl > hr + 1)
        return joinRight(left, std::move(p), std::move(right));
    if (hr > hl + 1)
        return joinLeft(std::move(left), std::move(p), right);
    return make(std::move(left), std::move(p), std::move(right));
}

// With no piece to put between the trees, the last one of left is taken out for it.
NodePtr join(NodePtr left, NodePtr right)
{
    if (!left)
        return right;
    if (!right)
        return left;
    auto [rest, last] = splitLast(left);
    const Piece &next = firstPiece(right.get());
    // Pieces that were cut apart grow back into one here: 100 units split at 40 and joined again
    // give one piece of 100, not 40 and 60, so that repeated splitting does not leave the tree
    // full of fragments.
    if (adjoins(last, next)) {
        auto [first, tail] = splitFirst(right);
        last.length += first.length;
        last.breaks += first.breaks;
        return join(std::move(rest), std::move(last), std::move(tail));
    }
    return join(std::move(rest), std::move(last), std::move(right));
}

// Gives the trees before and after a position; one outside the text gives an empty tree on one
// side. Only nodes on the way down are rebuilt. With 10 units on the left and a piece of 5,
// position 12 cuts the piece at 2, and position 17 goes on in the right subtree at 2.
std::pair<NodePtr, NodePtr> split(const NodePtr &tree, qsizetype position)
{
    if (!tree || position <= 0)
        return {nullptr, tree};
    if (position >= tree->size)
        return {tree, nullptr};
    const qsizetype leftSize = sizeOf(tree->left);
    const qsizetype pieceEnd = leftSize + tree->piece.length;
    if (position < leftSize) {
        auto [a, b] = split(tree->left, position);
        return {std::move(a), join(std::move(b), tree->piece, tree->right)};
    }
    // At either edge of a piece nothing is cut, so no piece of length zero comes about and no
    // breaks are counted.
    if (position == leftSize)
        return {tree->left, join(nullptr, tree->piece, tree->right)};
    if (position < pieceEnd) {
        auto [head, tail] = cut(tree->piece, position - leftSize);
        return {join(tree->left, std::move(head), nullptr),
                join(nullptr, std::move(tail), tree->right)};
    }
    if (position == pieceEnd)
        return {join(tree->left, tree->piece, nullptr), tree->right};
    auto [a, b] = split(tree->right, position - pieceEnd);
    return {join(tree->left, tree->piece, std::move(a)), std::move(b)};
}

// Takes the pieces in text order and moves them out, so the vector's elements are not to be used
// afterwards.
NodePtr build(std::vector<Piece> &pieces)
{
    return buildRange(pieces, 0, pieces.size());
}

void cutIntoPieces(const std::shared_ptr<Chunk> &chunk, const char16_t *data, qsizetype length,
                   std::vector<Piece> &out)
{
    while (length > 0) {
        qsizetype take = std::min(length, MaxPieceUnits);
        // A surrogate pair is not cut: the piece ends one unit earlier and the high half starts
        // the next one.
        if (take < length && QChar::isHighSurrogate(data[take - 1]))
            --take;
        out.push_back(chunkPiece(chunk, data, take));
        data += take;
        length -= take;
    }
}

// Where the piece's units are in memory. For a page of a file the result also holds the page, and
// data is good only as long as that pin is; for a chunk the pin is null and the piece's own chunk
// keeps the units alive.
Units unitsOf(const Piece &p, bool keep)
{
    if (p.chunk || !p.source)
        return Units{p.data, nullptr};
    TextSource::UnitsPtr page = p.source->units(p.page, keep);
    // The pointer is taken before page is moved into the result.
    const char16_t *data = page->data.get() + p.offset;
    return Units{data, std::move(page)};
}

qsizetype breaksIn(const Piece &p, const Units &u, qsizetype at, qsizetype length)
{
    if (!u.pin)
        return UnitScan::count(u.data + at, length, u'\n');
    // A page's breaks are listed: two binary searches.
    const std::vector<qint32> &breaks = u.pin->breaks;
    // The list counts from the page's start, hence p.offset: a piece at offset 100 asked for 10
    // units from 5 looks for breaks from 105 up to, not including, 115.
    const auto first = std::lower_bound(breaks.begin(), breaks.end(), qint32(p.offset + at));
    const auto last = std::lower_bound(first, breaks.end(), qint32(p.offset + at + length));
    return last - first;
}

// Where the piece's nth break is, from the piece's start. n counts from 1 and must not exceed
// p.breaks, as the list is read without a check. With breaks at 3, 10 and 20 in the page and a
// piece at offset 8, the second is 20 - 8 = 12.
qsizetype nthBreak(const Piece &p, const Units &u, qsizetype n)
{
    if (!u.pin)
        return UnitScan::findNth(u.data, p.length, u'\n', n);
    const std::vector<qint32> &breaks = u.pin->breaks;
    const auto first = std::lower_bound(breaks.begin(), breaks.end(), qint32(p.offset));
    return *(first + (n - 1)) - p.offset;
}

// The line breaks among the first `unit` units of a page held in memory, counted from its bytes
// on from the place kept nearest before it: a page cut many times over (replaying thousands of
// edits onto a large file does) is never decoded for it.
qsizetype breaksBefore(const TextSource &source, qsizetype page, const char *bytes, qsizetype unit)
{
    return PageCodec::placeOfUnit(bytes, source.page(page).bytes, source.encoding(),
                                  source.isFirstPage(page), source.placeBefore(page, unit), unit)
        .breaks;
}

// A part of a piece with its line breaks counted; at + length must not go past the piece's end.
// The whole piece keeps the count it has.
Piece subPiece(const Piece &p, qsizetype at, qsizetype length)
{
    Piece sub = p;
    sub.length = length;
    if (length == p.length) {
        return sub;
    }
    if (const char *bytes = p.chunk || !p.source ? nullptr : p.source->bytesInMemory(p.page)) {
        // Two counts from the page's start, one to each end of the part; their difference is the
        // breaks within it.
        const qsizetype before = breaksBefore(*p.source, p.page, bytes, p.offset + at);
        sub.breaks = breaksBefore(*p.source, p.page, bytes, p.offset + at + length) - before;
        sub.offset = p.offset + at;
        return sub;
    }
    // Count on the shorter side; the other follows from the piece's total.
    const Units units = unitsOf(p);
    // Of a piece of 100 units, a part of 80 from 10 is counted by its surroundings, 10 units on
    // each side, instead of its own 80.
    if (length <= p.length / 2)
        sub.breaks = breaksIn(p, units, at, length);
    else
        sub.breaks = p.breaks - breaksIn(p, units, 0, at) -
                     breaksIn(p, units, at + length, p.length - at - length);
    if (sub.chunk)
        sub.data = p.data + at;
    else
        sub.offset = p.offset + at;
    return sub;
}

// One piece for each page, in order. Lengths and breaks come from what the source already knows of
// its pages, so nothing is decoded to build the tree.
NodePtr fromSource(const std::shared_ptr<const TextSource> &source)
{
    std::vector<Piece> pieces;
    pieces.reserve(size_t(source->pageCount()));
    for (qsizetype i = 0; i < source->pageCount(); ++i) {
        const TextSource::Page &page = source->page(i);
        Piece p;
        p.length = page.units;
        p.breaks = page.breaks;
        p.source = source;
        p.page = i;
        pieces.push_back(std::move(p));
    }
    return build(pieces);
}

// Short text goes into the shared append chunk; longer text gets a chunk of its own, cut into
// pieces that all share it.
NodePtr fromUnits(QStringView units)
{
    if (units.isEmpty())
        return nullptr;
    if (units.size() <= MaxPieceUnits)
        return make(nullptr, appendShort(units), nullptr);
    auto chunk = std::make_shared<Chunk>(units.size());
    std::memcpy(chunk->data, units.utf16(), size_t(units.size()) * sizeof(char16_t));
    // The chunk is marked full, so claimAfter refuses to grow a piece in it.
    chunk->fill = units.size();
    std::vector<Piece> pieces;
    pieces.reserve(size_t(units.size() / MaxPieceUnits + 2));
    cutIntoPieces(chunk, chunk->data, units.size(), pieces);
    return build(pieces);
}

// Puts text between two trees by one of three ways: long text becomes a tree of its own, text that
// follows the last piece of left directly in its chunk extends that piece, and the rest is copied
// to the append chunk as a new piece.
NodePtr insertBetween(NodePtr left, QStringView inserted, NodePtr right)
{
    const qsizetype n = inserted.size();
    if (n == 0)
        return join(std::move(left), std::move(right));
    if (n > MaxPieceUnits)
        return join(join(std::move(left), fromUnits(inserted)), std::move(right));
    if (left) {
        // Typing: the previous insertion ends at the chunk's fill mark, so the units after it
        // are nobody's yet and the piece can simply grow over them.
        const Piece &last = lastPiece(left.get());
        Chunk *chunk = last.chunk.get();
        const qsizetype end = chunk ? (last.data - chunk->data) + last.length : 0;
        // The claim comes last because it moves the fill mark: it must not happen for a piece that
        // would grow too long. When another version of the text has already grown from the same
        // place, it fails and the text is copied instead.
        if (chunk && last.length + n <= MaxPieceUnits && chunk->claimAfter(end, n)) {
            std::memcpy(chunk->data + end, inserted.utf16(), size_t(n) * sizeof(char16_t));
            // The grown piece is a copy; trees that hold the old one keep its shorter length and
            // never look at the new units.
            auto [rest, grown] = splitLast(left);
            grown.length += n;
            grown.breaks += UnitScan::count(inserted.utf16(), n, u'\n');
            return join(std::move(rest), std::move(grown), std::move(right));
        }
    }
    return join(std::move(left), appendShort(inserted), std::move(right));
}

void Cursor::push(const Node *node)
{
    m_stack[m_depth++] = node;
}

// Finds the piece that holds a position; outside the text the cursor is left at its end. The
// pinned page is kept, so seeking again within it needs no new request.
void Cursor::seek(const Node *root, qsizetype position)
{
    m_depth = 0;
    m_current = nullptr;
    m_offset = 0;
    m_pages = 0;
    if (!root || position < 0 || position >= root->size)
        return;
    const Node *node = root;
    for (;;) {
        const qsizetype leftSize = sizeOf(node->left);
        if (position < leftSize) {
            // Only nodes left by their left side are stacked, as they are still to come; those
            // passed to the right are already behind the position.
            push(node);
            node = node->left.get();
        } else if (position < leftSize + node->piece.length) {
            m_current = node;
            m_offset = position - leftSize;
            return;
        } else {
            position -= leftSize + node->piece.length;
            node = node->right.get();
        }
    }
}

// Gives the rest of the current piece and moves on; an empty view means the end. A view into a
// file's page lasts only while m_pin holds that page, so it must be used before a later call takes
// another page.
QStringView Cursor::take()
{
    if (!m_current)
        return {};
    const Piece &p = m_current->piece;
    const char16_t *data = p.data;
    if (!p.chunk && p.source) {
        // Neighbouring pieces of the same page, as edits leave them, share one request.
        if (!m_pin || m_pinSource != p.source.get() || m_pinPage != p.page) {
            // The first pages of a walk go through the cache: a view reads a few; past them it
            // is a long scan.
            constexpr int kCachedPages = 2;
            const bool keep = m_pages++ < kCachedPages;
            m_pin = p.source->units(p.page, keep);
            m_pinSource = p.source.get();
            m_pinPage = p.page;
        }
        data = m_pin->data.get() + p.offset;
    }
    // Made before advance, which resets m_offset.
    const QStringView span(data + m_offset, p.length - m_offset);
    advance();
    return span;
}

// Only the first piece after a seek can be a part, since advance sets the offset to 0; the others
// are passed on whole, with no breaks to count.
bool Cursor::takePiece(Piece *piece)
{
    if (!m_current)
        return false;
    const Piece &p = m_current->piece;
    *piece = m_offset == 0 ? p : subPiece(p, m_offset, p.length - m_offset);
    advance();
    return true;
}

// Like takePiece, but cuts and counts nothing: the caller gets the whole piece and where to start
// in it. The pointer leads into the tree and is good only while the tree lives.
bool Cursor::takeRaw(const Piece **piece, qsizetype *offset)
{
    if (!m_current)
        return false;
    *piece = &m_current->piece;
    *offset = m_offset;
    advance();
    return true;
}

// The next node in text order is the leftmost one of the right subtree or, without one, the
// nearest stacked ancestor; with an empty stack the walk is over. Needs a current node.
void Cursor::advance()
{
    m_offset = 0;
    const Node *node = m_current->right.get();
    if (node) {
        while (node->left) {
            push(node);
            node = node->left.get();
        }
        m_current = node;
    } else {
        m_current = m_depth > 0 ? m_stack[--m_depth] : nullptr;
    }
}

} // namespace PieceTree
