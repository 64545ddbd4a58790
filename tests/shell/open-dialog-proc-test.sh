#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# open-dialog-proc-test.sh BINARY
# The Open dialog tells icons and types from names only: typing a folder into its name box opens
# none of the files listed. /proc/kmsg, for one, blocks its reader until the kernel logs again,
# and consumes what it gives. The program is traced to see which files it opens.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# $pid is the tracer's; the program is its child. A program stuck in a read ends only by force.
fail() {
    echo "FAIL ($step): $*" >&2
    [ -n "${pid:-}" ] && { pkill -KILL -P "$pid"; kill -KILL "$pid"; } 2>/dev/null
    exit 1
}
# Every X call below is bounded: a program that stopped answering must fail the test, not hang it.
activate() { timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1; }
clipboard() { timeout 2 xclip -o -selection clipboard 2>/dev/null; }

# Files whose contents would tell a type their names do not.
mkdir "$work/files"
printf '%%PDF-1.4\n' >"$work/files/report"
printf '#!/bin/sh\n' >"$work/files/script"

step="start"
# The leak checker of a sanitizer build cannot run under ptrace. Without a session bus, D-Bus
# (which Qt asks for the accessibility bus) starts one of its own for the display wherever
# dbus-launch is installed, as a child that outlives the program; strace -f waits for every
# child, so the test would wait for that bus. The program gets none here, as a desktop gives it
# one of its own.
DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -e trace=open,openat -o "$work/opened" "$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
activate "$main"

step="typing folders"
xdotool key --clearmodifiers ctrl+o
dialog=$(wait_window "Open") || fail "no Open dialog"
activate "$dialog"
for folder in "$work/files/" /proc/; do
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 20 "$folder"
    # Let the dialog list the folder and complete in it, as it does while a person looks.
    sleep 2
done
step="files opened"
for file in "$work/files/report" "$work/files/script" /proc/kmsg; do
    grep -q "\"$file\"" "$work/opened" && fail "the dialog opened $file"
done

xdotool key --clearmodifiers Escape
# The completer's list may take the first Escape.
wait_gone "Open" || xdotool key --clearmodifiers Escape
wait_gone "Open" || fail "the Open dialog does not answer Escape"

step="after the dialog"
activate "$main" || fail "the main window cannot be activated"
xdotool type --delay 5 "still here"
printf '' | xclip -i -selection clipboard >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+a ctrl+c
for _ in $(seq 1 20); do
    [ "$(clipboard)" = "still here" ] && break
    sleep 0.1
done
[ "$(clipboard)" = "still here" ] || fail "the main window does not answer keys"

step="close"
wmctrl -c "Tarvik Text Editor: Untitled" || fail "could not ask the window to close"
wait_window "Tarvik Text Editor" >/dev/null && xdotool key --clearmodifiers alt+n
wait_exit_ok || fail "the program did not end cleanly"
echo "Open dialog /proc test passed"
