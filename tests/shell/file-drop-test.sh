#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# file-drop-test.sh BINARY DRAGSOURCE
# A file dragged from another program onto the text, as from a file manager, through the X
# server's own drag and drop: the save-changes question first, then the file is open; the source
# is told it was a copy, so the file stays where it was. A text dragged in stays text.
set -u
binary=$1
dragsource=$2
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
fail() {
    echo "FAIL ($step): $*" >&2
    [ -n "${source_pid:-}" ] && kill "$source_pid" 2>/dev/null
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
}
trap 'rm -rf "$work"' EXIT

# Copies the whole document out through the clipboard and prints it.
document_text() {
    printf '' | xclip -i -selection clipboard >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null
}

# Drags from the source window to the middle of window $1, in steps, as a hand does.
drag_to() {
    local source_window
    source_window=$(wait_window dragsource) || fail "no drag source window"
    eval "$(xdotool getwindowgeometry --shell "$source_window" | sed 's/^/S_/')"
    eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/T_/')"
    local from_x=$((S_X + S_WIDTH / 2)) from_y=$((S_Y + S_HEIGHT / 2))
    local to_x=$((T_X + T_WIDTH / 2)) to_y=$((T_Y + T_HEIGHT / 2))
    xdotool mousemove "$from_x" "$from_y" mousedown 1
    sleep 0.2
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((from_x + (to_x - from_x) * i / 10)) $((from_y + (to_y - from_y) * i / 10))
        sleep 0.05
    done
    sleep 0.3
    xdotool mouseup 1
}

# Waits up to 5 s for the source to say how the drop ended, and prints it.
drop_action() {
    for _ in $(seq 1 50); do
        [ -s "$work/action" ] && break
        sleep 0.1
    done
    cat "$work/action"
}

printf 'the dropped file\n' >"$work/dropped.txt"
step="start"
"$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
activate "$main"
xdotool type --delay 5 "unsaved words"

step="a file, with unsaved text"
"$dragsource" "$work/dropped.txt" >"$work/action" &
source_pid=$!
drag_to "$main"
[ "$(drop_action)" = copy ] || fail "the drop took '$(cat "$work/action")', not a copy"
[ -f "$work/dropped.txt" ] || fail "the dropped file is gone"
question=$(wait_window "Tarvik Text Editor") || fail "no save-changes question"
activate "$question"
xdotool key --clearmodifiers alt+n
main=$(wait_window "Tarvik Text Editor: $work/dropped.txt") || fail "the dropped file was not opened"
activate "$main"
[ "$(document_text)" = "the dropped file" ] || fail "the text is '$(document_text)'"
kill "$source_pid" 2>/dev/null
wait "$source_pid" 2>/dev/null

step="a text"
: >"$work/action"
"$dragsource" --text "more " >"$work/action" &
source_pid=$!
activate "$main"
xdotool key --clearmodifiers ctrl+Home
drag_to "$main"
[ -n "$(drop_action)" ] || fail "the source heard nothing of the drop"
activate "$main"
case "$(document_text)" in
*"more "*) ;;
*) fail "the text dropped is not in the document: '$(document_text)'" ;;
esac
[ "$(xdotool getwindowname "$main")" = "Tarvik Text Editor: $work/dropped.txt" ] ||
    fail "a text drop changed the caption"
kill "$source_pid" 2>/dev/null
wait "$source_pid" 2>/dev/null
source_pid=

step="close"
wmctrl -c "Tarvik Text Editor: $work/dropped.txt" || fail "could not ask the window to close"
wait_window "Tarvik Text Editor" >/dev/null && xdotool key --clearmodifiers alt+n
wait_exit_ok || fail "the program did not end cleanly"
echo "file drop test passed"
