#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# wayland-e2e-test.sh BINARY SHOTS_DIR
# Drives the real program on Wayland itself (in weston, see with-weston.sh, or another desktop's
# compositor, see with-desktop.sh) from outside, as a person at the keyboard would: the file
# argument, typing, the Wayland clipboard both ways, a message box, the Open and Save As dialogs,
# Find, Replace, the About box and the System Info window; SIGTERM, and at the next start the
# recovery question in front of the main window with the keyboard, not answered by what is typed
# as it appears; then File > Exit. Keeps a screenshot of each step in SHOTS_DIR.
set -u
. "$(dirname "$0")/../tools/wayland-session.sh"
binary=$1
shots=$2
mkdir -p "$shots"
rm -f "$shots"/*.png
work=$(mktemp -d)
wl_log="$work/wayland.log"
pid=
step="start"
fail() {
    echo "FAIL at '$step': $*" >&2
    wl_shot "$shots/failure.png" 2>/dev/null
    cp "$wl_log" "$shots/failure-wayland.log" 2>/dev/null
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT
shot() { wl_shot "$shots/$1.png"; }

# Copies the whole document out through the clipboard and prints it.
document_text() {
    wl_key ctrl+a ctrl+c
    sleep 0.2
    wl_clipboard
}

# Waits for the text of the document to be $1.
document_is() {
    local got
    for _ in $(seq 1 5); do
        got=$(document_text)
        [ "$got" = "$1" ] && return 0
        sleep 0.2
    done
    echo "the document holds '$got', expected '$1'" >&2
    return 1
}

# Where the compositor lets a program give the keyboard to a window of its own, Find Next and
# Replace give it to the main window, as designed (weston does not let it): then window $1 is
# brought back with its shortcut $2 before it is closed. $3: the log's length before the command.
bring_back() {
    local surface
    surface=$(wl_surface_of "$main")
    wl_wait_line "wl_keyboard@[0-9]+\.enter\([0-9]+, wl_surface@$surface, " "$3" 10 >/dev/null ||
        return 0
    local since
    since=$(wl_mark)
    wl_key "$2"
    wl_wait_focus_on "$1" "$since" || fail "$2 did not bring its window back"
}

# Types the path $2 into the file name of the file dialog $1, over what it holds, and accepts
# it. Typed quickly, a key may be lost as the list of names that complete it opens and takes the
# keyboard (mutter); that list, when it is still up, takes the first Return.
enter_file_name() {
    wl_wait_focus_on "$1" || fail "the file dialog does not have the keyboard"
    wl_key ctrl+a
    DISPLAY="$wl_host_display" xdotool type --delay 80 "$2"
    local since
    for _ in 1 2 3; do
        since=$(wl_mark)
        sleep 0.3
        wl_key Return
        wl_wait_gone "$1" "$since" 2>/dev/null && return 0
    done
    fail "the file dialog stayed"
}

# Waits up to 10 s for the program to end after $1, which it must do with status 0.
ended_well() {
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "$1 did not end the program"
    local status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" -eq 0 ] || fail "the program ended with status $status after $1"
}

cd "$work" || exit 1
printf 'first line\nsecond line with cat and cat\n' >"$work/sample.txt"
printf 'other file\n' >"$work/other.txt"
export QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client

step="the file argument"
"$binary" "$work/sample.txt" 2>"$wl_log" &
pid=$!
main=$(wl_wait_title "Tarvik Text Editor: $work/sample.txt") ||
    fail "the caption does not name the file given"
wl_wait_focus || fail "the main window has no focus"
shot main-window
document_is "$(printf 'first line\nsecond line with cat and cat')" ||
    fail "the file's text is not in the document"

step="typing and the clipboard in"
wl_set_clipboard " and a pasted tail" || fail "no focus after wl-copy"
wl_key ctrl+End
wl_type " typed"
wl_key ctrl+v
document_is "$(printf 'first line\nsecond line with cat and cat\n typed and a pasted tail')" ||
    fail "typing or the paste did not reach the document"

step="find"
since=$(wl_mark)
wl_key ctrl+Home ctrl+f
search=$(wl_wait_title "Search" "$since") || fail "no Search window"
wl_wait_focus "$since" || fail "the Search window has no focus"
wl_type "cat"
shot find-window
since=$(wl_mark)
wl_key alt+n
sleep 0.3
bring_back "$search" ctrl+f "$since"
since=$(wl_mark)
wl_key alt+c
wl_wait_gone "$search" "$since" || fail "Cancel did not close the Search window"
wl_wait_focus "$since" || fail "the main window did not get the focus back"
wl_key ctrl+c
sleep 0.2
[ "$(wl_clipboard)" = "cat" ] || fail "Find Next did not select the word"

step="replace"
since=$(wl_mark)
wl_key ctrl+h
replace=$(wl_wait_title "Replace" "$since") || fail "no Replace window"
wl_wait_focus "$since" || fail "the Replace window has no focus"
wl_type "cat"
wl_key Tab
wl_type "dog"
shot replace-window
since=$(wl_mark)
wl_key alt+r
sleep 0.3
bring_back "$replace" ctrl+h "$since"
since=$(wl_mark)
wl_key alt+c
wl_wait_gone "$replace" "$since" || fail "Cancel did not close the Replace window"
wl_wait_focus "$since" || fail "the main window did not get the focus back"
document_is "$(printf 'first line\nsecond line with dog and dog\n typed and a pasted tail')" ||
    fail "Replace did not replace"

step="a message box and the Open dialog"
since=$(wl_mark)
wl_key ctrl+o
question=$(wl_wait_title "Tarvik Text Editor" "$since") || fail "no question about the unsaved text"
shot unsaved-question
since=$(wl_mark)
wl_key alt+n
wl_wait_gone "$question" "$since" || fail "No did not close the question"
dialog=$(wl_wait_title "Open" "$since") || fail "no Open dialog"
wl_wait_focus "$since" || fail "the Open dialog has no focus"
sleep 0.3
shot open-dialog
since=$(wl_mark)
enter_file_name "$dialog" "$work/other.txt"
wl_wait_title "Tarvik Text Editor: $work/other.txt" "$since" >/dev/null ||
    fail "the caption does not name the opened file"
wl_wait_focus "$since" || fail "the main window did not get the focus back"
document_is "other file" || fail "the opened file's text is not in the document"

step="save as"
since=$(wl_mark)
wl_open_menu alt+f || fail "the File menu did not open"
wl_key a
dialog=$(wl_wait_title "Save As" "$since") || fail "no Save As dialog"
wl_wait_focus "$since" || fail "the Save As dialog has no focus"
sleep 0.3
since=$(wl_mark)
enter_file_name "$dialog" "$work/copy.txt"
wl_wait_title "Tarvik Text Editor: $work/copy.txt" "$since" >/dev/null ||
    fail "the caption does not name the saved file"
for _ in $(seq 1 50); do
    cmp -s "$work/other.txt" "$work/copy.txt" && break
    sleep 0.1
done
cmp -s "$work/other.txt" "$work/copy.txt" || fail "the saved bytes differ from the opened file"

step="about box and system info"
wl_wait_focus "$since" || fail "the main window did not get the focus back"
since=$(wl_mark)
wl_open_menu alt+h || fail "the Help menu did not open"
wl_key a
about=$(wl_wait_title "About Tarvik TextEditor 1.1.0" "$since") || fail "no About box"
wl_wait_focus "$since" || fail "the About box has no focus"
shot about-box
since=$(wl_mark)
wl_key alt+s
sysinfo=$(wl_wait_title "System Info" "$since") || fail "no System Info window"
wl_wait_focus "$since" || fail "the System Info window has no focus"
sleep 0.5
shot system-info
since=$(wl_mark)
wl_key Return
wl_wait_gone "$sysinfo" "$since" || fail "Ok did not close System Info"
wl_wait_focus "$since" || fail "no window got the focus back"
since=$(wl_mark)
wl_key Return
wl_wait_gone "$about" "$since" || fail "Enter did not close the About box"
wl_wait_focus "$since" || fail "the main window did not get the focus back"

step="sigterm"
wl_key ctrl+End
wl_type " kept by journal"
kept="$(printf 'other file\n kept by journal')"
document_is "$kept" || fail "the typing did not reach the document"
kill -TERM "$pid"
ended_well "SIGTERM"

step="the recovery question in front"
# A log of its own: the protocol ids of the new run start again.
wl_log="$work/wayland-again.log"
"$binary" 2>"$wl_log" &
pid=$!
main=$(wl_wait_title "Tarvik Text Editor: Untitled") || fail "no main window at the next start"
question=$(wl_wait_title "Tarvik Text Editor") || fail "no recovery question at the next start"
wl_is_dialog_of "$question" "$main" || fail "the question does not belong to the main window"
wl_wait_focus_on "$question" || fail "the question does not have the keyboard"
# A user who does not know of the question types on: that answers nothing.
wl_type "typed while asked"
sleep 0.5
shot recovery-question
grep -q -E "xdg_toplevel@$question\.destroy\(\)" "$wl_log" &&
    fail "what was typed as the question appeared answered it"
since=$(wl_mark)
wl_key alt+y
wl_wait_gone "$question" "$since" || fail "Alt+Y did not answer the question"
wl_wait_focus_on "$main" "$since" || fail "the main window did not get the keyboard back"
document_is "$kept" || fail "the recovered text differs from what was typed before SIGTERM"

step="file > exit"
since=$(wl_mark)
wl_open_menu alt+f || fail "the File menu did not open"
wl_key x
# The recovered text was never saved.
wl_wait_title "Tarvik Text Editor" "$since" >/dev/null || fail "no question about the unsaved text"
wl_key alt+n
ended_well "File > Exit"
echo "Wayland end-to-end run passed; screenshots in $shots"
