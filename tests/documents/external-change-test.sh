#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# external-change-test.sh BINARY
# The real program under a window manager, while another program changes its file: when the
# window comes back to the user it offers once to reload a changed file, and says once that a
# deleted one is gone, whose text then counts as unsaved.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
cleanup() {
    [ -n "${other:-}" ] && kill "$other" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($step): $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# Copies the whole document out through the clipboard and prints it.
document_text() {
    printf '' | xclip -i -selection clipboard >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    for _ in $(seq 1 20); do
        xclip -o -selection clipboard 2>/dev/null | grep -q . && break
        sleep 0.1
    done
    xclip -o -selection clipboard 2>/dev/null
}

# Another program's window takes the focus for a moment, meanwhile runs "$@", then the editor's
# gets it back. Qt takes a window to have lost the user only once the focus has stayed away for
# a while (its xcb plugin waits 400 ms, so that focus moving between its own windows is no loss).
away_and_back() {
    activate "$elsewhere" || fail "the other window cannot be activated"
    "$@"
    sleep 1
    come_back || fail "the editor's window neither became active nor asked anything"
}

# Asks for the editor's window and waits (at most 10 s) for what can follow: the window becomes
# active, or the program answers its return with a box of its own, which then holds the focus
# and keeps the window from ever becoming active.
come_back() {
    xdotool windowactivate "$main" >/dev/null 2>&1
    for _ in $(seq 1 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ] && return 0
        xdotool search --onlyvisible --name "^Tarvik Text Editor\$" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# True when no message box of the program is up; the clipboard round trip before it shows that
# the window has handled its return (a box would have taken the keys).
no_question_after_return() {
    [ "$(document_text)" = "$1" ] || return 1
    ! xdotool search --onlyvisible --name "^Tarvik Text Editor\$" >/dev/null 2>&1
}

step="start"
printf 'first version\n' >"$work/doc.txt"
xmessage -title "Another program" "another program" &
other=$!
elsewhere=$(wait_window "Another program") || fail "the other program's window did not appear"
"$binary" "$work/doc.txt" &
pid=$!
main=$(wait_window "Tarvik Text Editor: $work/doc.txt") || fail "the document did not open"
activate "$main"
[ "$(document_text)" = "first version" ] || fail "the text is '$(document_text)'"

step="back after nothing changed"
away_and_back true
no_question_after_return "first version" || fail "a question came up"

step="back after an append"
away_and_back sh -c "printf 'second version\n' >>'$work/doc.txt'"
question=$(wait_window "Tarvik Text Editor") || fail "no offer to reload"
activate "$question"
xdotool key --clearmodifiers alt+y
wait_gone "Tarvik Text Editor" || fail "the question did not close"
activate "$main"
[ "$(document_text)" = "$(printf 'first version\nsecond version')" ] ||
    fail "not reloaded: the text is '$(document_text)'"

step="back after a rename over it, answered No"
away_and_back sh -c "printf 'new file\n' >'$work/new.txt' && mv '$work/new.txt' '$work/doc.txt'"
question=$(wait_window "Tarvik Text Editor") || fail "no offer to reload"
activate "$question"
xdotool key --clearmodifiers alt+n
wait_gone "Tarvik Text Editor" || fail "the question did not close"
activate "$main"

step="back again: the same change is not asked about twice"
away_and_back true
no_question_after_return "$(printf 'first version\nsecond version')" || fail "asked again"

step="back after a deletion"
away_and_back rm "$work/doc.txt"
notice=$(wait_window "Tarvik Text Editor") || fail "no word of the deletion"
activate "$notice"
xdotool key Return
wait_gone "Tarvik Text Editor" || fail "the notice did not close"

step="closing after the deletion asks about the unsaved text"
wmctrl -c "Tarvik Text Editor: $work/doc.txt" || fail "could not ask the window to close"
question=$(wait_window "Tarvik Text Editor") || fail "the text would be dropped unasked"
activate "$question"
xdotool key --clearmodifiers alt+n
wait_exit_ok || fail "the program did not end cleanly"
[ ! -e "$work/doc.txt" ] || fail "the file came back"
echo "external change test passed"
