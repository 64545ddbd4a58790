#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# recovery-signals.sh DOCUMENT BINARY
# Ends the real program with SIGTERM, SIGHUP and kill -9 at 0, 1 and 3.5 s after the first key
# typed into DOCUMENT (new: an Untitled document; 100M, 400M: a file of that many mebibytes),
# starts it again and checks that the text comes back byte for byte: always after SIGTERM and
# SIGHUP, and after kill -9 once the journal's two seconds have passed; within them, kill -9 may
# lose the keys typed last, and nothing else. Each recovered text is saved under a new name and
# the next case types into that, so that one start serves two cases.
set -u
document=$1
binary=$2
mebibytes=${document%M}
if [ -n "${TARVIK_SANITIZED:-}" ]; then
    # Under the sanitizers a large text costs several times its memory and minutes of time for
    # each of the nine starts: the 400 MB rows are left out, and the 100 MB ones run on a file of
    # 8 MiB, which takes the same paths (a journal of the file's identity and its edits).
    if [ "$document" = 400M ]; then
        echo "skipped under the sanitizers: the 400 MB document"
        exit 77
    fi
    [ "$document" = 100M ] && mebibytes=8 && echo "under the sanitizers: an 8 MiB document"
fi
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
export XDG_STATE_HOME="$work/state"
journals="$XDG_STATE_HOME/tarvik-text-editor"
pid=
fail() {
    echo "FAIL ($document, ${case_name:-setup}): $*" >&2
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

Question="Tarvik Text Editor"
Caption="Tarvik Text Editor: "
# Opening, recovering or saving a large document takes a while in a build with sanitizers.
LongWait=600

journal_count() { find "$journals" -maxdepth 1 -name '*.journal' 2>/dev/null | wc -l; }
start() {
    "$binary" "$@" 2>>"$work/stderr.log" &
    pid=$!
}
now() { date +%s.%N; }
# Sleeps until $2 seconds have passed since the time $1.
sleep_until() {
    local left
    left=$(echo "$1 + $2 - $(now)" | bc)
    case $left in -* | 0) ;; *) sleep "$left" ;; esac
}
# Types $1 at the start of the document, then waits until the program has handled every key:
# it answers for the clipboard only after the keys that came before.
type_at_start() {
    printf '' | xclip -i -selection clipboard >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+Home
    first_key=$(now)
    xdotool type --delay 10 -- "$1"
    xdotool key --clearmodifiers shift+Left ctrl+c
    local got
    for _ in $(seq 1 100); do
        got=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$got" ] && return 0
        sleep 0.05
    done
    fail "the program did not take the keys"
}
save_as() {
    xdotool key --clearmodifiers alt+f
    sleep 0.3
    xdotool key a
    local dialog
    dialog=$(wait_window "Save As") || fail "no Save As dialog"
    enter_file_name "Save As" "$dialog" "$1"
    wait_window "$Caption$1" "$((LongWait * 10))" >/dev/null || fail "Save As did not name $1"
}

# The text the cases start from, on disk; "" for a new document.
base=
case $document in
new) ;;
100M | 400M)
    base=$work/document.txt
    yes 'The quick brown fox jumps over the lazy dog; 0123456789, and once more.' |
        head -c "$((mebibytes << 20))" >"$base"
    ;;
*) fail "unknown document" ;;
esac

n=0
running=0 # the program runs, holding the document the next case types into
for signal in TERM HUP KILL; do
    for delay in 0 1 3.5; do
        n=$((n + 1))
        case_name="SIG$signal at $delay s"
        if [ "$running" = 0 ]; then
            if [ -n "$base" ]; then
                start "$base"
                main=$(wait_window "$Caption$base" "$((LongWait * 10))") || fail "the file did not open"
            else
                start
                main=$(wait_window "${Caption}Untitled" 100) || fail "no main window"
            fi
        elif [ -z "$base" ]; then
            # The last case's text is saved: a new document for this one.
            xdotool key --clearmodifiers ctrl+n
            main=$(wait_window "${Caption}Untitled" 100) || fail "New gave no Untitled window"
        fi
        activate "$main"
        typed="case $n, SIG$signal after $delay s: "
        type_at_start "$typed"
        sleep_until "$first_key" "$delay"
        kill -"$signal" "$pid"
        if [ "$signal" = KILL ]; then
            wait "$pid" 2>/dev/null
            pid=
        else
            wait_exit_ok || fail "the program did not end cleanly"
        fi
        [ "$(journal_count)" -le 1 ] || fail "$(journal_count) journals for one document"
        # Within two seconds of the keys, kill -9 may lose them; nothing else may ever be lost.
        whole=1
        [ "$signal" = KILL ] && [ "$delay" != 3.5 ] && whole=0

        # A kill before the first flush leaves no journal, and with none nothing can be offered:
        # there is no question to wait for.
        kept=$(journal_count)
        start
        main=$(wait_window "${Caption}Untitled" 100) || fail "no main window after the end"
        box=
        [ "$kept" -gt 0 ] && box=$(wait_window "$Question" 50)
        if [ -z "$box" ]; then
            [ "$whole" = 1 ] && fail "nothing was offered back"
            echo "$case_name: lost to the kill: all ${#typed} typed characters"
            kill -9 "$pid"
            wait "$pid" 2>/dev/null
            pid=
            running=0
            continue
        fi
        activate "$box"
        xdotool key --clearmodifiers Return
        wait_gone "$Question" || fail "the question stayed"
        name=${base:-Untitled}
        main=$(wait_window "$Caption$name" "$((LongWait * 10))") || fail "the text did not come back"
        activate "$main"
        saved=$work/saved-$n.txt
        save_as "$saved"
        # What was typed (all of it, or what the kill left of its start) before the text it was
        # typed into, and for a new document the line break a save adds.
        before=$(stat -c %s "${base:-/dev/null}")
        [ -z "$base" ] && before=1
        got=$(($(stat -c %s "$saved") - before))
        [ "$got" -ge 0 ] && [ "$got" -le "${#typed}" ] || fail "recovered $got characters of ${#typed}"
        [ "$whole" = 1 ] && [ "$got" != "${#typed}" ] && fail "recovered $got characters of ${#typed}"
        if [ -n "$base" ]; then
            { printf '%s' "${typed:0:got}"; cat "$base"; } | cmp -s - "$saved" ||
                fail "the recovered text is not what was typed into the file"
        else
            printf '%s\n' "${typed:0:got}" | cmp -s - "$saved" ||
                fail "recovered '$(cat "$saved")', typed '$typed'"
        fi
        [ "$got" != "${#typed}" ] && echo "$case_name: lost to the kill: $((${#typed} - got)) characters"
        for _ in $(seq 1 50); do
            [ "$(journal_count)" = 0 ] && break
            sleep 0.1
        done
        [ "$(journal_count)" = 0 ] || fail "the journal outlived Save As"
        # The saved text is the next case's document, held by the running program.
        if [ -n "$base" ]; then
            [ "$base" = "$work/document.txt" ] || rm -f "$base"
            base=$saved
        fi
        # A saved file stays while the program holds it: one deleted under it makes its text
        # unsaved again, and New would ask about it.
        running=1
    done
done
[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
echo "recovery after signals ($document) passed"
