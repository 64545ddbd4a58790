#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# command-line-test.sh BINARY
# The program as a file manager, xdg-open or a terminal user starts it: with a file to open, with
# one not made yet, with one in a missing folder, and with the options a command-line user tries
# first.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($step): $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# Runs the binary without any display; leaves its output in $out, $err and $status.
run_headless() {
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" "$@" 2>"$work/err")
    status=$?
    err=$(cat "$work/err")
}

step="--version"
run_headless --version
[ "$status" -eq 0 ] || fail "status $status"
[ "$out" = "tarvik-text-editor 1.1.0" ] || fail "printed '$out'"
[ -z "$err" ] || fail "wrote '$err' to standard error"

step="--help"
run_headless --help
[ "$status" -eq 0 ] || fail "status $status"
case "$out" in
Usage:\ tarvik-text-editor*) ;;
*) fail "printed '$out'" ;;
esac
[ -z "$err" ] || fail "wrote '$err' to standard error"

for args in "--frobnicate" "one.txt two.txt"; do
    step="refusing '$args'"
    # shellcheck disable=SC2086 # the words are the arguments
    run_headless $args
    [ "$status" -eq 2 ] || fail "status $status"
    [ -z "$out" ] || fail "wrote '$out' to standard output"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [ -n "$err" ] || fail "standard error held '$err'"
done

# Copies the whole document out through the clipboard and prints it.
document_text() {
    printf '' | xclip -i -selection clipboard >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null
}

step="a relative file name"
mkdir "$work/here"
printf 'opened from the command line\nsecond line\n' >"$work/here/notes.txt"
(cd "$work/here" && exec "$binary" notes.txt) &
pid=$!
main=$(wait_window "Tarvik Text Editor: $work/here/notes.txt") || fail "the caption does not name the file"
activate "$main"
[ "$(document_text)" = "$(cat "$work/here/notes.txt")" ] || fail "the text is '$(document_text)'"
# The history entry is the File menu's last item: choose it after New.
xdotool key --clearmodifiers ctrl+n
wait_window "Tarvik Text Editor: Untitled" >/dev/null || fail "New did not give Untitled"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key Up Return
wait_window "Tarvik Text Editor: $work/here/notes.txt" >/dev/null || fail "the file is not in the history"
wmctrl -c "Tarvik Text Editor: $work/here/notes.txt" || fail "could not ask the window to close"
wait_exit_ok || fail "the program did not end cleanly"

# Waits for the program's window other than $1 (a menu that opened) and prints its id.
wait_other_window_of_program() {
    local id
    for _ in $(seq 1 50); do
        for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            [ "$id" != "$1" ] && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

step="a file named like a toolkit option, after --"
printf 'a file called -reverse\n' >"$work/here/-reverse"
(cd "$work/here" && exec "$binary" -- -reverse) &
pid=$!
main=$(wait_window "Tarvik Text Editor: $work/here/-reverse") || fail "the caption does not name the file"
activate "$main"
[ "$(document_text)" = "a file called -reverse" ] || fail "the text is '$(document_text)'"
# Had Qt taken -reverse as its own option, the window would be laid out right to left and the
# File menu would open at the window's right edge.
xdotool key --clearmodifiers alt+f
menu=$(wait_other_window_of_program "$main") || fail "the File menu did not open"
eval "$(xdotool getwindowgeometry --shell "$main" | sed 's/^/MAIN_/')"
eval "$(xdotool getwindowgeometry --shell "$menu" | sed 's/^/MENU_/')"
[ $((MENU_X - MAIN_X)) -lt $((MAIN_WIDTH / 4)) ] ||
    fail "the File menu opened at x=$MENU_X in a window at x=$MAIN_X, $MAIN_WIDTH wide: laid out right to left"
xdotool key Escape
wmctrl -c "Tarvik Text Editor: $work/here/-reverse" || fail "could not ask the window to close"
wait_exit_ok || fail "the program did not end cleanly"

# A name in Latin-1 bytes, under a UTF-8 locale and under the C locale: opened, and shown with
# U+FFFD in the caption.
latin=$(printf 'caf\351.txt')
printf 'caf\351 au lait\n' >"$work/here/$latin"
shown=$(printf 'Tarvik Text Editor: %s/here/caf\357\277\275.txt' "$work")
for locale in C.UTF-8 C; do
    step="a file name that is not UTF-8, locale $locale"
    (cd "$work/here" && LC_ALL=$locale LANG=$locale exec "$binary" "$latin") &
    pid=$!
    main=$(wait_window "Tarvik Text Editor: $work/here/caf.*\.txt") || fail "no window names the file"
    [ "$(xdotool getwindowname "$main")" = "$shown" ] ||
        fail "the caption is '$(xdotool getwindowname "$main")'"
    activate "$main"
    # The file's text is Windows-1252; the clipboard gives it as UTF-8.
    [ "$(document_text)" = "$(printf 'caf\303\251 au lait')" ] || fail "the text is '$(document_text)'"
    wmctrl -i -c "$main" || fail "could not ask the window to close"
    wait_exit_ok || fail "the program did not end cleanly"
done

step="a file not there yet"
(cd "$work/here" && exec "$binary" new.txt) &
pid=$!
main=$(wait_window "Tarvik Text Editor: $work/here/new.txt") || fail "the caption does not name the new file"
activate "$main"
[ -z "$(document_text)" ] || fail "the new document is not empty"
[ -e "$work/here/new.txt" ] && fail "the file was made before it was saved"
xdotool type --delay 5 "first words"
xdotool key --clearmodifiers ctrl+s
for _ in $(seq 1 50); do
    [ -s "$work/here/new.txt" ] && break
    sleep 0.1
done
[ "$(cat "$work/here/new.txt" 2>/dev/null)" = "first words" ] || fail "Ctrl+S did not write the new file"
xdotool search --onlyvisible --name "^Save As\$" >/dev/null 2>&1 && fail "Ctrl+S asked where to save"
wmctrl -c "Tarvik Text Editor: $work/here/new.txt" || fail "could not ask the window to close"
wait_exit_ok || fail "the program did not end cleanly"

step="a name alone in the first dialog"
(cd "$work/here" && exec "$binary") &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
activate "$main"
xdotool type --delay 5 "saved beside"
xdotool key --clearmodifiers ctrl+s
dialog=$(wait_window "Save As") || fail "Ctrl+S of Untitled gave no Save As dialog"
enter_file_name "Save As" "$dialog" "alone.txt"
main=$(wait_window "Tarvik Text Editor: $work/here/alone.txt") ||
    fail "the name was not taken in the folder the program was started in"
[ "$(cat "$work/here/alone.txt")" = "saved beside" ] || fail "the file holds '$(cat "$work/here/alone.txt")'"
wmctrl -c "Tarvik Text Editor: $work/here/alone.txt" || fail "could not ask the window to close"
wait_exit_ok || fail "the program did not end cleanly"

# A file not there yet is a new document; a folder that is not there is an error.
step="a missing folder"
"$binary" "$work/missing/notes.txt" &
pid=$!
box=$(wait_window "Text Editor") || fail "no open-error message"
activate "$box"
xdotool key Return
wait_gone "Text Editor" || fail "the message did not close"
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no Untitled document after the error"
activate "$main"
[ -z "$(document_text)" ] || fail "the document is not empty"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
wmctrl -c "Tarvik Text Editor: Untitled" || fail "could not ask the window to close"
wait_exit_ok || fail "the program did not end cleanly"
echo "command-line test passed"
