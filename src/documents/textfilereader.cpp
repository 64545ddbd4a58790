// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textfilereader.h"

#include "documents/localfilename.h"

#include "engine/text.h"
#include "engine/textsource.h"
#include "files/filedescriptor.h"
#include "files/systemcalls.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The error is whatever the last system call left behind, so call this straight after the failing
// call, before anything else can overwrite it.
QString systemError(const char *step)
{
    return SystemError::last(step).message();
}

} // namespace

qint64 TextFileReader::defaultSizeLimit()
{
    constexpr qint64 kMinimum = qint64(1) << 20;
    qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    // sysconf gives -1 for what it cannot tell, which can leave memory negative; the address-space
    // limit is then taken alone, since std::min would pick the negative number.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        memory = memory > 0 ? std::min(memory, qint64(limit.rlim_cur)) : qint64(limit.rlim_cur);
    // With 16 GiB of memory and no address-space limit this gives 16 / 2 / 8 = 1 GiB. The floor
    // also catches a memory size that could not be read.
    return std::max(memory / 2 / OpenBytesPerFileByte, kMinimum);
}

namespace {

// Opens path for reading if it is a regular file within the limit; not open, with error set,
// otherwise.
FileDescriptor openRegularFile(const QString &path, qint64 sizeLimit, qint64 *size, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name");
        return {};
    }
    const QByteArray native = LocalFileName::encode(path);

    // Look before opening: opening a device can have effects of its own.
    struct stat st {};
    if (SystemCalls::stat(native.constData(), &st) != 0) {
        *error = systemError("stat");
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return {};
    }

    // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile, open does not wait.
    FileDescriptor fd(
        SystemCalls::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen()) {
        *error = systemError("open");
        return {};
    }
    // The name may have come to mean another file since the first stat, so type and size are taken
    // again from the descriptor. From here on they describe the file that will really be read.
    if (SystemCalls::statOpen(fd.get(), &st) != 0) {
        *error = systemError("stat");
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return {};
    }
    // A file of exactly sizeLimit bytes passes. The size is written only on success, and it is the
    // size at this moment: the file may still grow or shrink while it is read.
    if (st.st_size > sizeLimit) {
        *error = QStringLiteral("file too large");
        return {};
    }
    *size = st.st_size;
    return fd;
}

} // namespace

TextFileReader::Result TextFileReader::read(const QString &path, qint64 sizeLimit)
{
    Result result;
    qint64 size = 0;
    const FileDescriptor file = openRegularFile(path, sizeLimit, &size, &result.error);
    if (!file.isOpen())
        return result;
    const int fd = file.get();

    QByteArray bytes;
    // The buffer is sized from what the file claims to be, which may be more than can be
    // allocated; that becomes an ordinary failure here.
    try {
        bytes.resize(qsizetype(size));
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }
    // The first done bytes of the buffer hold file data; the rest is room still to be filled. The
    // loop ends only at end of file or on an error, so short reads simply go round again.
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since fstat; read on, within the limit.
            if (bytes.size() >= sizeLimit) {
                // The buffer may not grow past the limit, so one byte read aside tells a file that
                // ends exactly there from one that goes on.
                char probe;
                const ssize_t n = SystemCalls::read(fd, &probe, 1);
                if (n == 0)
                    break;
                result.error = n < 0 ? systemError("read") : QStringLiteral("file too large");
                return result;
            }
            // A 10-byte file fills its buffer at once, gets room for 4096 bytes, reads 0 and is
            // cut back to 10. Doubling keeps the reallocations few when a file keeps growing, and
            // the cap makes the buffer stop at the limit, where the probe takes over.
            bytes.resize(std::min<qint64>(sizeLimit, std::max<qint64>(4096, bytes.size() * 2)));
        }
        const ssize_t n = SystemCalls::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0) {
            result.error = systemError("read");
            return result;
        }
        if (n == 0)
            break;
        done += n;
    }
    // Drops the room that was never filled, whether it was added by growing or left because the
    // file shrank after its size was taken.
    bytes.truncate(done);
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}

namespace {

// Gives bytes, or -1 when the figure cannot be had, which memoryHoldLimit takes as no bound at
// all.
qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    while (!meminfo.atEnd()) {
        const QByteArray line = meminfo.readLine();
        // The label is 13 characters long and the figure after it is in units of 1024 bytes:
        // "MemAvailable:   2048 kB" gives 2097152.
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

qint64 TextFileReader::memoryHoldLimit()
{
    // With 16 GiB installed and 4 GiB available, the bounds are 2 GiB and 1 GiB, so 1 GiB is the
    // limit.
    qint64 limit = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE)) / 8;
    const qint64 available = availableMemory();
    if (available >= 0)
        limit = std::min(limit, available / 4);
    rlimit as{};
    // The quarter is taken while the value is still unsigned, so even a huge limit fits a qint64.
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min(limit, qint64(as.rlim_cur / 4));
    // A physical size that could not be read may leave the limit negative; as 0 it lets only empty
    // files be held in memory.
    return std::max<qint64>(limit, 0);
}

TextFileReader::TextResult TextFileReader::readText(const QString &path, qint64 sizeLimit,
                                                    qsizetype blockSize)
{
    Options options;
    options.sizeLimit = sizeLimit;
    options.blockSize = blockSize;
    return readText(path, options);
}

namespace {

TextFileReader::TextResult readWhole(const QString &path, const TextFileReader::Options &options);

} // namespace

TextFileReader::TextResult TextFileReader::readText(const QString &path, const Options &options)
{
    // Memory that runs out anywhere in the reading, on any of its threads, refuses the file.
    try {
        return readWhole(path, options);
    } catch (const std::bad_alloc &) {
        // A fresh result, so that nothing half filled reaches the caller.
        TextResult result;
        result.error = QStringLiteral("out of memory");
        return result;
    }
}

namespace {

TextFileReader::TextResult readWhole(const QString &path, const TextFileReader::Options &options)
{
    using Options = TextFileReader::Options;
    using TextResult = TextFileReader::TextResult;
    TextResult result;
    qint64 size = 0;
    const FileDescriptor file = openRegularFile(path, options.sizeLimit, &size, &result.error);
    if (!file.isOpen())
        return result;
    const int fd = file.get();
    // Taken before any content is read, to be compared with the state afterwards; a change in
    // between makes the checksum unusable.
    const FileIdentity before = FileIdentity::ofDescriptor(fd);
    if (!before.known) {
        result.error = systemError("stat");
        return result;
    }

    // Only a negative option asks for the computed limit; 0 is a real limit, under which only an
    // empty file is held in memory.
    const qint64 holdLimit =
        options.holdLimit >= 0 ? options.holdLimit : TextFileReader::memoryHoldLimit();
    const bool inMemory = options.hold == Options::Hold::InMemory ||
                          (options.hold == Options::Hold::ByLimit && size <= holdLimit);
    TextSource::Options indexing;
    indexing.pageBytes = TextDecoder::pageBytesFor(options.blockSize);
    indexing.partBytes = options.partBytes;
    indexing.threads = options.threads;
    // The blocks must be the size FileChecksum works in, because the sums gathered during indexing
    // are joined by FileChecksum at the end instead of reading the file a second time.
    indexing.blockBytes = FileChecksum::BlockBytes;
    indexing.blockSum = [](const char *data, qsizetype n) {
        return FileChecksum::blockSum(QByteArrayView(data, n));
    };
    indexing.progress = options.progress;
    // The returned function keeps only a reference to the callback, so it must be given one that
    // outlives the indexing, as the members of options do, and never a temporary.
    const auto handOn = [](const Options::Beginning &to) {
        return [&to](const std::shared_ptr<const TextSource> &source,
                     const TextSource::Summary &summary) {
            // The bytes covered so far end where the last page ends: a last page at offset 8192
            // with 100 bytes gives 8292. Without pages it is 0.
            const qsizetype pages = source->pageCount();
            const qint64 bytes =
                pages > 0 ? source->page(pages - 1).offset + source->page(pages - 1).bytes : 0;
            to(TextDecoder::fromSource(source, summary), bytes);
        };
    };
    // Wrapped only when set: a wrapper around an empty callback would look set to the indexing and
    // throw when called.
    if (options.firstPages)
        indexing.firstPages = handOn(options.firstPages);
    if (options.morePages)
        indexing.morePages = handOn(options.morePages);
    indexing.morePagesInterval = options.morePagesInterval;

    std::shared_ptr<TextSource::Bytes> bytes;
    try {
        if (inMemory) {
            // Left uninitialized because the indexing fills it from fd, so clearing a large buffer
            // first would be wasted work.
            bytes = TextSource::inMemory(QByteArray(qsizetype(size), Qt::Uninitialized));
            indexing.fillFrom = fd;
        } else {
            // The text keeps a descriptor of its own: the file stays readable through it
            // whatever happens to its name.
            FileDescriptor own(SystemCalls::duplicate(fd));
            if (!own.isOpen()) {
                result.error = systemError("dup");
                return result;
            }
            // release() gives the descriptor up to the source; otherwise own would close it at the
            // end of this block while the text still needs it.
            bytes = TextSource::fromDescriptor(own.release(), size);
        }
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }

    TextSource::Summary summary;
    std::shared_ptr<const TextSource> source;
    try {
        source = TextSource::index(bytes, indexing, &summary, &result.error);
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }
    if (!source)
        return result;
    result.identity = FileIdentity::ofDescriptor(fd);
    // Without the file's state after the reading nothing can be said of what was read.
    if (!result.identity.known) {
        result.error = systemError("stat");
        return result;
    }
    // Besides the two states matching, the size must equal the one seen at opening: a change made
    // after that but before the first state was taken would show in neither comparison of states.
    result.identity.checksum = FileChecksum::join(summary.blockSums);
    // The checksum counts only when the file stood still while it was read.
    result.identity.checksumKnown =
        result.identity.sameState(before) && result.identity.size == size;
    result.decoded = TextDecoder::fromSource(source, summary);
    result.readsFile = !inMemory;
    result.ok = true;
    return result;
}

} // namespace

bool TextFileReader::mayHaveLost(const Text &text)
{
    for (const auto &source : text.sources()) {
        if (source->inMemory())
            continue;
        // True is only a suspicion, since a file can be touched without its text changing;
        // lostCharacters reads the pages to find out.
        if (source->damaged() || source->checkFile() == TextSource::FileState::Changed)
            return true;
    }
    return false;
}

qint64 TextFileReader::lostCharacters(const Text &text)
{
    qint64 lost = 0;
    // The last page checked is remembered, so that neighbouring runs which edits have cut from one
    // page cost a single read.
    const TextSource *checked = nullptr;
    qsizetype checkedPage = -1;
    bool checkedLost = false;
    QByteArray bytes;
    text.forEachRun(0, text.size(), [&](const Text::Run &run) {
        // Runs without a source, or with one held in memory, do not depend on a file and cannot be
        // lost. Returning true goes on to the next run.
        if (!run.source || run.source->inMemory())
            return true;
        if (run.source != checked || run.page != checkedPage) {
            checked = run.source;
            checkedPage = run.page;
            checkedLost = !run.source->bytes(run.page, &bytes);
        }
        if (!checkedLost)
            return true;
        // A page still decoded from before shows what was read: only what shows as the
        // placeholder is lost.
        const TextSource::UnitsPtr shown = run.source->units(run.page, false);
        // The placeholder lines up with the page unit for unit, so the same offset serves both. A
        // run at offset 10 of length 5 compares units 10 to 14 and adds 5 if all match, otherwise
        // nothing.
        const TextSource::UnitsPtr placeholder = run.source->placeholderUnits(run.page);
        if (std::equal(shown->data.get() + run.offset, shown->data.get() + run.offset + run.length,
                       placeholder->data.get() + run.offset))
            lost += run.length;
        return true;
    });
    return lost;
}

bool TextFileReader::readsFrom(const Text &text, const FileIdentity &file)
{
    // The open descriptor is compared, not a path, so a file renamed since it was read is still
    // recognised.
    for (const auto &source : text.sources()) {
        const int fd = source->descriptor();
        if (fd >= 0 && FileIdentity::ofDescriptor(fd).sameFile(file))
            return true;
    }
    return false;
}

bool TextFileReader::readFromBackup(const Text &text, const FileIdentity &file,
                                    const QString &backupPath, QString *error)
{
    // Sources that do not read from that file are passed over; if none does, nothing is opened and
    // the answer is true.
    for (const auto &source : text.sources()) {
        const int fd = source->descriptor();
        if (fd < 0 || !FileIdentity::ofDescriptor(fd).sameFile(file))
            continue;
        // Opened anew for each matching source, so that no two share a descriptor. It goes to
        // switchTo as a plain number and is not closed here, whatever the outcome.
        const int backup = SystemCalls::open(LocalFileName::encode(backupPath).constData(),
                                             O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (backup < 0) {
            if (error)
                *error = systemError("open backup");
            return false;
        }
        if (!source->switchTo(backup, error))
            return false;
    }
    return true;
}
