// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testnamespace.h"

#include <climits>

#include <grp.h>
#include <unistd.h>

namespace TestNamespace {

// Tells whether the test runs in its own user namespace, and switches identity there. Being root
// is not enough: TARVIK_NAMESPACE must also equal this process's own namespace link, so a value
// inherited elsewhere does not match.
bool isPrivate()
{
    const QByteArray given = qgetenv("TARVIK_NAMESPACE");
    char name[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/ns/user", name, sizeof name);
    return ::geteuid() == 0 && !given.isEmpty() && n > 0 && given == QByteArray(name, n);
}

QByteArray missing()
{
    if (isPrivate())
        return {};
    return "needs root powers, which a test has only in the namespace of its own that "
           "tests/tools/with-namespace.sh makes for it (ctest runs it there; for a user other "
           "than root, that takes a range of subordinate ids in /etc/subuid and /etc/subgid, and "
           "newuidmap from the package uidmap)";
}

ActingAs::ActingAs(uid_t uid, gid_t gid)
{
    if (uid == 0)
        return;
    m_groups.resize(size_t(::getgroups(0, nullptr)));
    ::getgroups(int(m_groups.size()), m_groups.data());
    m_switched = true;
    // The groups go first, because without effective uid 0 they could no longer be changed. The
    // first failure skips the rest.
    m_failed = ::setgroups(1, &gid) != 0 || ::setegid(gid) != 0 || ::seteuid(uid) != 0;
}

// Takes uid 0 back first, as restoring the groups needs it; this also undoes a switch that failed
// halfway.
ActingAs::~ActingAs()
{
    if (!m_switched)
        return;
    (void)!::seteuid(0);
    (void)!::setegid(0);
    (void)!::setgroups(m_groups.size(), m_groups.data());
}

} // namespace TestNamespace
