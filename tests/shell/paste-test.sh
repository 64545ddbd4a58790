#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# paste-test.sh BINARY
# Pastes into a selection after Edit > Empty Clipboard, by each way a person pastes: the program
# must live on and the text must be what that paste gives (the keys paste nothing, so the text
# stays; Edit > Paste replaces the selection with the empty text; a middle click pastes the
# primary selection at the pointer).
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL ($way): $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# Copies the whole document out through the clipboard and prints it.
document_text() {
    printf '' | xclip -i -selection clipboard >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    local got
    for _ in $(seq 1 30); do
        got=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$got" ] && break
        sleep 0.1
    done
    printf '%s' "$got"
}

way="start"
"$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
activate "$main"

for way in ctrl+v shift+Insert edit-paste middle-click; do
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 5 "hello world"
    [ "$(document_text)" = "hello world" ] || fail "typing gave '$(document_text)'"
    # Edit > Empty Clipboard, after the copy above filled it.
    xdotool key --clearmodifiers alt+e
    sleep 0.3
    xdotool key e
    for _ in $(seq 1 30); do
        [ -z "$(xclip -o -selection clipboard 2>/dev/null)" ] && break
        sleep 0.1
    done
    [ -z "$(xclip -o -selection clipboard 2>/dev/null)" ] || fail "Empty Clipboard left text on it"
    # Select "world".
    xdotool key --clearmodifiers ctrl+End shift+Left shift+Left shift+Left shift+Left shift+Left
    case $way in
    edit-paste)
        xdotool key --clearmodifiers alt+e
        sleep 0.3
        xdotool key p
        ;;
    middle-click)
        eval "$(xdotool getwindowgeometry --shell "$main")"
        xdotool mousemove --window "$main" $((WIDTH / 2)) $((HEIGHT / 2)) click 2
        ;;
    *) xdotool key --clearmodifiers "$way" ;;
    esac
    sleep 0.3
    kill -0 "$pid" 2>/dev/null || fail "the program died"
    got=$(document_text)
    kill -0 "$pid" 2>/dev/null || fail "the program died"
    # A middle click pastes the primary selection, the selected "world", where the pointer is:
    # below the text, at its end. The keys paste no text, which changes nothing; Edit > Paste
    # puts the emptied clipboard's empty text over the selection.
    expected="hello world"
    [ "$way" = edit-paste ] && expected="hello "
    [ "$way" = middle-click ] && expected="hello worldworld"
    [ "$got" = "$expected" ] || fail "the document holds '$got', expected '$expected'"
done

way="close"
xdotool key --clearmodifiers ctrl+a BackSpace
# The document is modified: the close asks about saving, and No ends the program.
wmctrl -c "Tarvik Text Editor: Untitled" || fail "could not ask the window to close"
if wait_window "Tarvik Text Editor" >/dev/null; then
    xdotool key --clearmodifiers alt+n
fi
wait_exit_ok || fail "the program did not end cleanly"
echo "paste test passed"
