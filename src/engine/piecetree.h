// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "engine/textsource.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// The storage behind Text: pieces kept in order in a persistent AVL tree whose nodes cache their
// subtree's length and line-break count. A piece is either a run of an immutable UTF-16 chunk
// (text added by editing) or a run of one page of a TextSource (the text a file was read as).
// Nodes are never changed once made; an edit builds the few nodes on its paths and shares all
// the others.
namespace PieceTree {

// No piece of a chunk is longer, nor any piece of a page longer than its page, so any lookup
// inside one piece scans a bounded run.
inline constexpr qsizetype MaxPieceUnits = 4096;

// A block of units. Units below `fill` are covered by pieces and never written again; the
// units above it belong to nobody until someone claims them by moving `fill` (atomically, so
// values edited on different threads never claim the same units).
struct Chunk {
    explicit Chunk(qsizetype units); // throws std::bad_alloc
    ~Chunk();
    Chunk(const Chunk &) = delete;
    Chunk &operator=(const Chunk &) = delete;

    // Gives back the room above fill; only while no piece may point into the chunk.
    void shrinkToFill();
    // Claims n units right after `end` if that is where the fill mark stands.
    bool claimAfter(qsizetype end, qsizetype n);

    char16_t *data = nullptr;
    qsizetype capacity = 0;
    std::atomic<qsizetype> fill{0};
};

struct Piece {
    std::shared_ptr<Chunk> chunk;
    const char16_t *data = nullptr; // into chunk
    qsizetype length = 0;
    qsizetype breaks = 0;
    // A piece of a page instead: its units from offset on.
    std::shared_ptr<const TextSource> source;
    qsizetype page = 0;
    qsizetype offset = 0;
};

// A piece's units, with what keeps them in memory while they are read.
struct Units {
    const char16_t *data = nullptr;
    TextSource::UnitsPtr pin;
};
// keep: whether a page decoded for it stays in its source's cache.
Units unitsOf(const Piece &p, bool keep = true);
// The breaks among the units [at, at + length) of p, whose units are u.
qsizetype breaksIn(const Piece &p, const Units &u, qsizetype at, qsizetype length);
// Where in p the nth of its breaks lies (1 <= n <= p.breaks).
qsizetype nthBreak(const Piece &p, const Units &u, qsizetype n);
// Whether b continues a right where a ends, in the same storage, so that the two can be one.
bool adjoins(const Piece &a, const Piece &b);

} // namespace PieceTree

struct Text::Storage {
    Storage(PieceTree::Piece piece, std::shared_ptr<const Storage> left,
            std::shared_ptr<const Storage> right);

    PieceTree::Piece piece;
    std::shared_ptr<const Storage> left;
    std::shared_ptr<const Storage> right;
    qsizetype size = 0;
    qsizetype breaks = 0;
    int height = 1;
    // The surrogate pairs of the subtree and of the node's piece, worked out the first time
    // characters are counted (PieceTree::pairsOf), -1 until then.
    mutable std::atomic<qint64> pairInfo{-1};
    mutable std::atomic<qint64> piecePairInfo{-1};
};

namespace PieceTree {

using Node = Text::Storage;
using NodePtr = std::shared_ptr<const Node>;

inline qsizetype sizeOf(const NodePtr &node)
{
    return node ? node->size : 0;
}
inline qsizetype breaksOf(const NodePtr &node)
{
    return node ? node->breaks : 0;
}

// Every piece of left, then p, then every piece of right.
NodePtr join(NodePtr left, Piece p, NodePtr right);
// left then right; the two pieces that meet are merged when they lie side by side in a chunk.
NodePtr join(NodePtr left, NodePtr right);
// The first `position` units, and the rest.
std::pair<NodePtr, NodePtr> split(const NodePtr &tree, qsizetype position);
// A balanced tree over the pieces, in O(pieces).
NodePtr build(std::vector<Piece> &pieces);
// Cuts [data, data + length) of a chunk into pieces, never ending one between the halves of a
// surrogate pair when it can help it.
void cutIntoPieces(const std::shared_ptr<Chunk> &chunk, const char16_t *data, qsizetype length,
                   std::vector<Piece> &out);
// A piece per page of the source.
NodePtr fromSource(const std::shared_ptr<const TextSource> &source);
// The units [at, at + length) of p as a piece of its own (0 <= at, at + length <= p.length).
Piece subPiece(const Piece &p, qsizetype at, qsizetype length);
// A copy of the units as a tree of its own.
NodePtr fromUnits(QStringView units);
// left, the inserted units, right. A short insertion right after one that left ends with
// extends that piece in place.
NodePtr insertBetween(NodePtr left, QStringView inserted, NodePtr right);

// The surrogate pairs of a stretch, for counting characters (code points) rather than units:
// a character starts at every unit but the low half of a pair. Whether the stretch starts with
// a low half and ends with a high one tells whether a pair spans the join with its neighbours.
struct Pairs {
    qsizetype pairs = 0;
    bool startsLow = false;
    bool endsHigh = false;
};
// A subtree's, and a node's own piece's; each worked out once and kept in the node.
Pairs pairsOf(const Node *node);
Pairs piecePairsOf(const Node *node);
// The pairs wholly within the first n units of a piece.
qsizetype pairsInPrefix(const Piece &p, qsizetype n);

// Walks the pieces in order from a position. Holds plain pointers: the tree must outlive it.
// A span it hands out stays valid until the next take(). A walk over more than a few pages of a
// source reads them past the source's cache, so that a search or a save through a large file
// does not push out the pages on screen.
class Cursor {
public:
    // At the piece holding position; at the end when position is outside [0, size).
    void seek(const Node *root, qsizetype position);
    // The rest of the current piece from the position, then moves to the next; empty at the end.
    QStringView take();
    // As take, but hands out the piece itself, from the position on (a subpiece); false at the
    // end.
    bool takePiece(Piece *piece);
    // The current piece and the offset into it where the position lies, then moves to the next;
    // false at the end. The piece is the tree's own.
    bool takeRaw(const Piece **piece, qsizetype *offset);

private:
    void push(const Node *node);
    void advance();

    // Above any AVL tree a 64-bit length can hold.
    static constexpr int MaxDepth = 96;
    const Node *m_stack[MaxDepth];
    int m_depth = 0;
    const Node *m_current = nullptr;
    qsizetype m_offset = 0;
    TextSource::UnitsPtr m_pin; // the page the last span came from
    const TextSource *m_pinSource = nullptr;
    qsizetype m_pinPage = 0;
    int m_pages = 0; // pages taken so far
};

} // namespace PieceTree
