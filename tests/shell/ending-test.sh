#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ending-test.sh BINARY SLOW_TEARDOWN_LIBRARY
# The process ends as soon as its last window has gone and nothing is left to write, however
# long the toolkit's own way out would take (made slow here by a preloaded library): a run
# started the moment the window has gone finds the old one ended, its journal to offer. What the
# journal was still writing as a logout came is written first.
set -u
binary=$1
slow=$2
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
export XDG_STATE_HOME="$work/state"
pids=()
fail() {
    echo "FAIL: $*" >&2
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT
# A sanitizer build wants its runtime first among the libraries; the preloaded one asks nothing
# of it.
[ -n "${TARVIK_SANITIZED:-}" ] && export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

Main="Tarvik Text Editor: Untitled"
Question="Tarvik Text Editor"
start_slow() {
    LD_PRELOAD="$slow" "$binary" 2>>"$work/stderr.log" &
    pid=$!
    pids+=("$pid")
}
start() {
    "$binary" 2>>"$work/stderr.log" &
    pid=$!
    pids+=("$pid")
}

# 1. The close box, nothing typed: nothing to write. The next run's window comes up after the old
#    process has ended.
start_slow
first=$pid
main=$(wait_window "$Main") || fail "no main window"
wmctrl -c "$Main" || fail "wmctrl could not close the window"
wait_gone "$Main" || fail "the window stayed"
start
wait_window "$Main" >/dev/null || fail "no window for the next run"
kill -0 "$first" 2>/dev/null && fail "the closed run was still running when the next one showed its window"
pid=$first
wait_exit_ok || fail "the closed run did not end cleanly"
kill -9 "${pids[-1]}" 2>/dev/null
wait "${pids[-1]}" 2>/dev/null

# 2. A logout right after typing: the journal is written up to date first, and the next run,
#    started as soon as the window has gone, offers the text.
typed="typed just before the logout"
start_slow
first=$pid
main=$(wait_window "$Main") || fail "no main window"
activate "$main"
xdotool type --delay 10 -- "$typed"
kill -TERM "$first"
wait_gone "$Main" || fail "the window stayed after SIGTERM"
start
box=$(wait_window "$Question") || fail "the next run did not offer the journal of the one that ended"
kill -0 "$first" 2>/dev/null && fail "the ended run was still running when the next one asked"
activate "$box"
xdotool key --clearmodifiers Return
main=$(wait_window "$Main") || fail "no main window after recovering"
activate "$main"
printf '' | xclip -i -selection clipboard >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+a ctrl+c
got=
for _ in $(seq 1 30); do
    got=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$got" ] && break
    sleep 0.1
done
[ "$got" = "$typed" ] || fail "recovered '$got', typed '$typed'"
pid=$first
wait "$pid" 2>/dev/null
kill -9 "${pids[-1]}" 2>/dev/null
echo "ending test passed"
