#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program under X with a window manager, checks its window, closes it through the
# window manager's close request (what the close box sends) and checks that it ended cleanly.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

"$binary" &
pid=$!
title="Tarvik Text Editor: Untitled"
window=$(wait_window "$title") || fail "no window titled '$title' appeared"
is_centred "$window" || fail "the window is not centred"
wmctrl -c "$title" || fail "wmctrl could not ask the window to close"
wait_exit_ok || fail "the close request did not end the program cleanly"
echo "launch test passed"
