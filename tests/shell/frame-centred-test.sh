#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# frame-centred-test.sh BINARY
# Under a window manager that frames its windows, the main window's outer frame (title bar and
# borders included) is centred on the screen, to the pixel.
set -u
binary=$1
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# Prints how far window $1's outer frame is from the screen's centre, in half pixels: "dx dy".
frame_offset() {
    local extents left right top bottom x y w h screen_w screen_h
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
    [ -n "$extents" ] || return 1
    IFS=, read -r left right top bottom <<<"$extents"
    eval "$(xwininfo -id "$1" | sed -n \
        -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/x=\1/p' \
        -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/y=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)/w=\1/p' -e 's/^ *Height: *\([0-9]*\)/h=\1/p')"
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    echo "$((2 * (x - left) + w + left + right - screen_w)) $((2 * (y - top) + h + top + bottom - screen_h))"
}

"$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
offset=""
for _ in $(seq 1 50); do
    offset=$(frame_offset "$main") || { sleep 0.1; continue; }
    read -r dx dy <<<"$offset"
    # One pixel either way is two half pixels.
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] && break
    sleep 0.1
done
[ -n "$offset" ] || fail "the window manager gave no frame extents"
read -r dx dy <<<"$offset"
[ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
    fail "the outer frame is off the centre by $dx/2, $dy/2 pixels ($(xprop -id "$main" _NET_FRAME_EXTENTS))"
wmctrl -c "Tarvik Text Editor: Untitled" || fail "could not ask the window to close"
wait_exit_ok || fail "the program did not end cleanly"
echo "frame centring test passed"
