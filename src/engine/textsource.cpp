// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textsource.h"

#include "engine/pagecache.h"
#include "engine/sourcebytes.h"
#include "engine/textindexer.h"
#include "engine/unitscan.h"
#include "files/fileio.h"
#include "files/systemcalls.h"
#include "tasks/taskpool.h"

#include <algorithm>

#include <sys/stat.h>
#include <xxhash.h>

namespace {

// Serves an indexed text page by page, from bytes in memory or an open file. units() tries the
// page this thread used last, then the cache, then decodePage(), which fetches through bytes() and
// falls back on placeholder() when the page no longer matches its index entry. Those mismatches go
// to markDamaged(), which sets a lasting flag and calls the handler. Ids start at 1, so 0 can
// stand for no source in the per-thread memory.
std::atomic<quint64> g_nextSourceId{1};

// Keeps the part below a second, so that two writes within one second can be told apart: 2 s and 5
// ns give 2000000005.
qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

TextSource::TextSource(std::shared_ptr<Bytes> bytes, qint64 size, Encoding encoding)
    : m_id(g_nextSourceId++), m_bytes(std::move(bytes)), m_size(size), m_encoding(encoding),
      m_cache(std::make_unique<PageCache>())
{
    // Bytes in memory have no descriptor and keep a time of 0. For a file, this is the time
    // checkFile() later compares with.
    if (const int fd = descriptor(); fd >= 0) {
        struct stat st {};
        if (SystemCalls::statOpen(fd, &st) == 0)
            m_modifiedNs = modifiedNs(st);
    }
}

// Defined here because the header only declares PageCache, and unique_ptr needs the complete type
// to delete it.
TextSource::~TextSource() = default;

std::shared_ptr<const TextSource> TextSource::index(std::shared_ptr<Bytes> bytes,
                                                    const Options &options, Summary *summary,
                                                    QString *error)
{
    return TextIndexer::index(std::move(bytes), options, summary, error);
}

// bytes() and switchTo() compare this with the sums in the page index, so those must come from the
// same function.
quint64 TextSource::pageChecksum(const char *bytes, qsizetype size)
{
    return XXH3_64bits(bytes, size_t(size));
}

void TextSource::setCacheUnits(qsizetype units)
{
    PageCache::setBudget(units);
}

qsizetype TextSource::cacheUnits()
{
    return PageCache::budget();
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
    // Finds the first mark past the unit; the one before it is the answer, which needs marks
    // sorted by unit. With marks at 1000 and 2000, unit 2000 gives the second and unit 999 the
    // page's start. A page without marks has an empty range and also gives its start.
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
    // The array only points into the source's memory, so it must not outlive the source. No
    // checksum is computed on this path.
    if (const char *held = bytesInMemory(i)) {
        *out = QByteArray::fromRawData(held, p.bytes);
        return true;
    }
    out->resize(p.bytes);
    // The sum is taken only after a full read. On failure the buffer may still hold bytes that do
    // not match, so callers must heed the false.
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
    // The breaks are gathered at the end: 10 units with 2 breaks become 8 replacement characters,
    // then line feeds at 8 and 9.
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
    // The index fixed this page's length, and positions in the text rest on it, so a decode of any
    // other length is replaced by the placeholder.
    if (PageCodec::decode(raw.constData(), p.bytes, m_encoding, isFirstPage(i),
                          units->data.get()) != p.units) {
        markDamaged();
        return placeholder(i);
    }
    units->breaks.reserve(size_t(p.breaks));
    const char16_t *data = units->data.get();
    for (qsizetype k = 0; k < p.units; ++k) {
        // The result counts from k, so adding it gives the place in the page, and the loop's
        // increment steps past the break. "a\nb\n" gives 1 and 3.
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
    // One slot per thread serves all sources, hence the check on the id. It holds a reference, so
    // the page stays alive here even after the cache drops it.
    thread_local Last last;
    if (last.source == m_id && last.page == i && last.units)
        return last.units;
    UnitsPtr found = m_cache->find(i);
    if (!found) {
        found = decodePage(i);
        if (keep)
            found = m_cache->keep(i, std::move(found));
    }
    // Without keep, a page already cached is still used, but neither the cache nor this thread's
    // slot takes in a new one.
    if (keep) {
        last.source = m_id;
        last.page = i;
        last.units = found;
    }
    return found;
}

// The mark is set and read under the handler's lock: a handler set while a page is found
// damaged is then called exactly once: here, or by setDamageHandler.
void TextSource::markDamaged() const
{
    std::function<void()> handler;
    {
        const std::lock_guard lock(m_handlerMutex);
        // exchange() returns the earlier value, so only the first caller to find damage gets past
        // here.
        if (m_damaged.exchange(true))
            return;
        handler = m_damageHandler;
    }
    // Called with the lock released, since a handler that calls setDamageHandler() would otherwise
    // deadlock.
    if (handler)
        handler();
}

void TextSource::setDamageHandler(const std::function<void()> &handler) const
{
    bool already = false;
    {
        const std::lock_guard lock(m_handlerMutex);
        m_damageHandler = handler;
        already = m_damaged.load();
    }
    // Damage found before the handler was set is reported at once, on the calling thread.
    if (already && handler)
        handler();
}

TextSource::FileState TextSource::checkFile() const
{
    const int fd = descriptor();
    struct stat st {};
    if (fd < 0 || SystemCalls::statOpen(fd, &st) != 0)
        return FileState::Unchanged;
    // Size is judged before time. For 1000 bytes indexed, a file of 900 is Changed and damaged,
    // one of 1200 is Appended whatever its time, and one of 1000 is decided by its time.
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
    // The descriptor belongs to this method from the call on, so each refusal closes it.
    const auto refuse = [&](const QString &why) {
        SystemCalls::close(fd);
        if (error)
            *error = why;
        return false;
    };
    if (!file)
        return refuse(QStringLiteral("the text is not read from a file"));
    struct stat st {};
    // A longer file passes, as only the indexed pages are compared.
    if (SystemCalls::statOpen(fd, &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_size) < m_size)
        return refuse(QStringLiteral("the copy is not the file"));
    std::atomic<bool> same{true};
    try {
        TaskPool::forEach(pageCount(), [this, fd, &same](qsizetype i) {
            // Once one page differs, the remaining calls return without reading.
            if (!same.load())
                return;
            const Page &p = m_pages[size_t(i)];
            std::unique_ptr<char[]> buffer(new char[size_t(std::max(p.bytes, 1))]);
            if (FileIO::readAt(fd, buffer.get(), p.bytes, p.offset) != p.bytes ||
                pageChecksum(buffer.get(), p.bytes) != p.checksum)
                same = false;
        });
    } catch (const std::bad_alloc &) {
        return refuse(QStringLiteral("out of memory"));
    }
    if (!same.load())
        return refuse(QStringLiteral("the copy is not the file"));
    // Reached only when every page matched, so the index and the pages already decoded stay valid.
    file->switchTo(fd);
    return true;
}
