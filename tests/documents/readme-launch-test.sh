#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Help > ReadMe in the real program, started from another folder: shows the guide it ships with.
# Usage: readme-launch-test.sh <program>              (the build tree's program)
#        readme-launch-test.sh --install <build dir>  (installed into a temporary prefix, then
#                                                      moved, as unpacking a package elsewhere)
# Runs under X with a window manager (tests/tools/with-xvfb.sh --wm).
set -u
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$1" = --install ]; then
    cmake --install "$2" --prefix "$work/staged/usr" >/dev/null || fail "cmake --install failed"
    mv "$work/staged" "$work/moved"
    binary="$work/moved/usr/bin/tarvik-text-editor"
else
    binary=$(readlink -f "$1")
fi
[ -x "$binary" ] || fail "no program at $binary"

mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && exec "$binary") &
pid=$!

window=$(wait_window "Tarvik Text Editor: Untitled") || fail "the main window did not appear"
activate "$window"
xdotool key --window "$window" F1
wait_window "Tarvik Text Editor: Readme File" >/dev/null ||
    fail "Help > ReadMe did not show Readme.txt (is it beside the program or installed?)"

wmctrl -c "Tarvik Text Editor: Readme File" || fail "wmctrl could not close the window"
wait_exit_ok || fail "the close request did not end the program cleanly"
echo "readme launch test passed"
