// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/fileidentity.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

struct FileLookup;

// Tells whether a document's file has been changed on disk by someone else since the document
// read or saved it, and remembers which change the user has been told of, so that nobody is
// asked twice about the same one. Nothing here asks anything: the commands ask when it matters
// (a save over the file, reopening it, the window coming back to the user).
//
// A change shows in the file's identity (size, modification time, device and inode: a rename
// over the name or a deletion shows there too); a change that keeps all of those (a rewrite of
// the same size within the clock's resolution, or with the old time put back) is caught by the
// checksum, which is compared before a save and whenever inotify (through QFileSystemWatcher,
// on the file and its folder) has reported activity since. A file whose bytes are as they were
// counts as unchanged, whatever its time or inode.
class FileChangeWatch : public QObject {
    Q_OBJECT
public:
    enum class State { Unchanged, Changed, Deleted };
    enum class Depth {
        Quick, // the identity, and the checksum only when inotify saw the file touched
        Full,  // the checksum too, always
    };

    explicit FileChangeWatch(QObject *parent = nullptr);

    // Watches path, which held the bytes of identity (and their checksum, when known) as the
    // document read or wrote them. Forgets every change reported before.
    void watch(const QString &path, const FileIdentity &identity);
    void stop();
    // The program writes the file itself meanwhile: that is no change by someone else. resume()
    // takes up the watch again from the same state.
    void suspend();
    void resume();

    const QString &path() const { return m_path; }

    State check(Depth depth);

    // A comparison of the file's bytes with those it held, where the identity alone cannot
    // settle check(): it holds copies of what it needs, so that a long one runs on a thread of
    // its own while the window stays alive, and settle() takes its answer.
    struct Comparison {
        QString path;
        FileIdentity baseline;
        FileIdentity now;
        // Whether the file holds the baseline's bytes; nothing when it could not be read whole
        // (or was stopped), where only the identity can tell. `done` counts the bytes read.
        std::optional<bool> run(const std::stop_token &stop = {},
                                std::atomic<qint64> *done = nullptr) const;
    };
    // check(), up to where the file's bytes are needed: then the comparison to make, whose answer
    // settle() turns into the state.
    std::variant<State, Comparison> begin(Depth depth);
    // begin(), from what a lookup of the watched file found just now, which is not looked up
    // again.
    std::variant<State, Comparison> begin(Depth depth, const FileLookup &now);
    State settle(const Comparison &comparison, std::optional<bool> same);
    // For tests: called by every comparison before it reads, on the thread that runs it.
    static void setBeforeComparing(std::function<void()> hook);
    // The user has been told of what the last check found; isReported() is true while the
    // file stays as it was then.
    void markReported();
    bool isReported() const;

private:
    static QString folderOf(const QString &path);
    // begin() from the file's identity now, or from the error number of the stat that found none
    // (0: something other than a regular file is there).
    std::variant<State, Comparison> beginFrom(Depth depth, const FileIdentity &now, int error);
    void dropFileWatch();
    void follow();

    QFileSystemWatcher m_watcher;
    QString m_path;
    FileIdentity m_baseline;
    bool m_suspended = false;
    // inotify reported activity on the file since the last full comparison.
    bool m_touched = false;

    State m_lastState = State::Unchanged;
    FileIdentity m_lastSeen;
    bool m_reported = false;
    State m_reportedState = State::Unchanged;
    FileIdentity m_reportedSeen;
};
