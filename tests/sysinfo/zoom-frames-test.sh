#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# zoom-frames-test.sh BINARY
# The X11 program under XWayland in weston (see with-weston.sh --xwayland, whose weston takes
# debugging clients): System Info opened and closed three times, each zoom drawn live. Weston's
# own protocol log tells which pictures of each zoom's overlay window reached it: every zoom must
# reach it frame by frame while it is drawn (at least 12 of its 15 frames), not all at once at its
# end or after. How many frames arrive is counted, not how long they take.
set -u
binary=$1
here=$(dirname "$0")
. "$here/../tools/x11-session.sh"
. "$here/../tools/wayland-session.sh"
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
pid=
debug_pid=
step=start
fail() {
    echo "FAIL ($step): $*" >&2
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$debug_pid" ] && kill "$debug_pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT

# What weston's window manager for XWayland sees of X windows, and every Wayland request of its
# clients, XWayland's included.
WAYLAND_DEBUG= weston-debug xwm-wm-x11 proto >"$work/weston.log" 2>&1 &
debug_pid=$!

"$binary" &
pid=$!
main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
sleep 0.5
wl_key alt+h
sleep 0.4
wl_key a
about=$(wait_window "About Tarvik TextEditor 1.1.0") || fail "no About box"
for round in 1 2 3; do
    step="round $round"
    # Weston gives the keyboard back to the About box up to two seconds after System Info closes
    # (see README: a window that closes under XWayland in weston).
    for _ in $(seq 1 50); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$about" ] && break
        sleep 0.1
    done
    sleep 0.3
    wl_key alt+s
    wait_window "System Info" >/dev/null || fail "no System Info window"
    sleep 0.8
    wl_key Return
    wait_gone "System Info" || fail "Ok did not close System Info"
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=
sleep 0.3
kill "$debug_pid" 2>/dev/null
wait "$debug_pid" 2>/dev/null
debug_pid=

# Each zoom's overlay: an override-redirect window as large as the window it zooms, whose
# wl_surface XWayland names to the window manager; its commits, from then until it is destroyed.
step="frames"
counts=$(awk '
    /XCB_CREATE_NOTIFY/ && /override/ {
        match($0, /window [0-9]+/); w = substr($0, RSTART + 7, RLENGTH - 7)
        match($0, /width [0-9]+/); if (substr($0, RSTART + 6, RLENGTH - 6) + 0 > 200) { zoom[w] = 1; order[++n] = w }
    }
    /WL_SURFACE_ID/ {
        match($0, /WL_SURFACE_ID [0-9]+/); s = substr($0, RSTART + 14, RLENGTH - 14)
        match($0, /win [0-9]+\)/); w = substr($0, RSTART + 4, RLENGTH - 5)
        if (w in zoom) { surface[w] = s; live[s] = w }
    }
    /wl_surface@[0-9]+\.commit\(\)/ {
        match($0, /wl_surface@[0-9]+/); s = substr($0, RSTART + 11, RLENGTH - 11)
        if (s in live) commits[live[s]]++
    }
    /XCB_DESTROY_NOTIFY, win/ {
        match($0, /win [0-9]+/); w = substr($0, RSTART + 4, RLENGTH - 4)
        if (w in surface) delete live[surface[w]]
    }
    END { for (i = 1; i <= n; i++) print commits[order[i]] + 0 }' "$work/weston.log")
[ "$(echo "$counts" | wc -w)" -eq 6 ] || fail "found $(echo "$counts" | wc -w) zooms, not 6: $(echo $counts)"
i=0
for count in $counts; do
    i=$((i + 1))
    kind=opening
    [ $((i % 2)) -eq 0 ] && kind=closing
    [ "$count" -ge 12 ] || fail "the $kind zoom of round $(((i + 1) / 2)) reached weston in $count pictures"
done
echo "every zoom reached weston frame by frame: $(echo $counts) pictures"
