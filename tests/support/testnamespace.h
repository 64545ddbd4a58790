// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <vector>

#include <sys/types.h>

// The private user and mount namespace that tests/tools/with-namespace.sh runs a test in (ctest
// runs every test that mounts, gives files away or acts as another user there): the test is root
// of it, with other users beside, and what it does with those powers stays inside and ends with
// it. A row that needs them skips, saying why, wherever else it runs, so that it never mounts or
// changes owners on the machine itself.
namespace TestNamespace {

// Users and a group of the namespace, that no file of the machine belongs to.
inline constexpr uid_t User = 4001;
inline constexpr uid_t OtherUser = 4002;
inline constexpr gid_t Group = 4001;
inline constexpr uid_t Nobody = 65534;

// This process is root of the namespace: it may mount and give files to the ids above.
bool isPrivate();
// Why a row that needs those powers cannot run here; empty when it can.
QByteArray missing();

// Root takes a user's identity (user, group and no other groups) while this lives, so that the
// kernel checks permissions as for that user, on every thread; nothing happens for uid 0.
class ActingAs {
public:
    ActingAs(uid_t uid, gid_t gid);
    ~ActingAs();
    ActingAs(const ActingAs &) = delete;
    ActingAs &operator=(const ActingAs &) = delete;
    bool ok() const { return !m_failed; }

private:
    std::vector<gid_t> m_groups;
    bool m_switched = false;
    bool m_failed = false;
};

} // namespace TestNamespace

// Skips the current row, saying why, unless it runs in the namespace.
#define TARVIK_NEEDS_NAMESPACE()                                                                   \
    do {                                                                                           \
        const QByteArray tarvikMissing = TestNamespace::missing();                                 \
        if (!tarvikMissing.isEmpty())                                                              \
            QSKIP(tarvikMissing.constData());                                                      \
    } while (false)
