#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SIGTERM ends the program cleanly, with status 0, even with unsaved text and no one to answer.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

"$binary" &
pid=$!
window=$(wait_window "Tarvik Text Editor: Untitled") || fail "no window appeared"
activate "$window"
xdotool type --window "$window" "unsaved words"
kill -TERM "$pid"
wait_exit_ok || fail "SIGTERM did not end the program cleanly"
echo "sigterm test passed"
