// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textsource.h"

#include <QByteArray>

#include <memory>
#include <mutex>

// Bytes held in memory: a file read whole at open, or filled while it is indexed.
class MemoryBytes final : public TextSource::Bytes {
public:
    explicit MemoryBytes(QByteArray bytes);
    qint64 size() const override { return m_bytes.size(); }
    qint64 read(qint64 offset, char *buffer, qint64 n) const override;
    const char *data() const override { return m_bytes.constData(); }
    // While indexing fills it; nobody reads it before.
    char *fillable() { return m_bytes.data(); }

private:
    QByteArray m_bytes;
};

// Bytes read on demand from an open file, which they own. The file may be swapped for another
// with the same bytes while other threads read: each read holds the descriptor it began with.
class FileBytes final : public TextSource::Bytes {
public:
    FileBytes(int fd, qint64 size);
    qint64 size() const override { return m_size; }
    // A short count at the end or on an error, never a negative one.
    qint64 read(qint64 offset, char *buffer, qint64 n) const override;
    int descriptor() const;
    // Reads from fd from now on; the old descriptor closes once the last read through it ends.
    void switchTo(int fd);

private:
    struct Handle {
        explicit Handle(int f) : fd(f) {}
        ~Handle();
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;
        int fd;
    };
    std::shared_ptr<Handle> current() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<Handle> m_handle;
    qint64 m_size;
};
