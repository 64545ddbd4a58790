// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textindexer.h"

#include "engine/sourcebytes.h"
#include "files/fileio.h"
#include "files/systemerror.h"
#include "tasks/taskpool.h"

#include <algorithm>
#include <cerrno>

// The bytes [from, to) of a part, with the byte before and CutReach bytes after it as far as
// the file has them. Read into memory, the part goes straight to its place there; its
// neighbours' bytes, which other workers may be writing, are read apart.
struct TextIndexer::Window {
    const char *at = nullptr; // [from, to)
    bool contiguous = false;  // at[-1] and the bytes after `to` are there as well
    char before = 0;
    char after[PageCodec::CutReach] = {};
    // Holds a run that `span` pieces together across the edge of a part. The next such run
    // overwrites it, so a pointer into it is good only until then.
    std::vector<char> scratch;
};

// Buffers that the workers of one job take turns with, so that the job holds one per thread
// and not one per part.
class TextIndexer::Buffers {
public:
    // One size serves the whole job: a full part plus the neighbours' bytes on either side, so a
    // buffer given back by one part fits whichever part takes it next.
    explicit Buffers(qsizetype size) : m_size(size) {}
    std::unique_ptr<char[]> take()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                std::unique_ptr<char[]> buffer = std::move(m_free.back());
                m_free.pop_back();
                return buffer;
            }
        }
        // Allocated outside the lock, so that a slow allocation holds up no other worker. The
        // bytes are left uninitialised; the read that follows fills what is used.
        return std::unique_ptr<char[]>(new char[size_t(m_size)]);
    }
    void give(std::unique_ptr<char[]> buffer)
    {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(buffer));
    }

private:
    qsizetype m_size;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<char[]>> m_free;
};

namespace {

QString systemError(const char *step, int code)
{
    return SystemError(step, code).message();
}

} // namespace

// The page size is at least 1 and the part size is rounded up to whole pages. With pages of 64
// bytes and parts of 100 asked for, a part becomes (100 + 63) / 64 * 64 = 128 bytes, and a file of
// 300 bytes has (300 + 127) / 128 = 3 parts. Blocks of 32 bytes divide 128, so they can be summed
// within the parts; blocks of 90 cannot. The members are initialised in the order the header
// declares them, and the later ones here rely on that.
TextIndexer::TextIndexer(std::shared_ptr<Bytes> bytes, const Options &options)
    : m_bytes(std::move(bytes)), m_options(options), m_size(m_bytes->size()),
      m_pageBytes(std::max<qsizetype>(1, m_options.pageBytes)),
      m_partBytes((std::max(m_options.partBytes, m_pageBytes) + m_pageBytes - 1) / m_pageBytes *
                  m_pageBytes),
      m_parts(qsizetype((m_size + m_partBytes - 1) / m_partBytes)),
      m_sumsInParts(m_options.blockSum && m_options.blockBytes > 0 &&
                    m_partBytes % m_options.blockBytes == 0),
      m_results(static_cast<size_t>(m_parts)),
      m_partDone(new std::atomic<bool>[size_t(m_parts) + 1]),
      m_buffers(std::make_unique<Buffers>(m_partBytes + PageCodec::CutReach + 1))
{
    // Before C++20 a default-constructed atomic holds no defined value, so each flag is cleared
    // here, before a worker can look at it.
    for (qsizetype k = 0; k < m_parts; ++k)
        m_partDone[size_t(k)] = false;
}

// Defined here, where Buffers is a complete type: the unique_ptr to it could not be destroyed from
// the header.
TextIndexer::~TextIndexer() = default;

std::shared_ptr<const TextSource> TextIndexer::index(std::shared_ptr<Bytes> bytes,
                                                     const Options &options, Summary *summary,
                                                     QString *error)
{
    // The constructor is private, which rules out make_shared. The workers' lambdas copy this
    // pointer and so keep the job alive.
    const std::shared_ptr<TextIndexer> job(new TextIndexer(std::move(bytes), options));
    TextIndexer &j = *job;
    if (!j.prepare()) {
        *error = QStringLiteral("nothing to read into");
        return nullptr;
    }
    TaskPool::forEach(
        j.m_parts, [job](qsizetype i) { job->scanPart(i); }, options.threads);

    // Workers skip their parts after an error or a stop, which leaves gaps in the results, so both
    // are checked before anything is assembled. A read error is reported ahead of a stop.
    if (j.m_readError.load()) {
        *error = systemError("read", j.m_readError.load());
        return nullptr;
    }
    if (j.m_stopped.load()) {
        *error = QStringLiteral("stopped");
        return nullptr;
    }

    // Settled only after the first pass, since the very last part may hold the byte that rules out
    // UTF-8.
    const Encoding encoding = j.m_notUtf8.load() ? Encoding::Windows1252 : Encoding::Utf8;
    if (encoding == Encoding::Windows1252) {
        TaskPool::forEach(
            j.m_parts, [job, encoding](qsizetype i) { job->rescanPart(i, encoding); },
            options.threads);
        if (j.m_readError.load()) {
            *error = systemError("read", j.m_readError.load());
            return nullptr;
        }
    }

    Summary sum;
    std::shared_ptr<TextSource> source = j.assemble(j.m_results.size(), encoding, true, &sum);
    // Comes after assemble, because it replaces the block sums in the summary when the parts could
    // not provide them.
    if (!j.sumBlocks(sum)) {
        *error = systemError("read", EIO);
        return nullptr;
    }
    if (summary)
        *summary = std::move(sum);
    return source;
}

// Chooses where load finds the bytes: in place when they are in memory already, read from the
// descriptor into their final place when fillFrom is set, or else read into a borrowed buffer.
bool TextIndexer::prepare()
{
    m_memory = m_options.fillFrom >= 0 ? nullptr : m_bytes->data();
    if (m_options.fillFrom >= 0) {
        auto *held = dynamic_cast<MemoryBytes *>(m_bytes.get());
        if (!held)
            return false;
        m_fill = held->fillable();
    }
    // Bytes held in memory are cut at a unit by counting from a place kept near it: the places
    // cost about one percent of the bytes.
    m_keepMarks = m_memory || m_fill;
    return true;
}

// Makes the window of one part ready. On failure m_readError is set, which also makes the other
// workers skip the parts they have not begun.
bool TextIndexer::load(qint64 from, qint64 to, std::unique_ptr<char[]> &buffer, Window &w)
{
    const qint64 low = std::max<qint64>(0, from - 1);
    const qint64 high = std::min<qint64>(m_size, to + PageCodec::CutReach);
    // A negative count means that the call failed, so errno is kept, with EIO standing in if it is
    // 0. A short read sets no errno and counts as EIO. The value must not be 0, which means no
    // error.
    const auto failed = [this](qint64 got) {
        m_readError = got < 0 ? (errno ? errno : EIO) : EIO;
        return false;
    };
    if (m_memory) {
        w.at = m_memory + from;
        w.contiguous = true;
        return true;
    }
    if (m_fill) {
        const int fd = m_options.fillFrom;
        qint64 got = FileIO::readAt(fd, m_fill + from, to - from, from);
        if (got != to - from)
            return failed(got);
        // Only the part at offset 0 has no byte before it, and only a part that reaches the end of
        // the file has none after it.
        if (low < from && (got = FileIO::readAt(fd, &w.before, 1, low)) != 1)
            return failed(got);
        if (high > to && (got = FileIO::readAt(fd, w.after, high - to, to)) != high - to)
            return failed(got);
        w.at = m_fill + from;
        return true;
    }
    buffer = m_buffers->take();
    const qint64 got = m_bytes->read(low, buffer.get(), high - low);
    if (got != high - low)
        return failed(got);
    // The buffer starts at `low`, one byte early except at the start of the file. For a part from
    // 128, `low` is 127 and the part begins at index 1, so at[-1] can be read.
    w.at = buffer.get() + (from - low);
    w.contiguous = true;
    return true;
}

void TextIndexer::scanPart(qsizetype i)
{
    if (m_stopped.load() || m_readError.load())
        return;
    const qint64 from = qint64(i) * m_partBytes;
    const qint64 to = std::min<qint64>(m_size, from + m_partBytes);
    std::unique_ptr<char[]> buffer;
    Window w;
    if (!load(from, to, buffer, w))
        return;
    // The bytes [a, b) as one run, for a, b within the window.
    const auto span = [&](qint64 a, qint64 b) -> const char * {
        // Only a run that crosses the edge of a part read straight into its place has to be copied
        // together; the others are pointed to where they lie.
        if (w.contiguous || (a >= from && b <= to))
            return w.at + (a - from);
        w.scratch.resize(size_t(b - a));
        for (qint64 k = a; k < b; ++k)
            w.scratch[size_t(k - a)] = k < from ? w.before
                                       : k < to ? w.at[k - from]
                                                : w.after[k - to];
        return w.scratch.data();
    };
    Part &part = m_results[size_t(i)];
    // Takes just the part's own bytes, so no block is summed twice. With blocks of 32, a last part
    // of 44 bytes gives two sums, of 32 and 12 bytes.
    if (m_sumsInParts) {
        for (qint64 b = from; b < to; b += m_options.blockBytes)
            part.blockSums.push_back(m_options.blockSum(
                w.at + (b - from), qsizetype(std::min<qint64>(m_options.blockBytes, to - b))));
    }
    // Moves a nominal page end to a place where the text may be cut. The result depends only on
    // the offset and the bytes around it, so the worker of one part and that of the next get the
    // same cut for their common edge, and their pages meet without gap or overlap.
    const auto cut = [&](qint64 nominal) -> qint64 {
        if (nominal <= 0 || nominal >= m_size)
            return std::clamp<qint64>(nominal, 0, m_size);
        const qint64 end = std::min<qint64>(m_size, nominal + PageCodec::CutReach);
        // The run starts one byte before `nominal` and the pointer is moved on by one, so that
        // cutNear has the preceding byte at index -1.
        return nominal + PageCodec::cutNear(span(nominal - 1, end) + 1, m_size - nominal);
    };
    // Keeps the place of the page's marks as an index, since the vector may still move as it
    // grows; assemble turns it into a pointer.
    const auto scanPage = [&](PageScan &page, Encoding encoding) {
        page.firstMark = qsizetype(part.marks.size());
        page.scan =
            PageCodec::scan(span(page.offset, page.offset + page.bytes), page.bytes, encoding,
                            page.offset == 0, m_keepMarks ? &part.marks : nullptr);
        page.marks = qsizetype(part.marks.size()) - page.firstMark;
    };
    // May lie past `from`: the bytes in between then belong to the last page of the part before.
    qint64 start = cut(from);
    // At most one a kilobyte of every page: room for them at once.
    if (m_keepMarks)
        part.marks.reserve(size_t((to - from) / PageCodec::MarkBytes + 1));
    // If another worker has already found that the file is not UTF-8, this part goes straight to
    // Windows-1252 and needs no second scan.
    part.scannedAs = m_notUtf8.load() ? Encoding::Windows1252 : Encoding::Utf8;
    for (qint64 nominal = from + m_pageBytes;; nominal += m_pageBytes) {
        // The part's last page ends at the cut for `to`, however short that makes it. In a part
        // [256, 300) with pages of 64, the first nominal end is 320, so its single page ends at
        // 300.
        const qint64 end = nominal >= to ? cut(to) : cut(nominal);
        if (end > start) {
            PageScan page;
            page.offset = start;
            page.bytes = qsizetype(end - start);
            // Taken over the raw bytes, so it stays right when the page is scanned again in the
            // other encoding.
            page.checksum = TextSource::pageChecksum(span(start, end), page.bytes);
            scanPage(page, part.scannedAs);
            if (!page.scan.valid) {
                // The file is Windows-1252: so are this part's pages from here on.
                m_notUtf8 = true;
                part.scannedAs = Encoding::Windows1252;
                // The marks belong to the UTF-8 reading. All are dropped and made again in page
                // order, this page last, as it is not in the list yet.
                part.marks.clear();
                for (PageScan &earlier : part.pages)
                    scanPage(earlier, part.scannedAs);
                scanPage(page, part.scannedAs);
            }
            part.pages.push_back(page);
        }
        start = end;
        if (nominal >= to)
            break;
    }
    if (buffer)
        m_buffers->give(std::move(buffer));
    // Published only when the part's result is complete: the release store lets a worker that sees
    // the flag read the result, so this worker must not change it afterwards.
    m_partDone[size_t(i)].store(true, std::memory_order_release);
    // The sum is atomic, so each call reports a different total, but workers may call at the same
    // time and a larger total may arrive first.
    const qint64 done = m_indexed += to - from;
    if (m_options.progress && !m_options.progress(done, m_size))
        m_stopped = true;
    // The first screen need not wait for the whole file: the first parts as a text, and then
    // more of them now and then.
    if ((m_options.firstPages || m_options.morePages) && !m_notUtf8.load())
        handOnBeginning();
}

// The page cuts and checksums are kept, and only the scans and marks are made anew.
void TextIndexer::rescanPart(qsizetype i, Encoding encoding)
{
    Part &part = m_results[size_t(i)];
    if (part.scannedAs == encoding || m_readError.load())
        return;
    const qint64 from = qint64(i) * m_partBytes;
    const qint64 to = std::min<qint64>(m_size, from + m_partBytes);
    std::unique_ptr<char[]> buffer;
    const char *at = nullptr;
    // Bytes read into their final place by the first pass are used from there and not read again.
    const char *const held = m_fill ? m_fill : m_memory;
    if (held) {
        at = held + from;
    } else {
        buffer = m_buffers->take();
        // Reads past `to`, because the part's last page may end there. The byte before is not
        // needed, as nothing is cut again.
        const qint64 high = std::min<qint64>(m_size, to + PageCodec::CutReach);
        if (m_bytes->read(from, buffer.get(), high - from) != high - from) {
            m_readError = EIO;
            return;
        }
        at = buffer.get();
    }
    part.marks.clear();
    for (PageScan &page : part.pages) {
        page.firstMark = qsizetype(part.marks.size());
        page.scan = PageCodec::scan(at + (page.offset - from), page.bytes, encoding,
                                    page.offset == 0, m_keepMarks ? &part.marks : nullptr);
        page.marks = qsizetype(part.marks.size()) - page.firstMark;
    }
    part.scannedAs = encoding;
    if (buffer)
        m_buffers->give(std::move(buffer));
}

// Run by each worker after its part, while the file still looks like UTF-8. A worker that finds
// the lock taken goes back to indexing instead of waiting.
void TextIndexer::handOnBeginning()
{
    Beginning &b = m_beginning;
    const std::unique_lock lock(b.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // Counts only parts without a gap from the start. The acquire load pairs with the release
    // store in scanPart and makes their results readable here.
    while (b.done < m_parts && m_partDone[size_t(b.done)].load(std::memory_order_acquire))
        ++b.done;
    // A part's last page may end a few bytes into the next part, whose bytes (read into memory
    // by another worker) must be there as well.
    const qsizetype ready = b.done == m_parts ? m_parts : b.done - 1;
    // With parts 0 to 2 of 10 done, `done` is 3 and `ready` is 2. With none done `ready` is -1,
    // which also ends here.
    if (ready <= b.handed)
        return;
    const bool first = b.handed == 0;
    qsizetype count = ready;
    if (first && m_options.firstPages) {
        // Enough parts to cover firstPagesBytes: 300 bytes in parts of 128 make 300 / 128 + 1 = 3
        // parts, but no more than the file has.
        count = std::clamp<qsizetype>(qsizetype(m_options.firstPagesBytes / m_partBytes) + 1, 1,
                                      m_parts);
        if (ready < count)
            return;
    } else {
        // The whole is the index's own result.
        if (!m_options.morePages || ready == m_parts || std::chrono::steady_clock::now() < b.next)
            return;
    }
    for (qsizetype k = 0; k < count; ++k) {
        if (m_results[size_t(k)].scannedAs != Encoding::Utf8) {
            b.handed = m_parts; // the bytes are not UTF-8: nothing more to show
            return;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    Summary summary;
    // Copies the marks and leaves the results as they are, since the final source is still to be
    // made from them. The callback runs with the lock held, so two calls cannot overlap.
    const auto source = assemble(size_t(count), Encoding::Utf8, false, &summary);
    (first && m_options.firstPages ? m_options.firstPages : m_options.morePages)(source, summary);
    b.handed = count;
    const auto now = std::chrono::steady_clock::now();
    // Waits at least ten times as long as this round took: after 5 ms of work, the next comes no
    // sooner than 50 ms later. That bounds the cost as the beginning grows and copying it takes
    // longer.
    b.next = now + std::max<std::chrono::steady_clock::duration>(m_options.morePagesInterval,
                                                                 10 * (now - started));
    if (m_options.morePagesInterval.count() == 0)
        b.next = now;
}

// Joins the parts in file order, whichever order they were finished in. With `consume` each part
// is emptied once taken, so its results cannot be used again.
std::shared_ptr<TextSource> TextIndexer::assemble(size_t count, Encoding encoding, bool consume,
                                                  Summary *summary)
{
    std::shared_ptr<TextSource> source(new TextSource(m_bytes, m_size, encoding));
    Summary &sum = *summary;
    sum.encoding = encoding;
    qsizetype pageTotal = 0;
    for (size_t i = 0; i < count; ++i)
        pageTotal += qsizetype(m_results[i].pages.size());
    source->m_pages.reserve(size_t(pageTotal));
    source->m_marks.reserve(count);
    qsizetype running = 0; // the line that runs on from the pages before
    for (size_t i = 0; i < count; ++i) {
        Part &part = m_results[i];
        // A vector keeps its elements where they are when it is moved.
        if (consume)
            source->m_marks.push_back(std::move(part.marks));
        else
            source->m_marks.push_back(part.marks);
        // Taken from the source's own vector, after the move or copy, so that the pages' pointers
        // do not refer to the job's results.
        const PageCodec::Mark *const marks = source->m_marks.back().data();
        for (const PageScan &scanned : part.pages) {
            const PageCodec::Scan &s = scanned.scan;
            if (s.units == 0)
                continue; // a byte order mark alone
            TextSource::Page page;
            page.offset = scanned.offset;
            page.bytes = qint32(scanned.bytes);
            page.units = qint32(s.units);
            page.breaks = qint32(s.breaks());
            page.checksum = scanned.checksum;
            page.markCount = qint32(scanned.marks);
            page.marks = scanned.marks > 0 ? marks + scanned.firstMark : nullptr;
            source->m_pages.push_back(page);
            sum.units += s.units;
            sum.lf += s.lf;
            sum.crlf += s.crlf;
            sum.cr += s.cr;
            // A line may span pages. If 40 units run on and the next page has a head of 10, an
            // inner line of 30 and a tail of 5, the longest is max(40 + 10, 30) = 50 and 5 run on.
            if (s.breaks() == 0) {
                running += s.units;
            } else {
                sum.longestLine = std::max({sum.longestLine, running + s.head, s.inner});
                running = s.tail;
            }
            sum.endsWithBreak = s.endsWithBreak;
        }
        sum.blockSums.insert(sum.blockSums.end(), part.blockSums.begin(), part.blockSums.end());
        if (consume)
            part = Part();
    }
    // The last line may have no break after it, so it has not been compared yet.
    sum.longestLine = std::max(sum.longestLine, running);
    source->m_mixedBreaks = (sum.lf > 0) + (sum.crlf > 0) + (sum.cr > 0) > 1;
    if (encoding == Encoding::Utf8 && m_size >= 3) {
        char head[3];
        // Bytes that are not in memory are read for this. If that read fails, the mark is reported
        // as absent and indexing goes on.
        const char *start = m_bytes->data();
        if (!start && m_bytes->read(0, head, 3) == 3)
            start = head;
        sum.byteOrderMark = start && PageCodec::startsWithByteOrderMark(start, 3);
    }
    return source;
}

// Reads the file once more, block by block, and only when the parts could not sum the blocks. True
// also when no sums are wanted; a short read gives false, and index then returns no source.
bool TextIndexer::sumBlocks(Summary &summary) const
{
    if (!m_options.blockSum || m_options.blockBytes <= 0 || m_sumsInParts)
        return true;
    // Parts that do not line up with the blocks: the blocks are summed on their own.
    std::vector<char> block(size_t(m_options.blockBytes));
    summary.blockSums.clear();
    for (qint64 at = 0; at < m_size; at += m_options.blockBytes) {
        // The last block may be short: 300 bytes in blocks of 90 give three of 90 and one of 30.
        const qint64 n = std::min<qint64>(m_options.blockBytes, m_size - at);
        if (m_bytes->read(at, block.data(), n) != n)
            return false;
        summary.blockSums.push_back(m_options.blockSum(block.data(), qsizetype(n)));
    }
    return true;
}
