#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# with-namespace.sh COMMAND [ARGUMENT...]
# Runs COMMAND as root of a user namespace and a mount namespace of its own, so that what a test
# does with root powers (mounting a small file system, giving files to other users, acting as
# them) changes nothing on the machine and ends with the test, even when it is killed; and so
# that a test runs the same code whoever runs it.
#
# Inside, user and group 0 are whoever runs this script (so the build tree and the test's own
# files stay theirs) and the ids 1 to 65536 are ids that nobody outside has: for root a range
# that it picks itself, for another user the subordinate ids that /etc/subuid and /etc/subgid
# give them, mapped by newuidmap and newgidmap (package uidmap). A user without such a range
# runs COMMAND as it is, and the test rows that need root powers skip, saying so.
# COMMAND finds the namespace's name in TARVIK_NAMESPACE, by which a test tells that it runs here.
set -u
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }

# A range above those that systemd gives to users and to containers.
RootRangeStart=1879048192
Count=65536

uid=$(id -u)
gid=$(id -g)
# The first subordinate range of at least $Count ids of this user in $1 (/etc/subuid or
# /etc/subgid): its first id.
subordinate() {
    awk -F: -v name="$(id -un)" -v id="$uid" -v count="$Count" \
        '($1 == name || $1 == id) && $3 >= count { print $2; exit }' "$1" 2>/dev/null
}
if [ "$uid" -ne 0 ]; then
    subuid=$(subordinate /etc/subuid)
    subgid=$(subordinate /etc/subgid)
    if [ -z "$subuid" ] || [ -z "$subgid" ] || ! command -v newuidmap >/dev/null ||
        ! command -v newgidmap >/dev/null; then
        echo "with-namespace.sh: $(id -un) has no range of $Count subordinate ids (in" \
             "/etc/subuid and /etc/subgid, mapped by newuidmap from the package uidmap): the" \
             "test runs without a namespace, and its rows that need root powers skip" >&2
        exec "$@"
    fi
fi

child=
trap '[ -n "$child" ] && kill "$child" 2>/dev/null' EXIT
trap 'exit 143' TERM INT HUP
# The child says on its standard output when its namespaces exist, waits on its standard input
# until its ids are mapped, then becomes COMMAND with the script's own input and output (fds 8
# and 9 meanwhile). Its mounts are private: none reaches the machine's mount namespace.
exec 8<&0 9>&1
coproc NAMESPACE {
    exec unshare --user --mount --propagation private -- /bin/sh -c '
        echo ready
        read -r answer
        [ "$answer" = mapped ] || exit 1
        TARVIK_NAMESPACE=$(readlink /proc/self/ns/user)
        export TARVIK_NAMESPACE
        exec "$@" <&8 >&9 8<&- 9>&-' with-namespace "$@"
}
child=$NAMESPACE_PID
to_child=${NAMESPACE[1]}
# The end of the pipe, when the child ends before it is ready, ends the wait.
if ! read -r _ <&"${NAMESPACE[0]}"; then
    echo "with-namespace.sh: no user namespace could be made here" >&2
    exit 1
fi

# A map is taken in one write or not at all.
write_map() { dd of="$1" bs=4096 iflag=fullblock status=none; }
if [ "$uid" -eq 0 ]; then
    printf '0 0 1\n1 %s %s\n' "$RootRangeStart" "$Count" | write_map "/proc/$child/uid_map" &&
        printf '0 0 1\n1 %s %s\n' "$RootRangeStart" "$Count" | write_map "/proc/$child/gid_map"
else
    newuidmap "$child" 0 "$uid" 1 1 "$subuid" "$Count" &&
        newgidmap "$child" 0 "$gid" 1 1 "$subgid" "$Count"
fi
if [ $? -eq 0 ]; then
    echo mapped >&"$to_child"
else
    echo "with-namespace.sh: the ids of the test's namespace could not be mapped" >&2
    echo failed >&"$to_child"
fi
status=0
wait "$child" || status=$?
child=
exit "$status"
