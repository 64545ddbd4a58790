// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalwriter.h"

#include "recovery/journalcopy.h"

#include <cerrno>
#include <new>

JournalWriter::JournalWriter(std::shared_ptr<JournalFolder> folder, QString fileName,
                             ProcessIdentity owner, FailureHandler failed)
    : m_owner(owner), m_failed(std::move(failed)), m_file(std::move(folder), std::move(fileName)),
      m_encoder(owner)
{
    m_running = m_thread.start([this] { run(); });
}

JournalWriter::~JournalWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_abort = true;
    m_wake.notify_all();
    m_thread.join();
    m_file.close();
}

void JournalWriter::queue(Command command)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(command));
        ++m_submitted;
    }
    m_wake.notify_one();
}

void JournalWriter::submit(Batch batch)
{
    queue({Command::Kind::Write, std::move(batch), {}, {}});
}

void JournalWriter::adopt(Adoption adoption)
{
    queue({Command::Kind::Adopt, {}, std::move(adoption), {}});
}

void JournalWriter::discard(const QString &older, bool olderDamaged)
{
    Batch forget;
    forget.replaces = older;
    forget.replacesDamaged = olderDamaged;
    {
        std::lock_guard lock(m_mutex);
        // Nothing queued before matters any more, except an older journal still to remove.
        for (const Command &dropped : m_queue) {
            if (forget.replaces.isEmpty() && !dropped.batch.replaces.isEmpty()) {
                forget.replaces = dropped.batch.replaces;
                forget.replacesDamaged = dropped.batch.replacesDamaged;
            }
        }
        m_submitted -= m_queue.size();
        m_queue.clear();
        m_queue.push_back({Command::Kind::Discard, std::move(forget), {}, {}});
        ++m_submitted;
    }
    m_wake.notify_one();
}

void JournalWriter::markSaved(const JournalRecords::SavedFile &saved,
                              std::chrono::milliseconds bound)
{
    quint64 target = 0;
    {
        std::lock_guard lock(m_mutex);
        Command command{Command::Kind::Saved, {}, {}, saved};
        m_queue.push_back(std::move(command));
        target = ++m_submitted;
    }
    m_wake.notify_one();
    std::unique_lock lock(m_mutex);
    m_idle.wait_for(lock, bound, [&] { return m_done >= target; });
}

bool JournalWriter::isBusy()
{
    std::lock_guard lock(m_mutex);
    return m_done < m_submitted;
}

bool JournalWriter::waitIdle(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_submitted;
    return m_idle.wait_for(lock, bound, [&] { return m_done >= target; });
}

bool JournalWriter::waitForNeededCopy(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, bound, [&] { return !m_neededCopyRunning; });
}

bool JournalWriter::waitForCopy(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, bound, [&] { return !m_copyRunning && m_done >= m_submitted; });
}

void JournalWriter::run()
{
    for (;;) {
        std::optional<Command> command;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || m_copy; });
            if (!m_queue.empty()) {
                command = std::move(m_queue.front());
                m_queue.pop_front();
            } else if (m_stop) {
                break;
            }
        }
        if (!command) {
            // Nothing handed over waits: the copy goes on, a block at a time.
            try {
                copyStep();
            } catch (const std::bad_alloc &) {
                // The journal goes on without the copy, which is tried again later.
                copyFailed();
            }
            continue;
        }
        try {
            process(*command);
        } catch (const std::bad_alloc &) {
            // No memory for the records this time: the journal on disk stays as the last batch
            // left it, and the next flush starts it afresh.
            m_file.setLastError(ENOMEM);
            fail(Failure::NeedsStart);
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_done;
        }
        m_idle.notify_all();
    }
    abandonCopy();
}

void JournalWriter::process(Command &command)
{
    switch (command.kind) {
    case Command::Kind::Discard:
        forget();
        m_file.removeAll(command.batch.replaces, command.batch.replacesDamaged);
        return;
    case Command::Kind::Adopt:
        adoptJournal(command.adoption);
        return;
    case Command::Kind::Write:
        write(command.batch);
        return;
    case Command::Kind::Saved:
        writeSaved(command.saved);
        return;
    }
}

void JournalWriter::forget()
{
    abandonCopy();
    m_file.close();
    m_baseFile.reset();
    m_dependsOnFile = false;
    m_copyWanted = false;
    m_nextCopy = {};
}

// The copy holds the text after the stretches: what the journal held before is superseded, and
// the edits that follow start from it as they would from the stretches.
bool JournalWriter::copiesInstead(const Batch &batch)
{
    qsizetype units = 0;
    for (const EditTracker::Range &range : batch.ranges)
        units += range.length;
    return units >= CopyInsteadUnits && units >= batch.text.size() / 2;
}

void JournalWriter::write(Batch &batch)
{
    using Start = Batch::Start;
    if (batch.start != Start::Text && copiesInstead(batch))
        batch.start = Start::Text;
    if (batch.start != Start::None) {
        forget();
        if (batch.origin)
            m_encoder.begin(*batch.origin);
    }
    switch (batch.start) {
    case Start::Text:
        writeCopyOfText(batch);
        return;
    case Start::File:
    case Start::Empty:
        if (batch.start == Start::File)
            standOnFile(m_encoder.origin());
        m_file.oweFresh(freshJournal(batch), batch.replaces, batch.replacesDamaged);
        break;
    case Start::None:
        if (!m_file.exists()) {
            // A journal that never began, or is gone: these stretches alone say nothing.
            fail(Failure::NeedsStart);
            return;
        }
        if (!batch.ranges.empty())
            oweRecords(JournalEncoder::edits(batch.text, batch.ranges));
        break;
    }
    if (!m_file.writeOwed()) {
        // A journal that is gone cannot take appends any more; any other write is tried again.
        fail(m_file.canRetry() ? Failure::Retrying : Failure::NeedsStart);
        return;
    }
    checkFile(batch.text);
    if (batch.fullCopy && !m_copy)
        startCopy(batch.text, false);
}

void JournalWriter::writeCopyOfText(const Batch &batch)
{
    if (!m_file.writeText(m_encoder.start(), batch.text, m_abort)) {
        fail(Failure::NeedsStart);
        return;
    }
    m_file.olderGoes(batch.replaces, batch.replacesDamaged);
    if (!m_file.settleFolder())
        fail(Failure::Retrying);
}

QByteArray JournalWriter::freshJournal(const Batch &batch) const
{
    QByteArray journal = m_encoder.start();
    if (batch.start == Batch::Start::File)
        journal += JournalEncoder::fileBase(batch.baseUnits);
    else
        journal += JournalEncoder::snapshotStart(0) + JournalEncoder::snapshotEnd(0);
    return journal + JournalEncoder::edits(batch.text, batch.ranges) + JournalEncoder::sealed();
}

void JournalWriter::writeSaved(const JournalRecords::SavedFile &saved)
{
    if (!m_file.exists())
        return; // no journal: nothing to say of it
    // After what the journal still owes, so that it is the last word.
    oweRecords(JournalEncoder::saved(saved));
    if (!m_file.writeOwed())
        fail(m_file.canRetry() ? Failure::Retrying : Failure::NeedsStart);
}

void JournalWriter::oweRecords(const QByteArray &records)
{
    m_file.owe(records);
    if (m_copy)
        m_copy->follow(records);
}

void JournalWriter::adoptJournal(const Adoption &adoption)
{
    forget();
    m_encoder.begin(adoption.origin);
    switch (adoptEndedJournal(m_file, adoption, m_encoder)) {
    case AdoptionResult::Failed:
        fail(Failure::NeedsStart);
        return;
    case AdoptionResult::Unsettled:
        fail(Failure::Retrying);
        break;
    case AdoptionResult::Adopted:
        break;
    }
    if (adoption.fileBased)
        standOnFile(adoption.origin);
}

void JournalWriter::standOnFile(const DocumentOrigin &origin)
{
    m_baseFile.emplace(origin.path, origin.file);
    m_dependsOnFile = true;
}

void JournalWriter::fail(Failure failure)
{
    if (failure == Failure::NeedsStart)
        m_file.lose();
    if (!m_failed || m_abort)
        return;
    try {
        m_failed(failure, m_file.lastError());
    } catch (const std::bad_alloc &) {
        // Not even the news could be sent: the next flush finds the journal as it is.
    }
}

// The file the edits start from is looked at after every batch: once it no longer holds the
// bytes they start from, only a copy of the text can bring it back.
void JournalWriter::checkFile(const Text &text)
{
    if (!m_baseFile || (m_copy && m_copy->isNeeded()))
        return;
    if (!m_copyWanted) {
        if (m_baseFile->stillHolds())
            return;
        m_copyWanted = true;
    }
    if (m_copy) {
        // A copy taken for the journal's length is under way: it is now the one that counts.
        m_copy->setNeeded();
        showCopy();
    } else if (std::chrono::steady_clock::now() >= m_nextCopy) {
        startCopy(text, true);
    }
}

void JournalWriter::startCopy(const Text &text, bool needed)
{
    abandonCopy();
    m_copy = JournalCopy::begin(m_file, m_encoder.start(), text, needed);
    if (!m_copy) {
        m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
        return;
    }
    showCopy();
}

void JournalWriter::copyStep()
{
    if (!m_copy)
        return;
    if (m_abort) {
        abandonCopy();
        return;
    }
    switch (m_copy->step()) {
    case JournalCopy::Progress::Going:
        return;
    case JournalCopy::Progress::Failed:
        copyFailed();
        return;
    case JournalCopy::Progress::Done:
        m_baseFile.reset();
        m_dependsOnFile = false;
        m_copyWanted = false;
        abandonCopy();
        return;
    }
}

void JournalWriter::copyFailed()
{
    abandonCopy();
    m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
}

void JournalWriter::abandonCopy()
{
    if (!m_copy)
        return;
    m_copy.reset();
    showCopy();
}

void JournalWriter::showCopy()
{
    {
        std::lock_guard lock(m_mutex);
        m_copyRunning = m_copy != nullptr;
        m_neededCopyRunning = m_copy && m_copy->isNeeded();
    }
    m_idle.notify_all();
}
