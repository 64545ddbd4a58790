// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/systemcalls.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// Stands in front of the program's file calls while it lives. Counts the calls on places under
// the folders it watches (in the order they are made, from any thread), can make one of them
// fail with an error or write only half of what it was given, and hands every call that was
// made to a recorder, with the places it touched.
class FileCallHook : public SystemCalls::Hook {
public:
    FileCallHook();
    ~FileCallHook() override;
    FileCallHook(const FileCallHook &) = delete;
    FileCallHook &operator=(const FileCallHook &) = delete;

    // Only calls on places under these folders count (all, when none are given).
    void watch(const QStringList &folders);
    // Those to leave out, inside them.
    void ignore(const QStringList &folders);

    struct Seen {
        SystemCalls::Kind kind;
        QString place;
        QString describe() const;
    };
    QList<Seen> seen() const;
    void forget();

    // The counted call number `n` (from 0) fails with `error`; with shortWrite a write is made
    // with half its bytes instead, and goes on.
    void failAt(int n, int error, bool shortWrite = false);
    bool faultMade() const;

    // The place of an open descriptor, or of a name in a folder's descriptor.
    static QString placeOf(int fd);
    static QString placeOf(int folder, const char *name);

    // Called for every call made under the watched folders, after it, with its result.
    using Recorder = std::function<void(const SystemCalls::Call &, long result)>;
    void setRecorder(Recorder recorder);
    // Called before every such call (the recorder's chance to see the state it starts from).
    using Before = std::function<void(const SystemCalls::Call &)>;
    void setBefore(Before before);

    int before(SystemCalls::Call &call) override;
    void after(const SystemCalls::Call &call, long result) override;

private:
    bool counts(const SystemCalls::Call &call, QString *place) const;

    mutable std::mutex m_mutex;
    QStringList m_folders;
    QStringList m_ignored;
    QList<Seen> m_seen;
    int m_failAt = -1;
    int m_error = 0;
    bool m_shortWrite = false;
    bool m_faultMade = false;
    Recorder m_recorder;
    Before m_before;
};
