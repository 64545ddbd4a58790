// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textsource.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class MemoryBytes;

// One indexing of a file's bytes on the worker pool (TextSource::index): the bytes are cut into
// parts, each scanned into pages by one worker, and the parts' pages make the source. Whether the
// file is UTF-8 is known only at the end: a part scanned as UTF-8 before another part found a
// byte that is not is scanned again as Windows-1252.
//
// What the workers share, and how they share it safely:
//  - what is set before they start, and only read (the bytes, the options, the sizes);
//  - each part's result, written by the one worker that scans the part and read by another only
//    once the part's flag says it is done (stored with release, loaded with acquire);
//  - the beginning handed on so far, under a lock of its own that one worker at a time takes
//    while the others go on;
//  - flags and counts (not UTF-8, stopped, a read error, the bytes indexed), atomic.
// Every worker holds the job, so that nothing it touches lies in a frame that could go first.
class TextIndexer {
public:
    using Bytes = TextSource::Bytes;
    using Options = TextSource::Options;
    using Summary = TextSource::Summary;

    // Null with error set when the bytes could not be read (or progress stopped it).
    static std::shared_ptr<const TextSource>
    index(std::shared_ptr<Bytes> bytes, const Options &options, Summary *summary, QString *error);

    ~TextIndexer();
    TextIndexer(const TextIndexer &) = delete;
    TextIndexer &operator=(const TextIndexer &) = delete;

private:
    using Encoding = TextSource::Encoding;

    // What is kept of a page and of a part of the file until the source is made.
    struct PageScan {
        qint64 offset = 0;
        qsizetype bytes = 0;
        quint64 checksum = 0;
        PageCodec::Scan scan;
        qsizetype firstMark = 0; // of its part's
        qsizetype marks = 0;
    };
    struct Part {
        std::vector<PageScan> pages;
        std::vector<PageCodec::Mark> marks; // of bytes held in memory
        std::vector<quint64> blockSums;
        Encoding scannedAs = Encoding::Utf8;
    };
    struct Window;
    class Buffers;

    TextIndexer(std::shared_ptr<Bytes> bytes, const Options &options);
    // Whether the bytes can be indexed where they are: false when they are to be read into
    // memory that is not there.
    bool prepare();
    bool load(qint64 from, qint64 to, std::unique_ptr<char[]> &buffer, Window &w);
    void scanPart(qsizetype i);
    // A part scanned before the first byte that is not UTF-8 came to light, scanned again.
    void rescanPart(qsizetype i, Encoding encoding);
    // The first parts as a source of their own, while the rest is indexed.
    void handOnBeginning();
    // The source of the first `count` parts; `consume` takes their results over.
    std::shared_ptr<TextSource> assemble(size_t count, Encoding encoding, bool consume,
                                         Summary *summary);
    // The checksums of the file's blocks, where the parts do not line up with them.
    bool sumBlocks(Summary &summary) const;

    // Set before the workers start.
    const std::shared_ptr<Bytes> m_bytes;
    const Options m_options;
    const qint64 m_size;
    const qsizetype m_pageBytes;
    const qsizetype m_partBytes;
    const qsizetype m_parts;
    const bool m_sumsInParts;
    const char *m_memory = nullptr;
    char *m_fill = nullptr;
    bool m_keepMarks = false;

    // Each written by its part's worker, then published by its flag.
    std::vector<Part> m_results;
    std::unique_ptr<std::atomic<bool>[]> m_partDone;

    struct Beginning {
        std::mutex mutex;
        qsizetype done = 0; // parts indexed from the start on, with none missing
        qsizetype handed = 0;
        std::chrono::steady_clock::time_point next{};
    } m_beginning;

    std::unique_ptr<Buffers> m_buffers;
    std::atomic<bool> m_notUtf8{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_readError{0};
    std::atomic<qint64> m_indexed{0};
};
