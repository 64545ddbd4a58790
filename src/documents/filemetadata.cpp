// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/filemetadata.h"

#include "files/systemcalls.h"

#include <QByteArray>

#include <attr/libattr.h>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 8; // an attribute that keeps changing size while it is read

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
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

bool valueOf(int fd, const char *name, QByteArray *value)
{
    return readSized(
        [fd, name](char *buffer, size_t size) { return ::fgetxattr(fd, name, buffer, size); },
        value);
}

// Whether `to` already carries every attribute of `from` that a copy would give it: a label the
// process may not set is fine when the new file has it already.
bool carriesAll(int from, int to)
{
    QByteArray list;
    if (!readSized([from](char *buffer, size_t size) { return ::flistxattr(from, buffer, size); },
                   &list))
        return errno == ENOTSUP;
    for (qsizetype at = 0; at < list.size();) {
        const char *name = list.constData() + at;
        at += qsizetype(qstrlen(name)) + 1;
        if (*name == '\0' || attr_copy_action(name, nullptr) != 0)
            continue; // skipped, or the ACL, which the permissions carry
        QByteArray wanted;
        QByteArray present;
        if (!valueOf(from, name, &wanted)) {
            if (errno == ENODATA)
                continue; // removed meanwhile
            return false;
        }
        if (!valueOf(to, name, &present) || present != wanted)
            return false;
    }
    return true;
}

} // namespace

bool FileMetadata::copy(int from, int to, QString *why, SystemError *error)
{
    struct stat want {};
    struct stat st {};
    if (SystemCalls::statOpen(from, &want) != 0 || SystemCalls::statOpen(to, &st) != 0) {
        *error = SystemError::last("stat");
        return fail(why, error->message());
    }
    // First, as a change of owner clears set-id bits and file capabilities.
    if ((st.st_uid != want.st_uid || st.st_gid != want.st_gid) &&
        SystemCalls::changeOwner(to, want.st_uid, want.st_gid) != 0) {
        const SystemError failed = SystemError::last("chown");
        if (failed.code() != EPERM)
            *error = failed;
        return fail(why, failed.message());
    }
    if (SystemCalls::copyAttributes(from, to) != 0 && !carriesAll(from, to)) {
        const SystemError failed = SystemError::last("copy the extended attributes");
        if (failed.code() == EIO || failed.isNoRoom())
            *error = failed;
        return fail(why, failed.message());
    }
    // The ACL, and with it the permission bits; an ACL the folder handed down goes.
    if (SystemCalls::copyPermissions(from, to) != 0) {
        const SystemError failed = SystemError::last("copy the ACL");
        if (failed.code() == EIO || failed.isNoRoom())
            *error = failed;
        return fail(why, failed.message());
    }
    // The set-id and sticky bits, which the ACL does not hold; the group bits stay its mask.
    const mode_t mode = want.st_mode & 07777;
    if (SystemCalls::statOpen(to, &st) != 0) {
        *error = SystemError::last("stat");
        return fail(why, error->message());
    }
    if ((st.st_mode & 07777) != mode && SystemCalls::changeMode(to, mode) != 0) {
        const SystemError failed = SystemError::last("chmod");
        if (failed.code() != EPERM)
            *error = failed;
        return fail(why, failed.message());
    }
    if (SystemCalls::statOpen(to, &st) != 0) {
        *error = SystemError::last("stat");
        return fail(why, error->message());
    }
    // The kernel drops a set-group-ID bit for a group the process is not in.
    if ((st.st_mode & 07777) != mode || st.st_uid != want.st_uid || st.st_gid != want.st_gid)
        return fail(why, QStringLiteral("the owner, group or mode could not be kept"));
    return true;
}
