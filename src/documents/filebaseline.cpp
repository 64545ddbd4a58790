// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/filebaseline.h"

#include "documents/localfilename.h"
#include "files/filedescriptor.h"
#include "files/systemcalls.h"

#include <fcntl.h>

// Settles the question from the cheapest evidence up: the stat first, then the size, and a read of
// the whole file only when the sizes agree and a checksum is known.
bool FileBaseline::stillHolds()
{
    const FileIdentity now = FileIdentity::ofPath(m_path);
    if (now.sameState(m_identity))
        return true;
    if (!now.known || now.size != m_identity.size || !m_identity.checksumKnown)
        return false;
    const FileDescriptor fd(SystemCalls::open(LocalFileName::encode(m_path).constData(),
                                              O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    quint64 checksum = 0;
    qint64 size = 0;
    if (!fd.isOpen() || !FileChecksum::ofDescriptor(fd.get(), &checksum, &size) ||
        size != m_identity.size || checksum != m_identity.checksum)
        return false;
    // This identity was taken before the read, so a later write normally shows as another state
    // next time.
    m_identity = now;
    m_identity.checksum = checksum;
    m_identity.checksumKnown = true;
    return true;
}
