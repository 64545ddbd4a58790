#!/usr/bin/env bash
# SIGTERM ends the program cleanly, with status 0, even with unsaved text and no one to answer.
set -u
binary=$1
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

"$binary" &
pid=$!
title="Tarvik Text Editor: Untitled"
window=
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool type --window "$window" "unsaved words"
kill -TERM "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after SIGTERM"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "sigterm test passed"
