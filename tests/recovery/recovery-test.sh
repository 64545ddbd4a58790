#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# recovery-test.sh CASE BINARY
# Ends the real program the hard way after typing (kill -9, SIGTERM, SIGHUP) and checks that the next
# start offers the text back byte for byte, or, answered No, forgets it; checks that the journal
# goes after Save As, New and a normal exit, and that two running copies keep theirs apart.
set -u
case_name=$1
binary=$2
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
export XDG_STATE_HOME="$work/state"
journals="$XDG_STATE_HOME/tarvik-text-editor"
pids=()
fail() {
    echo "FAIL ($case_name): $*" >&2
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

Question="Tarvik Text Editor"
Main="Tarvik Text Editor: Untitled"
# The journal is written within two seconds of the last keystroke; this waits a little longer.
Settle=3

start() {
    "$binary" 2>>"$work/stderr.log" &
    pid=$!
    pids+=("$pid")
}
journal_count() { find "$journals" -maxdepth 1 -name '*.journal' 2>/dev/null | wc -l; }
# Waits up to 5 s for there to be $1 journals.
journals_become() {
    for _ in $(seq 1 50); do
        [ "$(journal_count)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
type_text() {
    local first=1 line
    while IFS= read -r line; do
        [ "$first" = 1 ] || xdotool key --clearmodifiers Return
        first=0
        xdotool type --delay 10 -- "$line"
    done <<<"$1"
}
# The whole document, through the clipboard.
document_text() {
    # xclip stays behind to serve the selection: it must not hold the caller's output open.
    printf '' | xclip -i -selection clipboard >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    local got
    for _ in $(seq 1 30); do
        got=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$got" ] && break
        sleep 0.1
    done
    printf '%s' "$got"
}
# Starts the program, answers the recovery question with key $1 and gives the main window.
start_and_answer() {
    start
    local box
    box=$(wait_window "$Question") || fail "no recovery question at start"
    activate "$box"
    xdotool key --clearmodifiers "$1"
    wait_gone "$Question" || fail "the question stayed"
}
# Fails when a start shows any question within a few seconds of its window appearing.
start_asks_nothing() {
    start
    local main
    main=$(wait_window "$Main") || fail "no main window"
    for _ in $(seq 1 20); do
        xdotool search --onlyvisible --name "^$Question\$" >/dev/null 2>&1 &&
            fail "a start with nothing to recover asked a question"
        sleep 0.1
    done
    echo "$main"
}
save_as() {
    xdotool key --clearmodifiers alt+f
    sleep 0.3
    xdotool key a
    dialog=$(wait_window "Save As") || fail "no Save As dialog"
    enter_file_name "Save As" "$dialog" "$1"
    wait_window "Tarvik Text Editor: $1" >/dev/null || fail "Save As did not name $1"
}
killed() {
    kill -9 "$pid"
    wait "$pid" 2>/dev/null
}

typed=$'Hello, journal: nothing typed is lost.\n  second line; with (punctuation) & more'

case $case_name in
kill9 | sigterm | sighup | decline)
    start
    main=$(wait_window "$Main") || fail "no main window"
    activate "$main"
    type_text "$typed"
    if [ "$case_name" = sigterm ] || [ "$case_name" = sighup ]; then
        # Well inside the quiet delay: only the ending's own flush can have written it.
        sleep 0.3
        [ "$case_name" = sigterm ] && kill -TERM "$pid" || kill -HUP "$pid"
        wait_exit_ok || fail "$case_name did not end the program cleanly"
    else
        sleep "$Settle"
        killed
    fi
    [ "$(journal_count)" = 1 ] || fail "expected one journal, found $(journal_count)"
    if [ "$case_name" = decline ]; then
        start_and_answer alt+n
        main=$(wait_window "$Main") || fail "no main window after No"
        activate "$main"
        [ -z "$(document_text)" ] || fail "No still brought text back"
        [ "$(journal_count)" = 0 ] || fail "the journal outlived No"
        killed
        start_asks_nothing >/dev/null
        killed
    else
        start_and_answer Return
        main=$(wait_window "$Main") || fail "the recovered text is not named Untitled"
        activate "$main"
        got=$(document_text)
        [ "$got" = "$typed" ] || fail "recovered '$got', typed '$typed'"
        save_as "$work/saved.txt"
        printf '%s\n' "$typed" | cmp -s - "$work/saved.txt" || fail "saved bytes differ from the typed text"
        journals_become 0 || fail "the journal outlived Save As"
        killed
        start_asks_nothing >/dev/null
        killed
    fi
    ;;
kill9-early)
    # Killed right after typing: what was written before is back; at most the last two
    # seconds before the kill may be missing, and nothing else ever is.
    start
    main=$(wait_window "$Main") || fail "no main window"
    activate "$main"
    type_text "settled part, "
    sleep "$Settle"
    type_text "typed just before the kill"
    killed
    start_and_answer Return
    main=$(wait_window "$Main") || fail "no main window"
    activate "$main"
    got=$(document_text)
    full="settled part, typed just before the kill"
    case "$full" in
    "$got"*) ;;
    *) fail "recovered '$got' is not what was typed" ;;
    esac
    case "$got" in
    "settled part, "*) ;;
    *) fail "recovered '$got' lost the settled part" ;;
    esac
    echo "lost to the kill: $((${#full} - ${#got})) of the last ${#full} characters"
    killed
    ;;
two-copies)
    start
    first=$pid
    main1=$(wait_window "$Main") || fail "no first window"
    activate "$main1"
    type_text "text of the first copy"
    start
    second=$pid
    for _ in $(seq 1 100); do
        [ "$(xdotool search --onlyvisible --name "^$Main\$" 2>/dev/null | wc -l)" -ge 2 ] && break
        sleep 0.1
    done
    main2=$(xdotool search --onlyvisible --name "^$Main\$" | grep -vx "$main1" | head -1)
    [ -n "$main2" ] || fail "no second window"
    # The second start sees the first copy's journal as in use: it asks nothing.
    xdotool search --onlyvisible --name "^$Question\$" >/dev/null 2>&1 && fail "asked about a running copy"
    activate "$main2"
    type_text "second copy's text"
    sleep "$Settle"
    [ "$(journal_count)" = 2 ] || fail "expected two journals, found $(journal_count)"
    kill -9 "$first" "$second"
    wait "$first" "$second" 2>/dev/null
    recovered=()
    for round in 1 2; do
        start_and_answer Return
        main=$(wait_window "$Main") || fail "no main window in round $round"
        activate "$main"
        recovered+=("$(document_text)")
        # One text at a time: the other journal waits for the next start, beside this run's own
        # journal of the recovered text, which replaced the one it came from.
        journals_become 2 || fail "round $round left $(journal_count) journals"
        killed
    done
    printf '%s\n' "${recovered[@]}" | sort >"$work/got"
    printf '%s\n' "second copy's text" "text of the first copy" | sort >"$work/want"
    cmp -s "$work/got" "$work/want" || fail "recovered '${recovered[*]}'"
    ;;
new-and-exit)
    # New answered No, then Exit and the close box answered No: each leaves no journal, and
    # the program ends cleanly.
    for how in new exit close; do
        start
        main=$(wait_window "$Main") || fail "no main window ($how)"
        activate "$main"
        type_text "to be dropped ($how)"
        sleep "$Settle"
        [ "$(journal_count)" = 1 ] || fail "no journal while typing ($how)"
        case $how in
        new) xdotool key --clearmodifiers ctrl+n ;;
        exit)
            xdotool key --clearmodifiers alt+f
            sleep 0.3
            xdotool key x
            ;;
        close) wmctrl -c "$Main" || fail "could not ask the window to close" ;;
        esac
        box=$(wait_window "$Question") || fail "no question about the unsaved text ($how)"
        activate "$box"
        xdotool key --clearmodifiers alt+n
        if [ "$how" = new ]; then
            wait_gone "$Question" || fail "the question stayed"
            journals_become 0 || fail "the journal outlived New"
            kill -TERM "$pid"
        fi
        wait_exit_ok || fail "the program did not end cleanly ($how)"
        [ "$(journal_count)" = 0 ] || fail "a journal outlived $how"
    done
    start_asks_nothing >/dev/null
    killed
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "recovery test $case_name passed"
