#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# search-keys-test.sh BINARY
# The keys of the Find and Replace windows in the real program, as a person types them: an Alt
# access key of the disabled Find button types nothing, Enter presses the first enabled command,
# Esc closes; F3 in the main window finds the next occurrence.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL ($step): $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# Copies what Ctrl+A selects in the focused window out through the clipboard and prints it.
selected_all() {
    printf '' | xclip -i -selection clipboard >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null
}

step="start"
"$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
activate "$main"
xdotool type --delay 5 "one line two line"
xdotool key --clearmodifiers ctrl+Home

step="Alt+F while Find is disabled"
xdotool key --clearmodifiers ctrl+f
search=$(wait_window "Search") || fail "no Search window"
activate "$search"
xdotool type --delay 5 "line"
xdotool key --clearmodifiers alt+f
[ "$(selected_all)" = "line" ] || fail "the search box holds '$(selected_all)'"

step="Enter: Find Next"
xdotool key End Return
for _ in $(seq 1 50); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ] && break
    sleep 0.1
done
activate "$main"
step="F3 in the main window"
xdotool key F3
xdotool type --delay 5 "X"
[ "$(selected_all)" = "one line two X" ] || fail "the text is '$(selected_all)'"

step="Esc closes Find"
activate "$search"
xdotool key Escape
wait_gone "Search" || fail "Esc did not close the Search window"

step="Enter: Replace"
activate "$main"
xdotool key --clearmodifiers ctrl+h
replace=$(wait_window "Replace") || fail "no Replace window"
activate "$replace"
xdotool type --delay 5 "one"
xdotool key Tab
xdotool type --delay 5 "1"
xdotool key Return
activate "$main"
[ "$(selected_all)" = "1 line two X" ] || fail "the text is '$(selected_all)'"
activate "$replace"
xdotool key Escape
wait_gone "Replace" || fail "Esc did not close the Replace window"

step="close"
wmctrl -c "Tarvik Text Editor: Untitled" || fail "could not ask the window to close"
wait_window "Tarvik Text Editor" >/dev/null && xdotool key --clearmodifiers alt+n
wait_exit_ok || fail "the program did not end cleanly"
echo "search keys test passed"
