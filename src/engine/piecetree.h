#pragma once

#include "engine/text.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// The storage behind Text: pieces of immutable UTF-16 chunks, kept in order in a persistent
// AVL tree whose nodes cache their subtree's length and line-break count. Nodes are never
// changed once made; an edit builds the few nodes on its paths and shares all the others.
namespace PieceTree {

// No piece is longer, so any lookup inside one piece scans a bounded run.
inline constexpr qsizetype MaxPieceUnits = 4096;

// A block of units. Units below `fill` are covered by pieces and never written again; the
// units above it belong to nobody until someone claims them by moving `fill` (atomically, so
// values edited on different threads never claim the same units).
struct Chunk {
    explicit Chunk(qsizetype capacity); // throws std::bad_alloc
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
    const char16_t *data = nullptr;
    qsizetype length = 0;
    qsizetype breaks = 0;
};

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
// A copy of the units as a tree of its own.
NodePtr fromUnits(QStringView units);
// left, the inserted units, right. A short insertion right after one that left ends with
// extends that piece in place.
NodePtr insertBetween(NodePtr left, QStringView inserted, NodePtr right);

// Walks the pieces in order from a position. Holds plain pointers: the tree must outlive it.
class Cursor {
public:
    // At the piece holding position; at the end when position is outside [0, size).
    void seek(const Node *root, qsizetype position);
    // The rest of the current piece from the position, then moves to the next; empty at the end.
    QStringView take();

private:
    void push(const Node *node);

    // Above any AVL tree a 64-bit length can hold.
    static constexpr int MaxDepth = 96;
    const Node *m_stack[MaxDepth];
    int m_depth = 0;
    const Node *m_current = nullptr;
    qsizetype m_offset = 0;
};

} // namespace PieceTree
