// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/longfiletasks.h"

#include "longwork/longtask.h"
#include "textarea/textarea.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>

namespace {

// A beginning of a file being read, as a text, and how many of the file's bytes it holds.
struct Beginning {
    TextDecoder::Result decoded;
    qint64 bytes = 0;
};

// How many bytes a text is about to take in a file: its pages' bytes where it is a file's, a
// byte a unit for what was typed. Counts pages, decodes none.
qint64 estimatedBytes(const Text &text)
{
    qint64 bytes = 0;
    text.forEachRun(0, text.size(), [&bytes](const Text::Run &run) {
        if (!run.source) {
            bytes += run.length;
            return true;
        }
        const TextSource::Page &page = run.source->page(run.page);
        bytes += page.units > 0 ? qint64(double(page.bytes) * double(run.length) / page.units)
                                : run.length;
        return true;
    });
    return std::max<qint64>(bytes, 1);
}

} // namespace

LongFileTasks::LongFileTasks(TextArea &area) : m_area(area) {}

LongFileTasks::~LongFileTasks() = default;

bool LongFileTasks::isReading() const
{
    return m_task && m_task->task() == OpenProgress::Task::Reading;
}

bool LongFileTasks::deferUntilFree(QObject *context, std::function<void()> command)
{
    if (!m_task)
        return false;
    m_task->gate().defer(context, std::move(command));
    return true;
}

bool LongFileTasks::readsInBackground(const FileIdentity &file) const
{
    return file.known && file.size >= m_backgroundBytes;
}

TextFileReader::TextResult LongFileTasks::read(const QString &path, TextFileReader::Options options,
                                               qint64 size, std::unique_ptr<LongTask> *held)
{
    struct Shared {
        std::mutex mutex;
        std::optional<Beginning> first;
        std::optional<Beginning> more;
        std::atomic<qint64> done{0};
    };
    const auto shared = std::make_shared<Shared>();
    options.partBytes = m_backgroundPartBytes;
    options.threads = m_readingThreads;
    options.morePagesInterval = m_readingInterval;
    options.firstPages = [shared](const TextDecoder::Result &first, qint64 bytes) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->first = Beginning{first, bytes};
        }
        LongTask::wake();
    };
    options.morePages = [shared](const TextDecoder::Result &more, qint64 bytes) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->more = Beginning{more, bytes};
        }
        LongTask::wake();
    };

    TextArea &area = m_area;
    // The scroll bar takes the rest of the file as text like its beginning.
    const auto estimate = [&area, size](const Beginning &beginning) {
        if (beginning.bytes > 0)
            area.setLengthHint(qsizetype(double(beginning.decoded.text.size()) * double(size) /
                                         double(beginning.bytes)));
    };
    TextFileReader::TextResult result;
    try {
        // No quiet wait: the window paints the file's beginning as soon as it is read.
        result = LongTask::run<TextFileReader::TextResult>(
            area, OpenProgress::Task::Reading, std::chrono::milliseconds(0),
            [shared, path, options, afterPart = m_afterPart](const std::stop_token &stop) mutable {
                options.progress = [shared, afterPart, stop](qint64 done, qint64 total) {
                    shared->done = done;
                    if (afterPart)
                        afterPart(done, total);
                    return !stop.stop_requested();
                };
                return TextFileReader::readText(path, options);
            },
            [&](LongTask &task) {
                std::optional<Beginning> first;
                std::optional<Beginning> more;
                {
                    const std::lock_guard lock(shared->mutex);
                    first = std::exchange(shared->first, std::nullopt);
                    more = std::exchange(shared->more, std::nullopt);
                }
                if (first) {
                    area.loadContentAside(first->decoded.text);
                    estimate(*first);
                }
                if (more && area.hasAside() && more->decoded.text.size() > area.length()) {
                    area.growContent(more->decoded.text);
                    estimate(*more);
                }
                task.setProgress(shared->done.load(), size);
            },
            &m_task, held);
    } catch (const std::bad_alloc &) {
        result = TextFileReader::TextResult();
        result.error = QStringLiteral("out of memory");
    }
    // The window closed meanwhile (the program is ending): the rest was not wanted.
    result.stopped = *held && (*held)->ending();
    return result;
}

LongFileTasks::Saved LongFileTasks::save(const FileLookup &target, const Text &content,
                                         const TextFormat &format, TextEncoder::LostPages lost,
                                         const SaveNotice &notice, std::unique_ptr<LongTask> *held)
{
    // A text read on demand from the very file it is saved over reads from the save's backup
    // copy before the file is overwritten in place.
    TextFileWriter::Options options;
    const FileIdentity file = target.identity();
    options.producerReadsTarget = TextFileReader::readsFrom(content, file);
    options.backupReady = [content, file](const QString &backup) {
        return TextFileReader::readFromBackup(content, file, backup);
    };
    if (notice) {
        options.beforeCommit = [notice, path = target.resolved](const FileIdentity &identity) {
            notice(path, identity);
        };
    }
    struct Progress {
        std::atomic<qint64> written{0};
        std::atomic<bool> stopped{false};
    };
    const auto progress = std::make_shared<Progress>();
    const qint64 total = estimatedBytes(content);
    Saved saved = LongTask::run<Saved>(
        m_area, OpenProgress::Task::Saving, std::chrono::milliseconds(QuietSaveMs),
        [progress, target, content, format, options, beforeBlock = m_beforeBlock,
         lost](const std::stop_token &stop) {
            const TextFileWriter::Producer produce = [&](const TextFileWriter::Sink &sink) {
                progress->written = 0;
                return TextEncoder::encode(
                    content, format,
                    [&](QByteArrayView block) {
                        if (beforeBlock)
                            beforeBlock(progress->written.load());
                        // A logout or the close box of a window that was made to wait: the journal
                        // holds the text, and the writer leaves the file as it was.
                        if (stop.stop_requested()) {
                            progress->stopped = true;
                            return false;
                        }
                        progress->written += block.size();
                        return sink(block);
                    },
                    TextEncoder::DefaultBlockSize, 0, lost);
            };
            Saved out;
            out.ok = TextFileWriter::write(target, produce, nullptr, &out.identity, options,
                                           &out.outcome);
            return out;
        },
        [progress, total](LongTask &task) {
            if (task.ending())
                progress->stopped = true;
            task.setProgress(std::min(progress->written.load(), total * 99 / 100), total);
        },
        &m_task, held);
    saved.ended = progress->stopped.load();
    return saved;
}

std::optional<bool> LongFileTasks::compare(const FileChangeWatch::Comparison &comparison)
{
    const auto done = std::make_shared<std::atomic<qint64>>(0);
    try {
        return LongTask::run<std::optional<bool>>(
            m_area, OpenProgress::Task::Saving, std::chrono::milliseconds(QuietSaveMs),
            [comparison, done](const std::stop_token &stop) {
                return comparison.run(stop, done.get());
            },
            [done, total = comparison.now.size](LongTask &task) {
                task.setProgress(done->load(), total);
            },
            &m_task);
    } catch (const std::bad_alloc &) {
        return std::nullopt; // only the identity can tell, then
    }
}
