// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

class TextSource;

// A document's text as an immutable value. Copies are cheap and share storage; an edit gives a
// new value and leaves the old one as it was, so an undo step, a background save or a recovery
// snapshot just keeps a copy. Values may be copied, read and destroyed on any thread.
//
// Positions and lengths count in QString (UTF-16) units, 64-bit. Line breaks are '\n' only;
// line numbers are 0-based and a text of n breaks has n + 1 lines.
//
// A text read from a file starts as the file's own bytes (a TextSource): its pieces are pages
// of the file, decoded only when read; edits add pieces of their own. So a file's text costs
// its page index, not its size, and what was never edited can be written back as the very
// bytes it was read from.
class Text {
public:
    Text();
    explicit Text(QStringView text);
    // The whole text of a source.
    static Text fromSource(const std::shared_ptr<const TextSource> &source);
    ~Text();
    Text(const Text &);
    Text(Text &&) noexcept;
    Text &operator=(const Text &);
    Text &operator=(Text &&) noexcept;

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    char16_t at(qsizetype position) const;
    // A copy of the range, clamped to the text.
    QString mid(qsizetype position, qsizetype length) const;
    // A copy of the whole text: for small texts and tests, never on a large document's path.
    QString toString() const;

    qsizetype lineCount() const;
    // Where a line starts; a line beyond the last gives size().
    qsizetype lineStart(qsizetype line) const;
    // A line's length without its break.
    qsizetype lineLength(qsizetype line) const;
    // The line holding a position; size() lies on the last line.
    qsizetype lineAt(qsizetype position) const;

    // Characters (code points), as screen readers count: one at every unit but the low half of
    // a surrogate pair. The first call on a large text counts its pairs once (a text read from
    // a file, in its bytes); later calls, edits included, cost a walk down the tree.
    qsizetype characterCount() const;
    // The characters before a position (clamped); a position inside a pair counts its first
    // half.
    qsizetype charactersBefore(qsizetype position) const;
    // Where a character starts (clamped; the count gives size()).
    qsizetype positionOfCharacter(qsizetype character) const;

    // The text with `removed` units at `position` replaced by `inserted`; out-of-range values are
    // clamped.
    Text replaced(qsizetype position, qsizetype removed, QStringView inserted) const;
    void replace(qsizetype position, qsizetype removed, QStringView inserted)
    {
        *this = replaced(position, removed, inserted);
    }
    // A range of this text as a text of its own, sharing storage.
    Text slice(qsizetype position, qsizetype length) const;
    static Text concatenated(const std::vector<Text> &parts);

    // Hands the range to `visit` as consecutive runs of contiguous storage, in order, until it
    // returns false.
    void forEachSpan(qsizetype position, qsizetype length,
                     const std::function<bool(QStringView)> &visit) const;
    void forEachSpan(const std::function<bool(QStringView)> &visit) const
    {
        forEachSpan(0, size(), visit);
    }

    // A stretch of the text as it is stored: either units added by editing, or units of one page
    // of a source (which are then not decoded for the run: units is empty).
    struct Run {
        QStringView units;
        const TextSource *source = nullptr;
        qsizetype page = 0;
        qsizetype offset = 0; // into the page's units
        qsizetype length = 0;
    };
    // Hands the range to `visit` run by run, in order, until it returns false.
    void forEachRun(qsizetype position, qsizetype length,
                    const std::function<bool(const Run &)> &visit) const;
    // The sources the text reads from, each once.
    std::vector<std::shared_ptr<const TextSource>> sources() const;
    // Whether some of the text is a file's bytes with more than one kind of line break, which a
    // copy of its units would not keep.
    bool hasMixedBreaks() const;

    // Pulls the text span by span from a position, for readers that walk it in a loop; the
    // text must outlive the reader.
    class SpanReader {
    public:
        SpanReader(const Text &text, qsizetype from = 0);
        ~SpanReader();
        SpanReader(const SpanReader &) = delete;
        SpanReader &operator=(const SpanReader &) = delete;
        // The next run of contiguous storage; empty at the end.
        QStringView next();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    // The first occurrence of pattern at or after `from`, or -1. Exact, case-sensitive; an empty
    // pattern finds nothing. A long search runs on the worker pool, a stretch per worker.
    // Once `stop` is requested, gives -1 soon, found or not (the search was given up).
    qsizetype indexOf(QStringView pattern, qsizetype from = 0,
                      const std::stop_token &stop = {}) const;
    // For tests: the stretch of a search that one worker takes, in units.
    static void setSearchStretch(qsizetype units);

    // The very same value: a copy of this one, with no edit between.
    bool isSameAs(const Text &other) const { return m_storage == other.m_storage; }
    // Same characters.
    bool contentEquals(const Text &other) const;
    bool contentEquals(QStringView other) const;

    // Builds a large text from consecutive pieces without ever holding it as one string.
    class Builder {
    public:
        Builder();
        ~Builder();
        Builder(const Builder &) = delete;
        Builder &operator=(const Builder &) = delete;

        void append(QStringView text);
        void append(char16_t c);
        // A stretch of another text, sharing its storage where that is worth it, so that a
        // file's text copied this way still goes back to the file as its own bytes. Shorter
        // stretches are copied, but for those holding a line break of a file with several
        // kinds of them.
        void append(const Text &text, qsizetype position, qsizetype length);
        static constexpr qsizetype ShareUnits = 128;
        // The same, sharing even the shortest stretches: for stretches scattered through a
        // large text, where copying a few units would first decode the page they are on.
        void appendShared(const Text &text, qsizetype position, qsizetype length);
        // Room for up to n units at the end, to be filled and then handed back with commit(k),
        // k <= n. Only valid until the next call.
        char16_t *reserve(qsizetype n);
        void commit(qsizetype written);
        // Drops the last n units.
        void chop(qsizetype n);
        qsizetype size() const;
        char16_t at(qsizetype position) const;
        // The text built so far; the builder is empty afterwards.
        Text finish();

    private:
        void append(const Text &text, qsizetype position, qsizetype length, qsizetype copyBelow);

        struct State;
        std::unique_ptr<State> m_state;
    };

    struct Storage;

private:
    explicit Text(std::shared_ptr<const Storage> storage);
    std::shared_ptr<const Storage> m_storage;
};
