// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/pagecodec.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PageCache;

// The bytes a document was read from, as the text of its original pieces: the file's bytes are
// never decoded into memory as a whole. A page index, built once on the worker pool, holds for
// each page its place in the file, its length in UTF-16 units, its line breaks and a checksum;
// a page is decoded when it is laid out, searched or saved, through a small cache.
//
// The bytes are either held in memory (the file read once, at open) or read from the file on
// demand through a descriptor kept open: every page read from the file is checked against its
// checksum, and one that no longer matches (the file was changed in place or cut short) is
// never shown or saved as text: it reads as placeholder characters, and the source says it is
// damaged. Sources are immutable once indexed and may be used from any thread.
class TextSource {
public:
    using Encoding = PageCodec::Encoding;

    struct Page {
        qint64 offset = 0;
        qint32 bytes = 0;
        qint32 units = 0;
        qint32 breaks = 0;
        qint32 markCount = 0;
        quint64 checksum = 0;
        // The places kept in it while indexing, where its bytes are held in memory.
        const PageCodec::Mark *marks = nullptr;
    };

    // A page's units, kept alive for as long as somebody reads them, with where its line
    // breaks are, so that a line is found in a page without scanning it.
    struct Units {
        std::unique_ptr<char16_t[]> data;
        qsizetype size = 0;
        std::vector<qint32> breaks;
    };
    using UnitsPtr = std::shared_ptr<const Units>;

    // Where the bytes are.
    class Bytes {
    public:
        virtual ~Bytes();
        virtual qint64 size() const = 0;
        // Reads up to n bytes at offset; the count read, short at the end or on an error.
        virtual qint64 read(qint64 offset, char *buffer, qint64 n) const = 0;
        // The bytes themselves when they are in memory, else nullptr.
        virtual const char *data() const { return nullptr; }
    };
    // Bytes held in memory.
    static std::shared_ptr<Bytes> inMemory(QByteArray bytes);
    // Bytes read from an open file, which they then own and close.
    static std::shared_ptr<Bytes> fromDescriptor(int fd, qint64 size);

    // What indexing learnt about the text as a whole.
    struct Summary {
        Encoding encoding = Encoding::Utf8;
        bool byteOrderMark = false;
        qsizetype units = 0;
        qsizetype lf = 0;
        qsizetype crlf = 0;
        qsizetype cr = 0;
        qsizetype longestLine = 0; // in units, without the break
        bool endsWithBreak = false;
        std::vector<quint64> blockSums;
    };

    struct Options {
        // The nominal size of a page; pages start at or just after its multiples.
        qsizetype pageBytes = DefaultPageBytes;
        // What one worker indexes at once; rounded up to a multiple of pageBytes.
        qsizetype partBytes = DefaultPartBytes;
        int threads = 0; // 0: the pool's
        // Read from fd into memory while indexing (the bytes are then held in memory).
        int fillFrom = -1;
        // Checksums of the file's consecutive blocks, as the caller's file identity wants them.
        qsizetype blockBytes = 0;
        std::function<quint64(const char *, qsizetype)> blockSum;
        // Called now and then from the workers with the bytes indexed so far; false stops.
        std::function<bool(qint64 done, qint64 total)> progress;
        // Called once from a worker, as soon as the file's first firstPagesBytes are indexed,
        // with them as a source of their own (where they are UTF-8 so far): what a view can
        // show while the rest is indexed. The whole file may still turn out Windows-1252.
        std::function<void(std::shared_ptr<const TextSource>, const Summary &)> firstPages;
        qint64 firstPagesBytes = qint64(4) << 20;
        // Then, while the rest is indexed and the bytes are UTF-8 so far, a longer beginning in
        // the same way whenever it has grown and morePagesInterval has passed since the last
        // (or ten times what handing on the last took, should that be longer): each one's text
        // begins with the text of the one before. A zero interval hands on every growth.
        std::function<void(std::shared_ptr<const TextSource>, const Summary &)> morePages;
        std::chrono::milliseconds morePagesInterval{150};
    };
    static constexpr qsizetype DefaultPageBytes = qsizetype(64) << 10;
    static constexpr qsizetype DefaultPartBytes = qsizetype(1) << 20;

    // Indexes the bytes: UTF-8 when they all are, else Windows-1252. Null with error set when
    // the bytes could not be read (or progress stopped it).
    static std::shared_ptr<const TextSource>
    index(std::shared_ptr<Bytes> bytes, const Options &options, Summary *summary, QString *error);

    ~TextSource();
    TextSource(const TextSource &) = delete;
    TextSource &operator=(const TextSource &) = delete;

    // Never the same for two sources: what remembers something of a source without keeping it.
    quint64 id() const { return m_id; }
    Encoding encoding() const { return m_encoding; }
    // More than one kind of line break (LF, CRLF, CR) among the bytes.
    bool mixedBreaks() const { return m_mixedBreaks; }
    qint64 byteSize() const { return m_size; }
    qsizetype pageCount() const { return qsizetype(m_pages.size()); }
    const Page &page(qsizetype i) const { return m_pages[size_t(i)]; }
    bool inMemory() const { return m_bytes->data() != nullptr; }
    // Whether the page starts the file (its byte order mark is then not text).
    bool isFirstPage(qsizetype i) const { return m_pages[size_t(i)].offset == 0; }

    // A page's units. `keep`: through the cache, for pages likely to be wanted again; a long
    // scan passes false and gets them without pushing the others out.
    UnitsPtr units(qsizetype page, bool keep = true) const;
    // A page's bytes, checked; false when they are not the file's any more (the source is then
    // damaged).
    bool bytes(qsizetype page, QByteArray *out) const;
    // The bytes of a page held in memory, without a copy; nullptr when read from a file.
    const char *bytesInMemory(qsizetype page) const;
    // The last place kept while indexing a page held in memory that lies at or before the unit
    // (the page's start when there is none), to count on from in its bytes.
    PageCodec::Place placeBefore(qsizetype page, qsizetype unit) const;

    // A page read from the file did not match what was indexed, or could not be read.
    bool damaged() const { return m_damaged.load(); }
    // What a page that no longer reads back stands for: U+FFFD for each of its characters but
    // the line breaks, which stay where they were.
    UnitsPtr placeholderUnits(qsizetype page) const { return placeholder(page); }
    // Called once, from whichever thread found it, when the source turns out damaged.
    void setDamageHandler(const std::function<void()> &handler) const;

    // What became of the file the bytes are read from, as its size and time tell: nothing,
    // bytes added at its end (ignored: the text is what was read), or a change that may reach
    // the bytes read (checked page by page as they are read). A file cut shorter than what was
    // read makes the source damaged at once. Always Unchanged for bytes held in memory.
    enum class FileState { Unchanged, Appended, Changed };
    FileState checkFile() const;

    // The open file the bytes are read from, for telling which file a text depends on; -1 when
    // they are held in memory.
    int descriptor() const;
    // Reads from another open file with the very same bytes from now on (a backup copy of the
    // file that is about to be overwritten), which the source then owns: checked against every
    // page's checksum first, on the pool. False, with the source unchanged (and fd closed), when
    // they differ or cannot be read.
    bool switchTo(int fd, QString *error) const;

    // How many units of decoded pages (and their lists of breaks) each source's cache keeps.
    static void setCacheUnits(qsizetype units);
    static qsizetype cacheUnits();

private:
    friend class TextIndexer;
    TextSource(std::shared_ptr<Bytes> bytes, qint64 size, Encoding encoding);
    static quint64 pageChecksum(const char *bytes, qsizetype size);
    UnitsPtr decodePage(qsizetype page) const;
    UnitsPtr placeholder(qsizetype page) const;
    void markDamaged() const;

    quint64 m_id = 0; // never the same for two sources
    std::shared_ptr<Bytes> m_bytes;
    qint64 m_size = 0;
    qint64 m_modifiedNs = 0; // of the file when it was indexed
    Encoding m_encoding = Encoding::Utf8;
    bool m_mixedBreaks = false;
    std::vector<Page> m_pages;
    // The pages' marks, as each part of the file was indexed (taken over, not copied: a
    // hundred thousand of them for 100 MB); only where the bytes are held in memory.
    std::vector<std::vector<PageCodec::Mark>> m_marks;

    std::unique_ptr<PageCache> m_cache;
    mutable std::atomic<bool> m_damaged{false};
    mutable std::mutex m_handlerMutex;
    mutable std::function<void()> m_damageHandler;
};
