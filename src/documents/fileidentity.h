// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <vector>

struct stat;

// What tells one state of a file from another: which file it is (device and inode), its size
// and modification time as the kernel reports them, and a checksum of its bytes. A document
// keeps the identity of the bytes it was read from or last written to, so that it can tell
// later whether the file on disk still holds them: before a save overwrites it, when the
// recovery journal replays edits onto it, and when the text is read from the file again.
struct FileIdentity {
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch
    // FileChecksum of the bytes; only meaningful with checksumKnown.
    quint64 checksum = 0;
    bool checksumKnown = false;

    // The identity of an open file or of a path (following links), without a checksum; an
    // identity that is not known when there is no such regular file.
    static FileIdentity ofDescriptor(int fd);
    static FileIdentity ofPath(const QString &path);
    // As ofPath, from what a stat of the file gave.
    static FileIdentity ofStat(const struct stat &st);

    // The same file (device and inode).
    bool sameFile(const FileIdentity &other) const;
    // The same file with the same size and modification time: what a stat tells cheaply.
    bool sameState(const FileIdentity &other) const;
    // sameState, and the checksums agree where both are known.
    bool sameContent(const FileIdentity &other) const;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The checksum of a file's bytes: XXH3-64 of each consecutive block of BlockBytes (the last one
// shorter), then XXH3-64 of those block sums in order, as little-endian 64-bit values. Blocks
// can be summed on several threads and joined, or the bytes fed as they stream past.
class FileChecksum {
public:
    static constexpr qsizetype BlockBytes = qsizetype(1) << 20;

    FileChecksum();
    ~FileChecksum();
    FileChecksum(const FileChecksum &) = delete;
    FileChecksum &operator=(const FileChecksum &) = delete;

    // Bytes in file order, in runs of any size.
    void add(QByteArrayView bytes);
    // The checksum of everything added.
    quint64 result() const;
    qint64 size() const { return m_size; }

    // One whole block (or the last, shorter one), for callers that sum blocks themselves.
    static quint64 blockSum(QByteArrayView block);
    static quint64 join(const std::vector<quint64> &blockSums);
    // The checksum of every byte of fd from offset 0 (pread: the file offset is untouched);
    // false when a read fails.
    static bool ofDescriptor(int fd, quint64 *checksum, qint64 *size = nullptr);

private:
    struct State;
    State *m_state;
    std::vector<quint64> m_sums;
    qsizetype m_inBlock = 0;
    qint64 m_size = 0;
};
