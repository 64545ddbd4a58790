#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# e2e-test.sh BINARY SHOTS_DIR
# Drives the real program from outside, as a person at the keyboard would, under a real window
# manager: typing, the clipboard, the file dialogs, Find, Replace, the About box and the System
# Info window, then the close box. Keeps a screenshot of every window in SHOTS_DIR.
set -u
. "$(dirname "$0")/../tools/x11-session.sh"
binary=$1
shots=$2
mkdir -p "$shots"
rm -f "$shots/failure.png"
work=$(mktemp -d)
step="start"
fail() {
    echo "FAIL at '$step': $*" >&2
    import -window root "$shots/failure.png" 2>/dev/null
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT

# Reads the clipboard, waiting up to 5 s for it to equal $1; prints what it holds.
clipboard_is() {
    local got
    for _ in $(seq 1 50); do
        got=$(xclip -o -selection clipboard 2>/dev/null)
        [ "$got" = "$1" ] && return 0
        sleep 0.1
    done
    echo "clipboard holds '$got', expected '$1'" >&2
    return 1
}
clear_clipboard() { printf '' | xclip -i -selection clipboard; }
# Copies the whole document out through the clipboard.
document_text() {
    clear_clipboard
    xdotool key --clearmodifiers ctrl+a ctrl+c
    sleep 0.2
    xclip -o -selection clipboard 2>/dev/null
}
shot() { import -window "$1" "$shots/$2.png" 2>/dev/null || import -window root "$shots/$2.png"; }

cd "$work" || exit 1
"$binary" &
pid=$!

step="main window"
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
is_centred "$main" || fail "the main window is not centred"
activate "$main"

step="typing"
xdotool type --delay 5 "hello world"
[ "$(document_text)" = "hello world" ] || fail "typed text not in the document"
shot "$main" main-window

step="select all, cut, paste"
xdotool key --clearmodifiers ctrl+a ctrl+x
clipboard_is "hello world" || fail "cut did not fill the clipboard"
xdotool key --clearmodifiers ctrl+v
[ "$(document_text)" = "hello world" ] || fail "paste did not bring the text back"

step="insert date/time"
xdotool key --clearmodifiers ctrl+End F5
text=$(document_text)
year=$(date +%y)
case "$text" in
hello\ world*"$year"*) ;;
*) fail "F5 did not insert the date and time: '$text'" ;;
esac

step="open a file"
printf 'first line\nsecond line with cat and cat\n' >"$work/sample.txt"
xdotool key --clearmodifiers ctrl+o
question=$(wait_window "Tarvik Text Editor") || fail "no question about the unsaved text"
shot "$question" unsaved-question
xdotool key --clearmodifiers alt+n
dialog=$(wait_window "Open") || fail "no Open dialog"
activate "$dialog"
shot "$dialog" open-dialog
enter_file_name "Open" "$dialog" "$work/sample.txt"
main=$(wait_window "Tarvik Text Editor: $work/sample.txt") || fail "caption does not name the opened file"
activate "$main"
[ "$(document_text)" = "$(cat "$work/sample.txt")" ] || fail "opened text differs"

step="file history"
xdotool key --clearmodifiers ctrl+n
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "New did not give Untitled"
activate "$main"
# The history entry is the File menu's last item.
xdotool key --clearmodifiers alt+f
sleep 0.3
shot root file-menu-with-history
xdotool key Up Return
main=$(wait_window "Tarvik Text Editor: $work/sample.txt") || fail "history entry did not reopen the file"
activate "$main"

step="save as"
xdotool key --clearmodifiers alt+f
sleep 0.2
xdotool key a
dialog=$(wait_window "Save As") || fail "no Save As dialog"
enter_file_name "Save As" "$dialog" "$work/copy.txt"
main=$(wait_window "Tarvik Text Editor: $work/copy.txt") || fail "caption does not name the saved file"
cmp -s "$work/sample.txt" "$work/copy.txt" || fail "saved bytes differ from the opened file"

step="find"
activate "$main"
xdotool key --clearmodifiers ctrl+Home ctrl+f
search=$(wait_window "Search") || fail "no Search window"
xdotool type --delay 5 "cat"
shot "$search" find-window
xdotool key --clearmodifiers alt+n
sleep 0.3
main_focus=$(xdotool getactivewindow)
[ "$main_focus" = "$main" ] || activate "$main"
clear_clipboard
xdotool key --clearmodifiers ctrl+c
clipboard_is "cat" || fail "Find Next did not select the word"
activate "$search"
xdotool key --clearmodifiers alt+c
wait_gone "Search" || fail "Cancel did not close the Search window"

step="replace"
activate "$main"
xdotool key --clearmodifiers ctrl+h
replace=$(wait_window "Replace") || fail "no Replace window"
xdotool type --delay 5 "cat"
xdotool key Tab
xdotool type --delay 5 "dog"
shot "$replace" replace-window
xdotool key --clearmodifiers alt+r
sleep 0.3
activate "$main"
[ "$(document_text)" = "$(printf 'first line\nsecond line with dog and dog')" ] || fail "replace gave '$(document_text)'"
activate "$replace"
xdotool key --clearmodifiers alt+c
wait_gone "Replace" || fail "Cancel did not close the Replace window"

step="about box and system info"
activate "$main"
xdotool key --clearmodifiers alt+h
sleep 0.2
xdotool key a
about=$(wait_window "About Tarvik TextEditor 1.1.0") || fail "no About box"
sleep 0.3
shot "$about" about-box
activate "$about"
xdotool key --clearmodifiers alt+s
sysinfo=$(wait_window "System Info") || fail "no System Info window"
sleep 0.5
shot "$sysinfo" system-info
xdotool search --onlyvisible --name "^About Tarvik TextEditor 1.1.0\$" >/dev/null || fail "the About box went away"
activate "$sysinfo"
xdotool key Return
wait_gone "System Info" || fail "Ok did not close System Info"
activate "$about"
xdotool key Return
wait_gone "About Tarvik TextEditor 1.1.0" || fail "Enter did not close the About box"

step="close box with the Find window open"
activate "$main"
xdotool key --clearmodifiers ctrl+f
wait_window "Search" >/dev/null || fail "no Search window"
wmctrl -c "Tarvik Text Editor: $work/copy.txt" || fail "could not ask the window to close"
if question=$(wait_window "Tarvik Text Editor"); then
    xdotool key --clearmodifiers alt+n
fi
wait_exit_ok || fail "the close box did not end the program cleanly"
xdotool search --onlyvisible --name "^Search\$" >/dev/null 2>&1 && fail "the Search window outlived the program"
echo "end-to-end run passed; screenshots in $shots"
