// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text.h"

#include "engine/piecetree.h"
#include "engine/unitscan.h"
#include "tasks/orderedwork.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_set>

using PieceTree::Chunk;
using PieceTree::Cursor;
using PieceTree::Node;
using PieceTree::NodePtr;
using PieceTree::Piece;

namespace {

// Builder chunks: large enough that a huge file needs few of them, small enough that the last
// one's spare room costs little. A builder's first chunk is small and each next one twice the
// last, so that many builders of little text (one per stretch of a text built side by side)
// do not each claim megabytes.
constexpr qsizetype BuilderChunkUnits = qsizetype(1) << 20;
// In units: sizes double from 4096 and reach BuilderChunkUnits, the limit for ordinary chunks,
// after eight doublings.
constexpr qsizetype FirstBuilderChunkUnits = qsizetype(4) << 10;

qsizetype clampTo(qsizetype value, qsizetype low, qsizetype high)
{
    return std::clamp(value, low, high);
}

// The position just after the nth break (1 <= n <= the tree's breaks).
qsizetype afterBreak(const Node *node, qsizetype n)
{
    // The units before the subtree in hand, while n is counted from that subtree's first break.
    // Going left changes neither; going right has to move both past the left subtree and the
    // node's piece.
    qsizetype position = 0;
    for (;;) {
        const qsizetype leftBreaks = PieceTree::breaksOf(node->left);
        if (n <= leftBreaks) {
            node = node->left.get();
            continue;
        }
        // Now n counts within the piece: with 3 breaks on the left, the 4th break of the subtree
        // is the piece's first.
        n -= leftBreaks;
        const qsizetype leftSize = PieceTree::sizeOf(node->left);
        const Piece &p = node->piece;
        if (n <= p.breaks)
            return position + leftSize + PieceTree::nthBreak(p, PieceTree::unitsOf(p), n) + 1;
        n -= p.breaks;
        position += leftSize + p.length;
        node = node->right.get();
    }
}

// Counts the breaks in [0, position) on one path down the tree, adding the cached counts of
// whatever lies wholly before it. A null tree gives 0.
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
            // At either edge of a piece the cached count is the answer, and its units need not be
            // fetched, which for a page may mean decoding it.
            if (into == 0 || into == p.length)
                return count + PieceTree::breaksOf(node->left) + (into == 0 ? 0 : p.breaks);
            const PieceTree::Units units = PieceTree::unitsOf(p);
            // The shorter side is scanned: 3500 units into a piece of 4000, the breaks of the last
            // 500 are counted and taken from the piece's total.
            const qsizetype inPiece =
                into <= p.length / 2
                    ? PieceTree::breaksIn(p, units, 0, into)
                    : p.breaks - PieceTree::breaksIn(p, units, into, p.length - into);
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
    // The cursor came by value, so reading ahead here leaves the caller's own walk where it was.
    while (!rest.isEmpty()) {
        const QStringView span = cursor.take();
        // An empty span means the text ended with some of the pattern still unmatched.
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

// A null storage is the empty text; every function below has to cope with it.
Text::Text() = default;
Text::Text(QStringView text) : m_storage(PieceTree::fromUnits(text)) {}

Text Text::fromSource(const std::shared_ptr<const TextSource> &source)
{
    return Text(PieceTree::fromSource(source));
}
Text::Text(std::shared_ptr<const Storage> storage) : m_storage(std::move(storage)) {}
Text::~Text() = default;
Text::Text(const Text &) = default;
Text::Text(Text &&other) noexcept = default;
Text &Text::operator=(const Text &) = default;
// Swaps rather than clears: the moved-from text is left holding this one's former tree, which
// lives until that text is destroyed or assigned.
Text &Text::operator=(Text &&other) noexcept
{
    m_storage.swap(other.m_storage);
    return *this;
}

qsizetype Text::size() const
{
    return PieceTree::sizeOf(m_storage);
}

// A position outside the text gives 0. Inside it the descent needs no null check, as the cached
// sizes lead to a piece that holds the position.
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
            // The temporary from unitsOf() lives to the end of the statement, so a page stays in
            // memory until its unit has been copied.
            return PieceTree::unitsOf(node->piece).data[position - leftSize];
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
    // Left uninitialised because the clamped count is exactly what the spans below write.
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

// A text without breaks, even an empty one, has one line.
qsizetype Text::lineCount() const
{
    return PieceTree::breaksOf(m_storage) + 1;
}

qsizetype Text::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    // Line n starts after the nth break, so the last line has the number of breaks as its number;
    // anything beyond starts at the end of the text.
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

qsizetype Text::characterCount() const
{
    // A pair is two units but one character, while a lone surrogate counts as a character of its
    // own.
    return size() - PieceTree::pairsOf(m_storage.get()).pairs;
}

// Subtracts the pairs wholly before the position from its units, with pairs that span two pieces
// added where the pieces meet. For a letter followed by a pair, positions 2 and 3 both give 2:
// between the halves, the high one already counts as a character.
qsizetype Text::charactersBefore(qsizetype position) const
{
    qsizetype rest = clampTo(position, 0, size());
    const qsizetype whole = rest;
    // Pairs wholly before the position; highBefore: the unit just before the node's stretch is
    // the high half of a pair.
    qsizetype pairs = 0;
    bool highBefore = false;
    for (const Node *node = m_storage.get(); node && rest > 0;) {
        const Node *left = node->left.get();
        const qsizetype leftSize = PieceTree::sizeOf(node->left);
        // The left subtree begins where this stretch begins, so highBefore still holds for it.
        if (rest <= leftSize) {
            node = left;
            continue;
        }
        // Like highBefore, but for the node's piece: with a left subtree, the unit before the
        // piece is that subtree's last.
        bool before = highBefore;
        if (left) {
            const PieceTree::Pairs l = PieceTree::pairsOf(left);
            pairs += l.pairs + (highBefore && l.startsLow);
            before = l.endsHigh;
        }
        rest -= leftSize;
        const PieceTree::Pairs p = PieceTree::piecePairsOf(node);
        if (rest < node->piece.length) {
            // At least one unit of the piece is wanted here, so a low half at its start is within
            // reach and completes the pair begun before it.
            pairs += (before && p.startsLow) + PieceTree::pairsInPrefix(node->piece, rest);
            break;
        }
        pairs += p.pairs + (before && p.startsLow);
        highBefore = p.endsHigh;
        rest -= node->piece.length;
        node = node->right.get();
    }
    return whole - pairs;
}

// Goes the other way from charactersBefore(): descends by character counts instead of unit counts
// and scans the units of one piece at most. The total number of characters, or more, gives size().
qsizetype Text::positionOfCharacter(qsizetype character) const
{
    qsizetype wanted = clampTo(character, 0, characterCount());
    qsizetype base = 0;
    bool highBefore = false;
    for (const Node *node = m_storage.get(); node;) {
        const Node *left = node->left.get();
        bool before = highBefore;
        qsizetype leftCharacters = 0;
        if (left) {
            const PieceTree::Pairs l = PieceTree::pairsOf(left);
            // A low half at the very start belongs to the character begun before this subtree, so
            // the subtree has one character fewer.
            leftCharacters = left->size - l.pairs - (highBefore && l.startsLow);
            if (wanted < leftCharacters) {
                node = left;
                continue;
            }
            before = l.endsHigh;
        }
        wanted -= leftCharacters;
        base += PieceTree::sizeOf(node->left);
        const PieceTree::Piece &piece = node->piece;
        const PieceTree::Pairs p = PieceTree::piecePairsOf(node);
        const qsizetype pieceCharacters = piece.length - p.pairs - (before && p.startsLow);
        if (wanted < pieceCharacters) {
            const PieceTree::Units u = PieceTree::unitsOf(piece);
            for (qsizetype i = 0; i < piece.length; ++i) {
                // The first unit's predecessor lies in another piece, so what is known of it comes
                // from the descent.
                const bool previousHigh = i == 0 ? before : QChar::isHighSurrogate(u.data[i - 1]);
                if (QChar::isLowSurrogate(u.data[i]) && previousHigh)
                    continue;
                // Checked only at units that start a character, so the position returned is never
                // the low half of a pair.
                if (wanted == 0)
                    return base + i;
                --wanted;
            }
            return base + piece.length;
        }
        wanted -= pieceCharacters;
        base += piece.length;
        highBefore = p.endsHigh;
        node = node->right.get();
    }
    return size();
}

Text Text::replaced(qsizetype position, qsizetype removed, QStringView inserted) const
{
    const qsizetype start = clampTo(position, 0, size());
    const qsizetype count = clampTo(removed, 0, size() - start);
    // A change of nothing shares the tree as it is.
    if (count == 0 && inserted.isEmpty())
        return *this;
    auto [left, rest] = PieceTree::split(m_storage, start);
    // Only what follows the removed units is kept. This text's own tree is not altered, since
    // splitting builds new nodes and shares the rest.
    NodePtr right = PieceTree::split(rest, count).second;
    return Text(PieceTree::insertBetween(std::move(left), inserted, std::move(right)));
}

Text Text::slice(qsizetype position, qsizetype length) const
{
    const qsizetype start = clampTo(position, 0, size());
    const qsizetype count = clampTo(length, 0, size() - start);
    // All of the text was asked for, so its tree can be shared without splitting.
    if (count == size())
        return *this;
    NodePtr rest = PieceTree::split(m_storage, start).second;
    return Text(PieceTree::split(rest, count).first);
}

Text Text::concatenated(const std::vector<Text> &parts)
{
    // Starts as the empty tree. The parts' pieces are taken over rather than their units copied,
    // and the parts keep their own trees.
    NodePtr all;
    for (const Text &part : parts)
        all = PieceTree::join(std::move(all), part.m_storage);
    return Text(std::move(all));
}

// Visits the range in order, span by span, the last one cut to fit. A span is good only during its
// visit, because the next take() may release the page it came from.
void Text::forEachSpan(qsizetype position, qsizetype length,
                       const std::function<bool(QStringView)> &visit) const
{
    const qsizetype start = clampTo(position, 0, size());
    qsizetype left = clampTo(length, 0, size() - start);
    Cursor cursor;
    cursor.seek(m_storage.get(), start);
    // The range was clamped to the text, so while units are left the cursor has a span to give.
    while (left > 0) {
        const QStringView span = cursor.take();
        const qsizetype n = std::min(span.size(), left);
        left -= n;
        if (!visit(span.first(n)))
            return;
    }
}

// Walks like forEachSpan(), but a run of a page is described by its source, page and offset, so
// the visitor can deal with the page itself; other runs come as units.
void Text::forEachRun(qsizetype position, qsizetype length,
                      const std::function<bool(const Run &)> &visit) const
{
    const qsizetype start = clampTo(position, 0, size());
    qsizetype left = clampTo(length, 0, size() - start);
    Cursor cursor;
    cursor.seek(m_storage.get(), start);
    Piece p;
    while (left > 0 && cursor.takePiece(&p)) {
        if (p.length > left)
            p = PieceTree::subPiece(p, 0, left);
        Run run;
        run.length = p.length;
        left -= run.length;
        if (p.source && !p.chunk) {
            // A plain pointer: the source is kept alive by this text's tree, not by the run.
            run.source = p.source.get();
            run.page = p.page;
            run.offset = p.offset;
        } else {
            run.units = QStringView(p.data, run.length);
        }
        if (!visit(run))
            return;
    }
}

std::vector<std::shared_ptr<const TextSource>> Text::sources() const
{
    std::vector<std::shared_ptr<const TextSource>> found;
    std::vector<const Node *> pending;
    if (m_storage)
        pending.push_back(m_storage.get());
    // Visits nodes with a stack of its own instead of recursion, so the sources come in the order
    // of this walk, not of the text. Each is listed once, however many pieces it has.
    while (!pending.empty()) {
        const Node *node = pending.back();
        pending.pop_back();
        const auto &source = node->piece.source;
        if (source && std::find(found.begin(), found.end(), source) == found.end())
            found.push_back(source);
        if (node->left)
            pending.push_back(node->left.get());
        if (node->right)
            pending.push_back(node->right.get());
    }
    return found;
}

bool Text::hasMixedBreaks() const
{
    const auto all = sources();
    return std::any_of(all.begin(), all.end(),
                       [](const std::shared_ptr<const TextSource> &s) { return s->mixedBreaks(); });
}

namespace {

// The first occurrence of pattern starting in [from, lastStart], or -1.
qsizetype firstMatch(const Node *root, QStringView pattern, qsizetype from, qsizetype lastStart)
{
    // Each span is searched twice: first for a match wholly inside it, then for one that starts in
    // its last units and runs on. Matches inside start earlier than those running on, so the first
    // hit is the first in the text.
    const qsizetype m = pattern.size();
    const char16_t *needle = pattern.utf16();
    Cursor cursor;
    cursor.seek(root, from);
    qsizetype spanStart = from;
    for (QStringView span = cursor.take(); !span.isEmpty() && spanStart <= lastStart;
         spanStart += span.size(), span = cursor.take()) {
        const char16_t *data = span.utf16();
        // Only starts up to lastStart count.
        const qsizetype length = std::min(span.size(), lastStart - spanStart + m);
        // The length covers just the matches that may still count: with lastStart 10, a span at 8
        // and a pattern of 3, five units hold every match starting at 8, 9 or 10.
        const qsizetype inside = UnitScan::find(data, length, needle, m);
        if (inside >= 0)
            return spanStart + inside;
        // In a span cut short, every start up to lastStart has room for its whole match, so the
        // search above has already ruled them all out.
        if (length < span.size())
            return -1;
        // Starts whose match would run on into the following spans.
        const qsizetype lastHere = std::min(length - 1, lastStart - spanStart);
        // With a pattern of 3 and a span of 100 units, only starts 98 and 99 are left to try; the
        // max covers spans shorter than the pattern.
        for (qsizetype i = std::max<qsizetype>(0, length - m + 1); i <= lastHere; ++i) {
            // Jumps to the next place where the pattern's first unit stands instead of comparing
            // at each start.
            const qsizetype next = UnitScan::find(data + i, length - i, needle[0]);
            if (next < 0)
                break;
            i += next;
            if (i > lastHere)
                break;
            const qsizetype here = length - i;
            // The span's tail is compared first. The cursor already stands at the next span, and a
            // copy of it reads the rest of the pattern from there.
            if (std::memcmp(data + i, needle, size_t(here) * sizeof(char16_t)) == 0 &&
                continuesWith(cursor, pattern.sliced(here)))
                return spanStart + i;
        }
    }
    return -1;
}

// A search through more than a few of these is split into stretches searched on the worker
// pool, the first match in text order winning.
std::atomic<qsizetype> g_searchStretch{qsizetype(4) << 20};

} // namespace

void Text::setSearchStretch(qsizetype units)
{
    // At least 1, because indexOf() divides by it. The setting is shared by all texts; a search
    // reads it once and keeps to that value.
    g_searchStretch = std::max<qsizetype>(units, 1);
}

qsizetype Text::indexOf(QStringView pattern, qsizetype from, const std::stop_token &stop) const
{
    const qsizetype m = pattern.size();
    from = std::max<qsizetype>(from, 0);
    // The second test also covers a pattern longer than the text, as size() - m is then negative.
    // An empty pattern is never found.
    if (m == 0 || from > size() - m)
        return -1;
    const qsizetype lastStart = size() - m;
    const qsizetype stretch = g_searchStretch.load();
    const Node *root = m_storage.get();
    // The first stretch alone: most searches (Find Next, each match of a Replace) end in it,
    // and the pool's start and stop would cost them more than the search itself.
    const qsizetype firstEnd = std::min(lastStart, from + stretch - 1);
    const qsizetype near = firstMatch(root, pattern, from, firstEnd);
    if (near >= 0 || firstEnd == lastStart)
        return near;
    from = firstEnd + 1;
    // Stretches divide the starting positions, not the units: a match may run past the end of its
    // stretch, so none is lost between two. From 10 to a last start of 25 in stretches of 10 gives
    // two, 10 to 19 and 20 to 25.
    const qsizetype stretches = (lastStart - from) / stretch + 1;
    const auto search = [=](qsizetype k) -> qsizetype {
        // The token is looked at between stretches only; a stretch once begun is searched to its
        // end or its first match.
        if (stop.stop_requested())
            return -1;
        const qsizetype start = from + k * stretch;
        return firstMatch(root, pattern, start, std::min(lastStart, start + stretch - 1));
    };
    if (stretches < 2 || TaskPool::threads() < 2) {
        for (qsizetype k = 0; k < stretches && !stop.stop_requested(); ++k) {
            if (const qsizetype found = search(k); found >= 0)
                return found;
        }
        return -1;
    }
    // The value is kept alive by this call; the pattern too.
    OrderedWork<qsizetype> work(stretches, search);
    // A stretch without a match yields -1 and the next result is awaited. A stopped search also
    // ends with -1, so a caller that needs to tell the two apart has to ask the token.
    for (qsizetype found = -1; work.next(found) && !stop.stop_requested();) {
        if (found >= 0)
            return found;
    }
    return -1;
}

bool Text::contentEquals(const Text &other) const
{
    // Copies of a text share one tree, so they are equal without reading a unit.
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
        // The two texts may be cut into pieces differently, so each step compares as much as both
        // spans have: spans of 5 and 3 compare 3 and leave 2 of the first.
        const qsizetype n = std::min(a.size(), b.size());
        // Spans at the same address are shared storage and need no comparing, which makes an
        // edited text quick to compare with the one it came from.
        if (a.utf16() != b.utf16() &&
            std::memcmp(a.utf16(), b.utf16(), size_t(n) * sizeof(char16_t)) != 0)
            return false;
        a = a.sliced(n);
        b = b.sliced(n);
        // A span is replaced only when used up, because take() may end the life of the one before.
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
        // Stops at the first difference. The sizes were equal, so cutting the view by each span
        // never runs past its end.
        return same;
    });
    return same;
}

// Units are written into the builder's own chunks in place until finish(): no text shares a
// piece of them before that, so the builder may still shrink, drop or refill them. Stretches of
// other texts are taken over as their pieces.
struct Text::Builder::State {
    std::vector<Piece> pieces; // in order, each starting at the matching entry of starts
    std::vector<qsizetype> starts;
    std::vector<std::shared_ptr<Chunk>> chunks; // the builder's own
    qsizetype sealed = 0;                       // units of the last chunk already in pieces
    // The units in pieces plus the unsealed ones at the end of the last chunk; at() relies on this
    // sum.
    qsizetype size = 0;
    // What the last reserve() promised. Every other change sets it to 0, so that commit() cannot
    // claim units at a place that has moved.
    qsizetype reserved = 0;

    Chunk *current() { return chunks.empty() ? nullptr : chunks.back().get(); }
    qsizetype room()
    {
        Chunk *c = current();
        return c ? c->capacity - c->fill.load() : 0;
    }
    qsizetype unsealed()
    {
        Chunk *c = current();
        return c ? c->fill.load() - sealed : 0;
    }

    void push(Piece p)
    {
        // A piece that carries on the last one in the same storage lengthens it, and its entry in
        // starts stays right because the beginning has not moved.
        if (!pieces.empty() && PieceTree::adjoins(pieces.back(), p)) {
            pieces.back().length += p.length;
            pieces.back().breaks += p.breaks;
            return;
        }
        starts.push_back(pieces.empty() ? 0 : starts.back() + pieces.back().length);
        pieces.push_back(std::move(p));
    }

    // Turns what the last chunk holds beyond the pieces into pieces.
    void seal()
    {
        Chunk *c = current();
        if (!c || c->fill.load() == sealed)
            return;
        std::vector<Piece> cut;
        PieceTree::cutIntoPieces(chunks.back(), c->data + sealed, c->fill.load() - sealed, cut);
        for (Piece &p : cut)
            push(std::move(p));
        sealed = c->fill.load();
    }

    void startChunk(qsizetype atLeast)
    {
        // Room in the list and the chunk itself are obtained before anything changes, so running
        // out of memory in either leaves the builder's text as it was.
        chunks.reserve(chunks.size() + 1);
        const qsizetype next = chunks.empty()
                                   ? FirstBuilderChunkUnits
                                   : std::min(2 * chunks.back()->capacity, BuilderChunkUnits);
        auto chunk = std::make_shared<Chunk>(std::max(next, atLeast));
        // The old chunk has to be sealed while it is still the last, since sealed counts units of
        // the last chunk only.
        seal();
        // A chunk with nothing in it, chopped empty or too small for a reserve(), has no piece
        // pointing into it and is let go.
        if (!chunks.empty() && chunks.back()->fill.load() == 0)
            chunks.pop_back();
        chunks.push_back(std::move(chunk));
        sealed = 0;
    }

    // Drops n units from the pieces' end.
    void chopPieces(qsizetype n)
    {
        // Expects no unsealed units to be left when there is something to drop: moving fill back
        // to sealed would lose them. chop() takes those first.
        while (n > 0 && !pieces.empty()) {
            Piece &last = pieces.back();
            const qsizetype take = std::min(n, last.length);
            Chunk *c = current();
            // Units at the end of the builder's own chunk may be written again.
            if (c && last.chunk.get() == c && last.data + last.length == c->data + sealed) {
                sealed -= take;
                c->fill = sealed;
            }
            if (take == last.length) {
                pieces.pop_back();
                starts.pop_back();
            } else {
                last = PieceTree::subPiece(last, 0, last.length - take);
            }
            n -= take;
        }
    }
};

Text::Builder::Builder() : m_state(std::make_unique<State>()) {}
Text::Builder::~Builder() = default;

// Copies units in behind the fill mark and makes no piece yet, so that many small appends become
// one stretch when seal() cuts it. Text longer than the room goes on in a new chunk.
void Text::Builder::append(QStringView text)
{
    State &s = *m_state;
    s.reserved = 0;
    while (!text.isEmpty()) {
        if (s.room() == 0)
            s.startChunk(0);
        Chunk &chunk = *s.current();
        const qsizetype n = std::min(s.room(), text.size());
        const qsizetype fill = chunk.fill.load();
        std::memcpy(chunk.data + fill, text.utf16(), size_t(n) * sizeof(char16_t));
        // Load and store need not be one atomic step: until finish() no other text can claim room
        // in this chunk.
        chunk.fill = fill + n;
        s.size += n;
        text = text.sliced(n);
    }
}

void Text::Builder::append(char16_t c)
{
    append(QStringView(&c, 1));
}

void Text::Builder::append(const Text &text, qsizetype position, qsizetype length)
{
    append(text, position, length, ShareUnits);
}

void Text::Builder::appendShared(const Text &text, qsizetype position, qsizetype length)
{
    // A limit of 0 means no run is short enough to be copied, so every piece is shared.
    append(text, position, length, 0);
}

// Takes over each run of the range as a piece, or copies its units when it is shorter than
// copyBelow, so that small runs merge with what surrounds them instead of each becoming a piece.
void Text::Builder::append(const Text &text, qsizetype position, qsizetype length,
                           qsizetype copyBelow)
{
    State &s = *m_state;
    s.reserved = 0;
    const qsizetype start = clampTo(position, 0, text.size());
    qsizetype left = clampTo(length, 0, text.size() - start);
    Cursor cursor;
    cursor.seek(text.m_storage.get(), start);
    const Piece *p = nullptr;
    qsizetype offset = 0;
    while (left > 0 && cursor.takeRaw(&p, &offset)) {
        const qsizetype n = std::min(p->length - offset, left);
        left -= n;
        // This append() adds to the size itself, so the copying branches below must not.
        const auto copy = [&] { append(QStringView(PieceTree::unitsOf(*p).data + offset, n)); };
        // A file's line breaks come back from a copy only where the file uses one kind of
        // them; elsewhere the piece itself keeps them.
        const bool mixed = p->source && p->source->mixedBreaks();
        if (n < copyBelow && !mixed) {
            copy();
            continue;
        }
        Piece shared = offset == 0 && n == p->length ? *p : PieceTree::subPiece(*p, offset, n);
        // Known only once the run's own breaks are counted: without a break in it, even a run from
        // a file with mixed breaks loses nothing by being copied.
        if (n < copyBelow && shared.breaks == 0) {
            copy();
            continue;
        }
        // Units still unsealed come before this piece in the text, so they have to become pieces
        // first.
        s.seal();
        s.size += n;
        s.push(std::move(shared));
    }
}

// Gives room for n units in one run for the caller to write into. They join the text only with
// commit(), and any other change in between gives the room up.
char16_t *Text::Builder::reserve(qsizetype n)
{
    State &s = *m_state;
    n = std::max<qsizetype>(n, 0);
    s.reserved = 0;
    // The room has to be in one chunk, so what is left of a chunk too small for n stays unused.
    if (s.chunks.empty() || s.room() < n)
        s.startChunk(n);
    s.reserved = n;
    Chunk &chunk = *s.current();
    return chunk.data + chunk.fill.load();
}

void Text::Builder::commit(qsizetype written)
{
    State &s = *m_state;
    // No more than was reserved can be claimed; a second commit() without a new reserve() adds
    // nothing.
    written = clampTo(written, 0, s.reserved);
    s.reserved = 0;
    if (written == 0)
        return;
    s.current()->fill += written;
    s.size += written;
}

void Text::Builder::chop(qsizetype n)
{
    State &s = *m_state;
    s.reserved = 0;
    n = clampTo(n, 0, s.size);
    s.size -= n;
    // The unsealed units are the end of the text and go first. Of 100 units with 30 unsealed,
    // chopping 40 moves the fill mark back by 30 and takes 10 from the pieces.
    const qsizetype own = std::min(n, s.unsealed());
    if (own > 0)
        s.current()->fill -= own;
    s.chopPieces(n - own);
}

qsizetype Text::Builder::size() const
{
    return m_state->size;
}

char16_t Text::Builder::at(qsizetype position) const
{
    State &s = *m_state;
    if (position < 0 || position >= s.size)
        return 0;
    const qsizetype inPieces = s.size - s.unsealed();
    // Past the pieces the unit is read straight from the last chunk, so looking at fresh text does
    // not force a seal.
    if (position >= inPieces)
        return s.current()->data[s.sealed + (position - inPieces)];
    // The last piece starting at or before the position: with starts 0, 10 and 25, position 12
    // finds 25 as the first greater one and steps back to 10, offset 2.
    const auto found = std::upper_bound(s.starts.begin(), s.starts.end(), position) - 1;
    const Piece &p = s.pieces[size_t(found - s.starts.begin())];
    return PieceTree::unitsOf(p).data[position - *found];
}

Text Text::Builder::finish()
{
    State &s = *m_state;
    s.seal();
    // Full from here on, so that no edit ever claims room in a chunk it did not fill. Giving
    // back the room moves a chunk, so the pieces in it are found again by their offsets.
    std::unordered_set<const Chunk *> own;
    // Only chunks made here are shrunk. Pieces taken from other texts point into chunks that do
    // not move, so they have to be left out of the relocation below.
    for (const auto &chunk : s.chunks)
        own.insert(chunk.get());
    for (Piece &p : s.pieces) {
        if (p.chunk && own.count(p.chunk.get()))
            p.offset = p.data - p.chunk->data;
    }
    for (const auto &chunk : s.chunks)
        chunk->shrinkToFill();
    // The offset was only borrowed to carry the place across the move; it returns to 0 once the
    // pointer is renewed.
    for (Piece &p : s.pieces) {
        if (p.chunk && own.count(p.chunk.get())) {
            p.data = p.chunk->data + p.offset;
            p.offset = 0;
        }
    }
    // The tree now owns the pieces and, through them, their chunks. The builder starts over empty
    // and can be used for another text.
    Text result(PieceTree::build(s.pieces));
    *m_state = State();
    return result;
}

struct Text::SpanReader::State {
    // Keeps the tree alive for the cursor, which holds plain pointers: the reader goes on over the
    // same units even if the text it came from is changed or destroyed.
    NodePtr root;
    Cursor cursor;
};

Text::SpanReader::SpanReader(const Text &text, qsizetype from)
    : m_state(std::make_unique<State>(State{text.m_storage, {}}))
{
    // Seeks in the tree held by the state. A start at or past the end leaves the cursor at its
    // end, and next() then gives an empty span.
    m_state->cursor.seek(m_state->root.get(), clampTo(from, 0, text.size()));
}
Text::SpanReader::~SpanReader() = default;

QStringView Text::SpanReader::next()
{
    // An empty span means the end; any other is good until the next call.
    return m_state->cursor.take();
}
