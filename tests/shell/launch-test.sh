#!/usr/bin/env bash
# Starts the real program under X with a window manager, checks its window, closes it through the
# window manager's close request (what the close box sends) and checks that it ended cleanly.
set -u
binary=$1
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

"$binary" &
pid=$!

title="Tarvik Text Editor: Untitled"
window=
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled '$title' appeared"

# Centred on the screen: compare the frame's centre with the screen's, allowing for the frame.
eval "$(xdotool getwindowgeometry --shell "$window")"
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
centre_x=$((X + WIDTH / 2))
centre_y=$((Y + HEIGHT / 2))
dx=$((centre_x - screen_w / 2)); dx=${dx#-}
dy=$((centre_y - screen_h / 2)); dy=${dy#-}
[ "$dx" -le 40 ] && [ "$dy" -le 40 ] || fail "window not centred: at $X,$Y size ${WIDTH}x$HEIGHT on ${screen_w}x$screen_h"

wmctrl -c "$title" || fail "wmctrl could not ask the window to close"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end within 10 s of the close request"
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "launch test passed"
