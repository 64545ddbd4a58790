#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

#include <sys/stat.h>

// What a file carries besides its bytes and its name: owner, group, permission bits and the
// extended attributes, which hold its POSIX ACL (system.posix_acl_access), its security label
// and any user.* attributes. A save that replaces a file by a new one gives the new file all of
// it first; where it cannot, the save writes into the old file instead (see SaveStrategy).
class FileMetadata {
public:
    // The file at path (not followed if it is a link), whose stat is st. Attributes this process
    // cannot see (trusted.* for anyone but root) cannot be kept, nor are they known to exist.
    static FileMetadata of(const QByteArray &path, const struct stat &st);

    // Gives the file open at fd exactly this owner, group, mode and set of extended attributes
    // (attributes the new file got from its folder, such as an inherited default ACL, are
    // removed). False, with what could not be kept in *error, when any of it could not be
    // given: another user's file for a process that may not give files away, a group the
    // process is not a member of, a label it may not set.
    bool applyTo(int fd, QString *error) const;

    uid_t owner() const { return m_owner; }
    gid_t group() const { return m_group; }
    mode_t mode() const { return m_mode; }
    const std::vector<std::pair<QByteArray, QByteArray>> &attributes() const
    {
        return m_attributes;
    }
    // False when the attributes could not be listed at all.
    bool isKnown() const { return m_known; }

private:
    uid_t m_owner = 0;
    gid_t m_group = 0;
    mode_t m_mode = 0;
    std::vector<std::pair<QByteArray, QByteArray>> m_attributes;
    bool m_known = false;
};
