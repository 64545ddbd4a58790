#include "documents/filemetadata.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 8; // an attribute that keeps changing size while it is read

QString systemError(const char *step, const QByteArray &what = QByteArray())
{
    QString text = QLatin1String(step);
    if (!what.isEmpty())
        text += QLatin1Char(' ') + QString::fromUtf8(what);
    return text + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The names of a list as listxattr gives it: each ends with a NUL byte.
std::vector<QByteArray> splitNames(const QByteArray &list)
{
    std::vector<QByteArray> names;
    for (qsizetype at = 0; at < list.size();) {
        const qsizetype end = list.indexOf('\0', at);
        const qsizetype stop = end < 0 ? list.size() : end;
        if (stop > at)
            names.push_back(list.mid(at, stop - at));
        at = stop + 1;
    }
    return names;
}

template <typename Query> bool readSized(Query query, QByteArray *out)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ssize_t size = query(nullptr, 0);
        if (size < 0)
            return false;
        out->resize(qsizetype(size));
        const ssize_t got = query(out->data(), size_t(size));
        if (got >= 0) {
            out->resize(qsizetype(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

bool listOf(int fd, std::vector<QByteArray> *names)
{
    QByteArray list;
    if (!readSized([fd](char *buffer, size_t size) { return ::flistxattr(fd, buffer, size); },
                   &list)) {
        if (errno != ENOTSUP)
            return false;
        list.clear();
    }
    *names = splitNames(list);
    return true;
}

bool valueOf(int fd, const QByteArray &name, QByteArray *value)
{
    return readSized(
        [fd, &name](char *buffer, size_t size) {
            return ::fgetxattr(fd, name.constData(), buffer, size);
        },
        value);
}

} // namespace

FileMetadata FileMetadata::of(const QByteArray &path, const struct stat &st)
{
    FileMetadata metadata;
    metadata.m_owner = st.st_uid;
    metadata.m_group = st.st_gid;
    metadata.m_mode = st.st_mode & 07777;
    QByteArray list;
    if (!readSized([&path](char *buffer,
                           size_t size) { return ::llistxattr(path.constData(), buffer, size); },
                   &list)) {
        // A file system without extended attributes has none to keep.
        metadata.m_known = errno == ENOTSUP;
        return metadata;
    }
    for (const QByteArray &name : splitNames(list)) {
        QByteArray value;
        const bool read = readSized(
            [&path, &name](char *buffer, size_t size) {
                return ::lgetxattr(path.constData(), name.constData(), buffer, size);
            },
            &value);
        if (read) {
            metadata.m_attributes.emplace_back(name, value);
        } else if (errno != ENODATA) { // ENODATA: removed meanwhile
            return metadata;
        }
    }
    metadata.m_known = true;
    return metadata;
}

bool FileMetadata::applyTo(int fd, QString *error) const
{
    if (!m_known)
        return fail(error, QStringLiteral("the extended attributes could not be read"));
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(error, systemError("stat"));
    // First, as a change of owner clears set-id bits and file capabilities.
    if ((st.st_uid != m_owner || st.st_gid != m_group) && ::fchown(fd, m_owner, m_group) != 0)
        return fail(error, systemError("chown"));

    std::vector<QByteArray> present;
    if (!listOf(fd, &present))
        return fail(error, systemError("listxattr"));
    for (const auto &[name, value] : m_attributes) {
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) == 0)
            continue;
        // A label the process may not set is fine when the new file has it already.
        const int setError = errno;
        QByteArray current;
        if (valueOf(fd, name, &current) && current == value)
            continue;
        errno = setError;
        return fail(error, systemError("setxattr", name));
    }
    for (const QByteArray &name : present) {
        const bool kept =
            std::any_of(m_attributes.cbegin(), m_attributes.cend(),
                        [&name](const auto &attribute) { return attribute.first == name; });
        if (kept)
            continue;
        // What the folder handed down (a default ACL, user attributes) goes; a label the system
        // gives every new file may stay when it cannot be removed.
        if (::fremovexattr(fd, name.constData()) != 0 && errno != ENODATA &&
            !name.startsWith("security."))
            return fail(error, systemError("removexattr", name));
    }

    // Last: with an ACL, the group bits are its mask, which setting the ACL has just set.
    if (::fchmod(fd, m_mode) != 0)
        return fail(error, systemError("chmod"));
    if (::fstat(fd, &st) != 0)
        return fail(error, systemError("stat"));
    // The kernel drops a set-group-ID bit for a group the process is not in.
    if ((st.st_mode & 07777) != m_mode || st.st_uid != m_owner || st.st_gid != m_group)
        return fail(error, QStringLiteral("the owner, group or mode could not be kept"));
    return true;
}
