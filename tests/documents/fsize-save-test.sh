#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program under a file size limit: saving a document larger than the limit shows the
# save-error message and keeps the program, its text and the old file, instead of the program
# being ended by SIGXFSZ.
# Usage: fsize-save-test.sh <program>. Runs under X with a window manager.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
command -v prlimit >/dev/null || { echo "prlimit is missing (util-linux)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-fsize.XXXXXX")
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 40000); do echo "line $i of a document that is larger than the limit"; done \
    >"$work/big.txt"
printf 'the old text\n' >"$work/old.txt"
[ "$(stat -c %s "$work/big.txt")" -gt 2000000 ] || fail "the document is not large enough"

# Waits up to 10 s for a visible window titled $1 other than window $2; prints its id.
wait_other_window() {
    local id
    for _ in $(seq 1 100); do
        for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            [ "$id" != "$2" ] && { echo "$id"; return 0; }
        done
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

prlimit --fsize=100000 "$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "the main window did not appear"
activate "$main"
xdotool key --clearmodifiers ctrl+o
dialog=$(wait_window "Open") || fail "no Open dialog"
enter_file_name "Open" "$dialog" "$work/big.txt"
main=$(wait_window "Tarvik Text Editor: $work/big.txt") || fail "the document did not open"
activate "$main"

xdotool key --clearmodifiers alt+f
sleep 0.2
xdotool key a
dialog=$(wait_window "Save As") || fail "no Save As dialog"
enter_file_name "Save As" "$dialog" "$work/old.txt"
question=$(wait_window "Tarvik Text Editor") || fail "no overwrite question"
activate "$question"
xdotool key --clearmodifiers alt+y
error=$(wait_other_window "Tarvik Text Editor" "$question") ||
    fail "no save-error message (the program ended: status $(wait "$pid"; echo $?))"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
activate "$error"
xdotool key Return
wait_gone "Tarvik Text Editor" || fail "the message did not close"

[ "$(cat "$work/old.txt")" = "the old text" ] || fail "the old file was changed"
[ "$(ls -A "$work" | sort | tr '\n' ' ')" = "big.txt old.txt " ] ||
    fail "files left behind: $(ls -A "$work")"
# The text is kept: the window still names the opened document.
wait_window "Tarvik Text Editor: $work/big.txt" >/dev/null || fail "the document is gone"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
wmctrl -c "Tarvik Text Editor: $work/big.txt" || fail "wmctrl could not close the window"
# The document was not edited; should a question about it come all the same, answer No.
question=$(wait_window "Tarvik Text Editor") || true
[ -n "$question" ] && { activate "$question"; xdotool key --clearmodifiers alt+n; }
wait_exit_ok || fail "the program did not end cleanly"
echo "file size limit save test passed"
