#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# line-break-test.sh BINARY
# Shift+Enter breaks a line as Enter does: the saved bytes hold a plain line feed, and a file in
# a one-byte encoding stays in it.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($step): $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# Saves the document through File > Save As... under the name $1.
save_as() {
    xdotool key --clearmodifiers alt+f
    sleep 0.3
    xdotool key a
    local dialog
    dialog=$(wait_window "Save As") || fail "no Save As dialog"
    enter_file_name "Save As" "$dialog" "$1"
    main=$(wait_window "Tarvik Text Editor: $1") || fail "the caption does not name the saved file"
}

# Checks that file $1 holds the bytes printf makes of $2.
bytes_are() {
    printf "$2" >"$work/expected"
    cmp -s "$1" "$work/expected" && return 0
    echo "saved: $(od -An -c "$1")" >&2
    echo "expected: $(od -An -c "$work/expected")" >&2
    return 1
}

step="new document"
"$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
activate "$main"
xdotool type --delay 5 "a"
xdotool key --clearmodifiers shift+Return
xdotool type --delay 5 "b"
save_as "$work/new.txt"
bytes_are "$work/new.txt" 'a\nb\n' || fail "Shift+Enter was not saved as a line feed"

step="one-byte file"
printf 'caf\351' >"$work/latin1.txt"
xdotool key --clearmodifiers ctrl+o
dialog=$(wait_window "Open") || fail "no Open dialog"
enter_file_name "Open" "$dialog" "$work/latin1.txt"
main=$(wait_window "Tarvik Text Editor: $work/latin1.txt") || fail "the file did not open"
activate "$main"
xdotool key --clearmodifiers ctrl+End shift+KP_Enter
xdotool type --delay 5 "x"
save_as "$work/latin1-copy.txt"
bytes_are "$work/latin1-copy.txt" 'caf\351\nx' || fail "the one-byte file changed its encoding"

step="close"
wmctrl -c "Tarvik Text Editor: $work/latin1-copy.txt" || fail "could not ask the window to close"
wait_exit_ok || fail "the program did not end cleanly"
echo "line-break test passed"
