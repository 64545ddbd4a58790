#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# wayland-launch-test.sh BINARY SHOTS_DIR
# Starts the real program on Wayland itself, in weston's headless session, with a file named on
# the command line: its window must come up captioned with the file and show it; SIGTERM then
# ends the program cleanly.
set -u
. "$(dirname "$0")/../tools/wayland-session.sh"
binary=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
wl_log="$work/wayland.log"
pid=
fail() {
    echo "FAIL: $*" >&2
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT

printf 'shown on Wayland\n' >"$work/note.txt"
QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client "$binary" "$work/note.txt" 2>"$wl_log" &
pid=$!
wl_wait_title "Tarvik Text Editor: $work/note.txt" >/dev/null ||
    fail "no window captioned with the file"
# Shown once it has sent the compositor a picture of itself.
wl_wait_line 'wl_surface@[0-9]+\.attach\(wl_buffer@' >/dev/null || fail "the window is not shown"
sleep 0.5
wl_shot "$shots/headless-main-window.png" || fail "no screenshot"
kill -TERM "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end the program"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "Wayland launch test passed"
