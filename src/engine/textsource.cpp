#include "engine/textsource.h"

#include "engine/unitscan.h"
#include "files/fileio.h"
#include "files/systemcalls.h"
#include "tasks/taskpool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

using Encoding = TextSource::Encoding;

std::atomic<qsizetype> g_cacheUnits{qsizetype(4) << 20};
std::atomic<quint64> g_nextSourceId{1};

QString systemError(const char *step, int code)
{
    return SystemError(step, code).message();
}

qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// What a decoded page costs the cache, in units.
qsizetype footprint(const TextSource::Units &units)
{
    return units.size + 2 * qsizetype(units.breaks.size());
}

quint64 pageChecksum(const char *bytes, qsizetype size)
{
    return XXH3_64bits(bytes, size_t(size));
}

// Reads exactly n bytes at offset unless the file ends first; -1 on an error.
qint64 readAt(int fd, qint64 offset, char *buffer, qint64 n)
{
    return FileIO::readAt(fd, buffer, n, offset);
}

class MemoryBytes final : public TextSource::Bytes {
public:
    explicit MemoryBytes(QByteArray bytes) : m_bytes(std::move(bytes)) { m_bytes.detach(); }
    qint64 size() const override { return m_bytes.size(); }
    qint64 read(qint64 offset, char *buffer, qint64 n) const override
    {
        const qint64 count = std::clamp<qint64>(m_bytes.size() - offset, 0, n);
        std::memcpy(buffer, m_bytes.constData() + offset, size_t(count));
        return count;
    }
    const char *data() const override { return m_bytes.constData(); }
    // While indexing fills it; nobody reads it before.
    char *fillable() { return m_bytes.data(); }

private:
    QByteArray m_bytes;
};

class FileBytes final : public TextSource::Bytes {
public:
    FileBytes(int fd, qint64 size) : m_handle(std::make_shared<Handle>(fd)), m_size(size) {}
    qint64 size() const override { return m_size; }
    qint64 read(qint64 offset, char *buffer, qint64 n) const override
    {
        const std::shared_ptr<Handle> handle = current();
        return std::max<qint64>(0, readAt(handle->fd, offset, buffer, n));
    }
    int descriptor() const { return current()->fd; }
    void switchTo(int fd)
    {
        auto next = std::make_shared<Handle>(fd);
        const std::lock_guard lock(m_mutex);
        m_handle.swap(next);
        // The old descriptor closes once the last read through it is done.
    }

private:
    struct Handle {
        explicit Handle(int f) : fd(f) {}
        ~Handle() { SystemCalls::close(fd); }
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;
        int fd;
    };
    std::shared_ptr<Handle> current() const
    {
        const std::lock_guard lock(m_mutex);
        return m_handle;
    }

    mutable std::mutex m_mutex;
    std::shared_ptr<Handle> m_handle;
    qint64 m_size;
};

// Buffers that the workers of one indexing job take turns with, so that the job holds one per
// thread and not one per part.
class BufferStack {
public:
    explicit BufferStack(qsizetype size) : m_size(size) {}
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

} // namespace

using PageScan = TextSource::PageScan;
using Part = TextSource::IndexedPart;

TextSource::Bytes::~Bytes() = default;

std::shared_ptr<TextSource::Bytes> TextSource::inMemory(QByteArray bytes)
{
    return std::make_shared<MemoryBytes>(std::move(bytes));
}

std::shared_ptr<TextSource::Bytes> TextSource::fromDescriptor(int fd, qint64 size)
{
    return std::make_shared<FileBytes>(fd, size);
}

struct TextSource::Cache {
    std::mutex mutex;
    std::list<std::pair<qsizetype, UnitsPtr>> recent; // most recent first
    std::unordered_map<qsizetype, std::list<std::pair<qsizetype, UnitsPtr>>::iterator> pages;
    qsizetype units = 0;
};

TextSource::~TextSource() = default;

void TextSource::setCacheUnits(qsizetype units)
{
    g_cacheUnits = std::max<qsizetype>(units, 0);
}

qsizetype TextSource::cacheUnits()
{
    return g_cacheUnits.load();
}

std::shared_ptr<TextSource> TextSource::assemble(const std::shared_ptr<Bytes> &bytes,
                                                 std::vector<IndexedPart> &results, size_t count,
                                                 Encoding encoding, qint64 size, bool consume,
                                                 Summary *summary)
{
    std::shared_ptr<TextSource> source(new TextSource);
    source->m_id = g_nextSourceId++;
    source->m_bytes = bytes;
    source->m_size = size;
    if (const int fd = source->descriptor(); fd >= 0) {
        struct stat st {};
        if (SystemCalls::statOpen(fd, &st) == 0)
            source->m_modifiedNs = modifiedNs(st);
    }
    source->m_encoding = encoding;
    source->m_cache = std::make_unique<Cache>();
    Summary &sum = *summary;
    sum.encoding = encoding;
    qsizetype pageTotal = 0;
    for (size_t i = 0; i < count; ++i)
        pageTotal += qsizetype(results[i].pages.size());
    source->m_pages.reserve(size_t(pageTotal));
    source->m_marks.reserve(count);
    qsizetype running = 0; // the line that runs on from the pages before
    for (size_t i = 0; i < count; ++i) {
        IndexedPart &part = results[i];
        // A vector keeps its elements where they are when it is moved.
        if (consume)
            source->m_marks.push_back(std::move(part.marks));
        else
            source->m_marks.push_back(part.marks);
        const PageCodec::Mark *const marks = source->m_marks.back().data();
        for (const PageScan &scanned : part.pages) {
            const PageCodec::Scan &s = scanned.scan;
            if (s.units == 0)
                continue; // a byte order mark alone
            Page page;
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
            part = IndexedPart();
    }
    sum.longestLine = std::max(sum.longestLine, running);
    source->m_mixedBreaks = (sum.lf > 0) + (sum.crlf > 0) + (sum.cr > 0) > 1;
    if (encoding == Encoding::Utf8 && size >= 3) {
        char head[3];
        const char *start = source->m_bytes->data();
        if (!start && source->m_bytes->read(0, head, 3) == 3)
            start = head;
        sum.byteOrderMark = start && PageCodec::startsWithByteOrderMark(start, 3);
    }
    return source;
}

namespace {

// The bytes [from, to) of a part, with the byte before and CutReach bytes after it as far as
// the file has them. Read into memory, the part goes straight to its place there; its
// neighbours' bytes, which other workers may be writing, are read apart.
struct Window {
    const char *at = nullptr; // [from, to)
    bool contiguous = false;  // at[-1] and the bytes after `to` are there as well
    char before = 0;
    char after[PageCodec::CutReach] = {};
    std::vector<char> scratch;
};

} // namespace

// One indexing of a file's bytes: everything its workers share is held here, and every worker
// holds the job, so that nothing they touch lies in a frame that could go before them.
struct TextSource::Indexing {
    Indexing(std::shared_ptr<Bytes> indexed, const Options &how)
        : bytes(std::move(indexed)), options(how), size(bytes->size()),
          pageBytes(std::max<qsizetype>(1, options.pageBytes)),
          partBytes((std::max(options.partBytes, pageBytes) + pageBytes - 1) / pageBytes *
                    pageBytes),
          parts(qsizetype((size + partBytes - 1) / partBytes)),
          sumsInParts(options.blockSum && options.blockBytes > 0 &&
                      partBytes % options.blockBytes == 0),
          results(static_cast<size_t>(parts)), partDone(new std::atomic<bool>[size_t(parts) + 1]),
          buffers(partBytes + PageCodec::CutReach + 1)
    {
        for (qsizetype k = 0; k < parts; ++k)
            partDone[size_t(k)] = false;
    }

    // Whether the bytes can be indexed where they are: false when they are to be read into
    // memory that is not there.
    bool prepare()
    {
        memory = options.fillFrom >= 0 ? nullptr : bytes->data();
        if (options.fillFrom >= 0) {
            auto *held = dynamic_cast<MemoryBytes *>(bytes.get());
            if (!held)
                return false;
            fill = held->fillable();
        }
        // Bytes held in memory are cut at a unit by counting from a place kept near it: the
        // places cost about one percent of the bytes.
        keepMarks = memory || fill;
        return true;
    }

    bool load(qint64 from, qint64 to, std::unique_ptr<char[]> &buffer, Window &w);
    void handOnBeginning();
    void scanPart(qsizetype i);
    // A part scanned before the first byte that is not UTF-8 came to light, scanned again.
    void rescanPart(qsizetype i, Encoding encoding);

    const std::shared_ptr<Bytes> bytes;
    const Options options;
    const qint64 size;
    const qsizetype pageBytes;
    const qsizetype partBytes;
    const qsizetype parts;
    const bool sumsInParts;
    const char *memory = nullptr;
    char *fill = nullptr;
    bool keepMarks = false;

    std::vector<Part> results;
    std::unique_ptr<std::atomic<bool>[]> partDone;
    // The beginning handed on so far, in parts; one worker at a time hands on a longer one while
    // the others go on indexing.
    struct Beginning {
        std::mutex mutex;
        qsizetype done = 0; // parts indexed from the start on, with none missing
        qsizetype handed = 0;
        std::chrono::steady_clock::time_point next{};
    } beginning;
    BufferStack buffers;
    std::atomic<bool> notUtf8{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> readError{0};
    std::atomic<qint64> indexed{0};
};

bool TextSource::Indexing::load(qint64 from, qint64 to, std::unique_ptr<char[]> &buffer, Window &w)
{
    const qint64 low = std::max<qint64>(0, from - 1);
    const qint64 high = std::min<qint64>(size, to + PageCodec::CutReach);
    const auto failed = [this](qint64 got) {
        readError = got < 0 ? (errno ? errno : EIO) : EIO;
        return false;
    };
    if (memory) {
        w.at = memory + from;
        w.contiguous = true;
        return true;
    }
    if (fill) {
        qint64 got = readAt(options.fillFrom, from, fill + from, to - from);
        if (got != to - from)
            return failed(got);
        if (low < from && (got = readAt(options.fillFrom, low, &w.before, 1)) != 1)
            return failed(got);
        if (high > to && (got = readAt(options.fillFrom, to, w.after, high - to)) != high - to)
            return failed(got);
        w.at = fill + from;
        return true;
    }
    buffer = buffers.take();
    const qint64 got = bytes->read(low, buffer.get(), high - low);
    if (got != high - low)
        return failed(got);
    w.at = buffer.get() + (from - low);
    w.contiguous = true;
    return true;
}

void TextSource::Indexing::handOnBeginning()
{
    const std::unique_lock lock(beginning.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    while (beginning.done < parts &&
           partDone[size_t(beginning.done)].load(std::memory_order_acquire))
        ++beginning.done;
    // A part's last page may end a few bytes into the next part, whose bytes (read into memory
    // by another worker) must be there as well.
    const qsizetype ready = beginning.done == parts ? parts : beginning.done - 1;
    if (ready <= beginning.handed)
        return;
    const bool first = beginning.handed == 0;
    qsizetype count = ready;
    if (first && options.firstPages) {
        count = std::clamp<qsizetype>(qsizetype(options.firstPagesBytes / partBytes) + 1, 1, parts);
        if (ready < count)
            return;
    } else {
        // The whole is the index's own result.
        if (!options.morePages || ready == parts ||
            std::chrono::steady_clock::now() < beginning.next)
            return;
    }
    for (qsizetype k = 0; k < count; ++k) {
        if (results[size_t(k)].scannedAs != Encoding::Utf8) {
            beginning.handed = parts; // the bytes are not UTF-8: nothing more to show
            return;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    Summary summary;
    const auto source =
        assemble(bytes, results, size_t(count), Encoding::Utf8, size, false, &summary);
    (first && options.firstPages ? options.firstPages : options.morePages)(source, summary);
    beginning.handed = count;
    const auto now = std::chrono::steady_clock::now();
    beginning.next = now + std::max<std::chrono::steady_clock::duration>(options.morePagesInterval,
                                                                         10 * (now - started));
    if (options.morePagesInterval.count() == 0)
        beginning.next = now;
}

void TextSource::Indexing::scanPart(qsizetype i)
{
    if (stopped.load() || readError.load())
        return;
    const qint64 from = qint64(i) * partBytes;
    const qint64 to = std::min<qint64>(size, from + partBytes);
    std::unique_ptr<char[]> buffer;
    Window w;
    if (!load(from, to, buffer, w))
        return;
    // The bytes [a, b) as one run, for a, b within the window.
    const auto span = [&](qint64 a, qint64 b) -> const char * {
        if (w.contiguous || (a >= from && b <= to))
            return w.at + (a - from);
        w.scratch.resize(size_t(b - a));
        for (qint64 k = a; k < b; ++k)
            w.scratch[size_t(k - a)] = k < from ? w.before
                                       : k < to ? w.at[k - from]
                                                : w.after[k - to];
        return w.scratch.data();
    };
    Part &part = results[size_t(i)];
    if (sumsInParts) {
        for (qint64 b = from; b < to; b += options.blockBytes)
            part.blockSums.push_back(options.blockSum(
                w.at + (b - from), qsizetype(std::min<qint64>(options.blockBytes, to - b))));
    }
    const auto cut = [&](qint64 nominal) -> qint64 {
        if (nominal <= 0 || nominal >= size)
            return std::clamp<qint64>(nominal, 0, size);
        const qint64 end = std::min<qint64>(size, nominal + PageCodec::CutReach);
        return nominal + PageCodec::cutNear(span(nominal - 1, end) + 1, size - nominal);
    };
    const auto scanPage = [&](PageScan &page, Encoding encoding) {
        page.firstMark = qsizetype(part.marks.size());
        page.scan = PageCodec::scan(span(page.offset, page.offset + page.bytes), page.bytes,
                                    encoding, page.offset == 0, keepMarks ? &part.marks : nullptr);
        page.marks = qsizetype(part.marks.size()) - page.firstMark;
    };
    qint64 start = cut(from);
    // At most one a kilobyte of every page: room for them at once.
    if (keepMarks)
        part.marks.reserve(size_t((to - from) / PageCodec::MarkBytes + 1));
    part.scannedAs = notUtf8.load() ? Encoding::Windows1252 : Encoding::Utf8;
    for (qint64 nominal = from + pageBytes;; nominal += pageBytes) {
        const qint64 end = nominal >= to ? cut(to) : cut(nominal);
        if (end > start) {
            PageScan page;
            page.offset = start;
            page.bytes = qsizetype(end - start);
            page.checksum = pageChecksum(span(start, end), page.bytes);
            scanPage(page, part.scannedAs);
            if (!page.scan.valid) {
                // The file is Windows-1252: so are this part's pages from here on.
                notUtf8 = true;
                part.scannedAs = Encoding::Windows1252;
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
        buffers.give(std::move(buffer));
    partDone[size_t(i)].store(true, std::memory_order_release);
    const qint64 done = indexed += to - from;
    if (options.progress && !options.progress(done, size))
        stopped = true;
    // The first screen need not wait for the whole file: the first parts as a text, and then
    // more of them now and then.
    if ((options.firstPages || options.morePages) && !notUtf8.load())
        handOnBeginning();
}

void TextSource::Indexing::rescanPart(qsizetype i, Encoding encoding)
{
    Part &part = results[size_t(i)];
    if (part.scannedAs == encoding || readError.load())
        return;
    const qint64 from = qint64(i) * partBytes;
    const qint64 to = std::min<qint64>(size, from + partBytes);
    std::unique_ptr<char[]> buffer;
    const char *at = nullptr;
    const char *const held = fill ? fill : memory;
    if (held) {
        at = held + from;
    } else {
        buffer = buffers.take();
        const qint64 high = std::min<qint64>(size, to + PageCodec::CutReach);
        if (bytes->read(from, buffer.get(), high - from) != high - from) {
            readError = EIO;
            return;
        }
        at = buffer.get();
    }
    part.marks.clear();
    for (PageScan &page : part.pages) {
        page.firstMark = qsizetype(part.marks.size());
        page.scan = PageCodec::scan(at + (page.offset - from), page.bytes, encoding,
                                    page.offset == 0, keepMarks ? &part.marks : nullptr);
        page.marks = qsizetype(part.marks.size()) - page.firstMark;
    }
    part.scannedAs = encoding;
    if (buffer)
        buffers.give(std::move(buffer));
}

std::shared_ptr<const TextSource> TextSource::index(std::shared_ptr<Bytes> bytes,
                                                    const Options &options, Summary *summary,
                                                    QString *error)
{
    const auto job = std::make_shared<Indexing>(std::move(bytes), options);
    Indexing &j = *job;
    if (!j.prepare()) {
        *error = QStringLiteral("nothing to read into");
        return nullptr;
    }
    TaskPool::forEach(
        j.parts, [job](qsizetype i) { job->scanPart(i); }, options.threads);

    if (j.readError.load()) {
        *error = systemError("read", j.readError.load());
        return nullptr;
    }
    if (j.stopped.load()) {
        *error = QStringLiteral("stopped");
        return nullptr;
    }

    const Encoding encoding = j.notUtf8.load() ? Encoding::Windows1252 : Encoding::Utf8;
    if (encoding == Encoding::Windows1252) {
        TaskPool::forEach(
            j.parts, [job, encoding](qsizetype i) { job->rescanPart(i, encoding); },
            options.threads);
        if (j.readError.load()) {
            *error = systemError("read", j.readError.load());
            return nullptr;
        }
    }

    Summary sum;
    std::shared_ptr<TextSource> source =
        assemble(j.bytes, j.results, j.results.size(), encoding, j.size, true, &sum);
    if (options.blockSum && options.blockBytes > 0 && !j.sumsInParts) {
        // Parts that do not line up with the blocks: the blocks are summed on their own.
        std::vector<char> block(size_t(options.blockBytes));
        sum.blockSums.clear();
        for (qint64 at = 0; at < j.size; at += options.blockBytes) {
            const qint64 n = std::min<qint64>(options.blockBytes, j.size - at);
            if (source->m_bytes->read(at, block.data(), n) != n) {
                *error = systemError("read", EIO);
                return nullptr;
            }
            sum.blockSums.push_back(options.blockSum(block.data(), qsizetype(n)));
        }
    }
    if (summary)
        *summary = std::move(sum);
    return source;
}

const char *TextSource::bytesInMemory(qsizetype page) const
{
    const char *data = m_bytes->data();
    return data ? data + m_pages[size_t(page)].offset : nullptr;
}

PageCodec::Place TextSource::placeBefore(qsizetype i, qsizetype unit) const
{
    const Page &page = m_pages[size_t(i)];
    const PageCodec::Mark *const first = page.marks;
    const PageCodec::Mark *const end = page.marks ? page.marks + page.markCount : nullptr;
    const auto after = std::upper_bound(
        first, end, unit, [](qsizetype u, const PageCodec::Mark &mark) { return u < mark.unit; });
    if (after == first)
        return {};
    const PageCodec::Mark &mark = *(after - 1);
    return {mark.byte, mark.unit, mark.breaks};
}

bool TextSource::bytes(qsizetype i, QByteArray *out) const
{
    const Page &p = m_pages[size_t(i)];
    if (const char *held = bytesInMemory(i)) {
        *out = QByteArray::fromRawData(held, p.bytes);
        return true;
    }
    out->resize(p.bytes);
    if (m_bytes->read(p.offset, out->data(), p.bytes) != p.bytes ||
        pageChecksum(out->constData(), p.bytes) != p.checksum) {
        markDamaged();
        return false;
    }
    return true;
}

TextSource::UnitsPtr TextSource::placeholder(qsizetype i) const
{
    // As long as the page, with as many breaks, so that the text around it stays as it was;
    // none of the file's present bytes shows.
    const Page &p = m_pages[size_t(i)];
    auto units = std::make_shared<Units>();
    units->size = p.units;
    units->data.reset(new char16_t[size_t(std::max(p.units, 1))]);
    std::fill_n(units->data.get(), p.units - p.breaks, u'\uFFFD');
    std::fill_n(units->data.get() + (p.units - p.breaks), p.breaks, u'\n');
    units->breaks.reserve(size_t(p.breaks));
    for (qint32 k = p.units - p.breaks; k < p.units; ++k)
        units->breaks.push_back(k);
    return units;
}

TextSource::UnitsPtr TextSource::decodePage(qsizetype i) const
{
    const Page &p = m_pages[size_t(i)];
    QByteArray raw;
    if (!bytes(i, &raw))
        return placeholder(i);
    auto units = std::make_shared<Units>();
    units->size = p.units;
    units->data.reset(new char16_t[size_t(p.units + PageCodec::DecodeSlack)]);
    if (PageCodec::decode(raw.constData(), p.bytes, m_encoding, isFirstPage(i),
                          units->data.get()) != p.units) {
        markDamaged();
        return placeholder(i);
    }
    units->breaks.reserve(size_t(p.breaks));
    const char16_t *data = units->data.get();
    for (qsizetype k = 0; k < p.units; ++k) {
        const qsizetype next = UnitScan::find(data + k, p.units - k, u'\n');
        if (next < 0)
            break;
        k += next;
        units->breaks.push_back(qint32(k));
    }
    if (qsizetype(units->breaks.size()) != p.breaks) {
        markDamaged();
        return placeholder(i);
    }
    return units;
}

TextSource::UnitsPtr TextSource::units(qsizetype i, bool keep) const
{
    // The page asked for last on this thread, asked for again: a walk through the text looks
    // up the same page many times over.
    struct Last {
        quint64 source = 0;
        qsizetype page = -1;
        UnitsPtr units;
    };
    thread_local Last last;
    if (last.source == m_id && last.page == i && last.units)
        return last.units;
    UnitsPtr found = lookUp(i, keep);
    if (keep) {
        last.source = m_id;
        last.page = i;
        last.units = found;
    }
    return found;
}

TextSource::UnitsPtr TextSource::lookUp(qsizetype i, bool keep) const
{
    Cache &cache = *m_cache;
    {
        const std::lock_guard lock(cache.mutex);
        const auto found = cache.pages.find(i);
        if (found != cache.pages.end()) {
            cache.recent.splice(cache.recent.begin(), cache.recent, found->second);
            return found->second->second;
        }
    }
    UnitsPtr decoded = decodePage(i);
    if (!keep)
        return decoded;
    const std::lock_guard lock(cache.mutex);
    const auto found = cache.pages.find(i);
    if (found != cache.pages.end())
        return found->second->second; // decoded meanwhile on another thread
    cache.recent.emplace_front(i, decoded);
    cache.pages.emplace(i, cache.recent.begin());
    cache.units += footprint(*decoded);
    const qsizetype budget = g_cacheUnits.load();
    while (cache.units > budget && cache.recent.size() > 1) {
        const auto &last = cache.recent.back();
        cache.units -= footprint(*last.second);
        cache.pages.erase(last.first);
        cache.recent.pop_back();
    }
    return decoded;
}

void TextSource::markDamaged() const
{
    if (m_damaged.exchange(true))
        return;
    std::function<void()> handler;
    {
        const std::lock_guard lock(m_handlerMutex);
        handler = m_damageHandler;
    }
    if (handler)
        handler();
}

void TextSource::setDamageHandler(std::function<void()> handler) const
{
    const bool already = m_damaged.load();
    {
        const std::lock_guard lock(m_handlerMutex);
        m_damageHandler = handler;
    }
    if (already && handler)
        handler();
}

TextSource::FileState TextSource::checkFile() const
{
    const int fd = descriptor();
    struct stat st {};
    if (fd < 0 || SystemCalls::statOpen(fd, &st) != 0)
        return FileState::Unchanged;
    if (qint64(st.st_size) < m_size) {
        markDamaged();
        return FileState::Changed;
    }
    if (qint64(st.st_size) > m_size)
        return FileState::Appended;
    return modifiedNs(st) == m_modifiedNs ? FileState::Unchanged : FileState::Changed;
}

int TextSource::descriptor() const
{
    const auto *file = dynamic_cast<const FileBytes *>(m_bytes.get());
    return file ? file->descriptor() : -1;
}

bool TextSource::switchTo(int fd, QString *error) const
{
    auto *file = dynamic_cast<FileBytes *>(m_bytes.get());
    const auto refuse = [&](const QString &why) {
        SystemCalls::close(fd);
        if (error)
            *error = why;
        return false;
    };
    if (!file)
        return refuse(QStringLiteral("the text is not read from a file"));
    struct stat st {};
    if (SystemCalls::statOpen(fd, &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_size) < m_size)
        return refuse(QStringLiteral("the copy is not the file"));
    std::atomic<bool> same{true};
    try {
        TaskPool::forEach(pageCount(), [this, fd, &same](qsizetype i) {
            if (!same.load())
                return;
            const Page &p = m_pages[size_t(i)];
            std::unique_ptr<char[]> buffer(new char[size_t(std::max(p.bytes, 1))]);
            if (readAt(fd, p.offset, buffer.get(), p.bytes) != p.bytes ||
                pageChecksum(buffer.get(), p.bytes) != p.checksum)
                same = false;
        });
    } catch (const std::bad_alloc &) {
        return refuse(QStringLiteral("out of memory"));
    }
    if (!same.load())
        return refuse(QStringLiteral("the copy is not the file"));
    file->switchTo(fd);
    return true;
}
