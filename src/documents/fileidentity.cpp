// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/fileidentity.h"

#include "documents/localfilename.h"
#include "files/fileio.h"
#include "files/systemcalls.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

// Turns stat results into identities that can be compared, and sums a file's bytes block by block.
// Identities by path and by descriptor both go through ofStat(), so anything but a regular file
// stays unknown, and the checksum is left for the caller to fill in. FileChecksum restarts its
// hash at each block boundary and keeps the finished sums, which result() joins; how the bytes
// were split between calls of add() therefore makes no difference.
FileIdentity FileIdentity::ofStat(const struct stat &st)
{
    FileIdentity identity;
    if (!S_ISREG(st.st_mode))
        return identity;
    identity.known = true;
    identity.device = quint64(st.st_dev);
    identity.inode = quint64(st.st_ino);
    identity.size = qint64(st.st_size);
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return identity;
}

FileIdentity FileIdentity::ofDescriptor(int fd)
{
    struct stat st {};
    if (SystemCalls::statOpen(fd, &st) != 0)
        return {};
    return ofStat(st);
}

FileIdentity FileIdentity::ofPath(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || SystemCalls::stat(LocalFileName::encode(path).constData(), &st) != 0)
        return {};
    return ofStat(st);
}

// Two unknown identities are never the same file, so a failed stat matches nothing, not even
// another failed one.
bool FileIdentity::sameFile(const FileIdentity &other) const
{
    return known && other.known && device == other.device && inode == other.inode;
}

bool FileIdentity::sameState(const FileIdentity &other) const
{
    return sameFile(other) && size == other.size && modifiedNs == other.modifiedNs;
}

bool FileIdentity::sameContent(const FileIdentity &other) const
{
    return sameState(other) &&
           (!checksumKnown || !other.checksumKnown || checksum == other.checksum);
}

struct FileChecksum::State {
    XXH3_state_t *block = XXH3_createState();
    ~State() { XXH3_freeState(block); }
};

FileChecksum::FileChecksum() : m_state(new State)
{
    XXH3_64bits_reset(m_state->block);
}

FileChecksum::~FileChecksum()
{
    delete m_state;
}

void FileChecksum::add(QByteArrayView bytes)
{
    m_size += bytes.size();
    while (!bytes.isEmpty()) {
        // Takes no more than the open block has room for. A first run of 1.5 MiB closes one block
        // of 1 MiB and leaves 0.5 MiB in the next.
        const qsizetype n = std::min(bytes.size(), BlockBytes - m_inBlock);
        XXH3_64bits_update(m_state->block, bytes.data(), size_t(n));
        m_inBlock += n;
        bytes = bytes.sliced(n);
        if (m_inBlock == BlockBytes) {
            m_sums.push_back(XXH3_64bits_digest(m_state->block));
            XXH3_64bits_reset(m_state->block);
            m_inBlock = 0;
        }
    }
}

quint64 FileChecksum::result() const
{
    // At a block boundary, or with nothing added, no block is open, and summing an empty one would
    // change the result.
    if (m_inBlock == 0)
        return join(m_sums);
    std::vector<quint64> sums = m_sums;
    // The digest leaves the hash state as it is, so more bytes can be added after asking for a
    // result.
    sums.push_back(XXH3_64bits_digest(m_state->block));
    return join(sums);
}

quint64 FileChecksum::blockSum(QByteArrayView block)
{
    return XXH3_64bits(block.data(), size_t(block.size()));
}

quint64 FileChecksum::join(const std::vector<quint64> &blockSums)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(blockSums.size() * 8);
    for (const quint64 sum : blockSums) {
        // Lowest byte first whatever the machine's byte order, so the result is the same
        // everywhere.
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<unsigned char>(sum >> (8 * i)));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

bool FileChecksum::ofDescriptor(int fd, quint64 *checksum, qint64 *size)
{
    const std::unique_ptr<char[]> buffer(new char[size_t(BlockBytes)]);
    FileChecksum sum;
    for (qint64 offset = 0;;) {
        const qint64 n = FileIO::readAt(fd, buffer.get(), BlockBytes, offset);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        sum.add(QByteArrayView(buffer.get(), qsizetype(n)));
        offset += n;
    }
    *checksum = sum.result();
    if (size)
        *size = sum.size();
    return true;
}
