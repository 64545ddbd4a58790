// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "files/filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class JournalFolder;

// One run's journal file, as its writer's thread keeps it. A whole journal is written beside the
// name and takes it once it is on disk; records are appended, each write synced, and cut back
// to the last whole record when a write fails. What could not be written yet is owed, and
// written first the next time. The folder's names are synced after every change to them, and
// an older journal of the same text goes only once the folder holds this one's name for
// certain.
class JournalFile {
public:
    JournalFile(std::shared_ptr<JournalFolder> folder, QString name);
    ~JournalFile();
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    const QString &name() const { return m_name; }
    JournalFolder &folder() const { return *m_folder; }
    // Where a whole journal is written before it takes the name.
    QString freshName() const;

    // The file holds a complete journal that records may follow.
    bool isUsable() const { return m_usable; }
    // There is a journal: one on disk, or a whole one owed.
    bool exists() const { return m_usable || !m_owed.isEmpty(); }
    // What failed to be written can be written later; otherwise the journal needs a fresh start.
    bool canRetry() const { return m_usable || m_owedIsFresh; }
    // The system's error number of the last call that failed.
    int lastError() const { return m_lastError; }
    void setLastError(int error) { m_lastError = error; }
    // Every byte written to the journal and beside it; read from any thread.
    quint64 bytesWritten() const { return m_bytesWritten.load(); }

    // A whole journal to replace the file, and an older journal of the same text that goes once
    // it is on disk; or records to follow what the file holds.
    void oweFresh(QByteArray journal, const QString &replaces, bool replacesDamaged);
    void owe(const QByteArray &records);
    // Writes what is owed and settles the folder; false, keeping what it could not write, when
    // either fails.
    bool writeOwed();

    // A whole journal of `start` (the preamble and header) and a snapshot of `text`, in place at
    // once: what a fresh start with a copy of the text writes. Given up when `stop` is set.
    bool writeText(const QByteArray &start, const Text &text, const std::atomic<bool> &stop);
    bool writeFresh(const QByteArray &bytes);
    bool append(const QByteArray &bytes);
    // An ended run's journal, cut back to `length`, becomes this file.
    bool takeOver(const QString &journal, qint64 length);

    // A complete journal, written beside the file by someone else, took its place: it is `fd`
    // from now on, with every append owed already in it.
    void replacedBy(FileDescriptor fd, qint64 size);
    // Writes every byte to fd (this file or one beside it) and counts them.
    bool write(int fd, const QByteArray &bytes);

    // The older journal goes once the folder holds this one's name for certain.
    void olderGoes(const QString &older, bool damaged);
    // Syncs the folder's names (and then removes an older journal that waits for that); false,
    // to be tried again with the next batch, when the folder cannot be synced.
    bool settleFolder();
    // The journal, anything beside it and `older` go from the folder.
    void removeAll(const QString &older, bool olderDamaged);

    // Done with this journal: closed, nothing owed, no older one to remove.
    void close();
    // The journal on disk cannot take records any more, and nothing owed is of use.
    void lose();

private:
    // A new file where a whole journal is written, with nothing left there before.
    FileDescriptor createFresh();
    void use(FileDescriptor fd, qint64 size);
    void removeOlder(const QString &older, bool damaged);

    std::shared_ptr<JournalFolder> m_folder;
    const QString m_name;
    FileDescriptor m_fd;
    qint64 m_size = 0;
    bool m_usable = false;
    // A name of the folder changed and is not yet synced; and an older journal to remove then.
    bool m_folderUnsynced = false;
    QString m_older;
    bool m_olderDamaged = false;
    // Records that could not be written yet; when m_owedIsFresh, a whole fresh journal.
    QByteArray m_owed;
    bool m_owedIsFresh = false;
    QString m_replaces; // to go once the owed journal is on disk
    bool m_replacesDamaged = false;
    int m_lastError = 0;
    std::atomic<quint64> m_bytesWritten{0};
};
