#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# zoom-seen-test.sh SESSION BINARY SHOTCHECK SHOTS_DIR
# Opens and closes the System Info window of the real program and photographs each zoom in its
# middle, with the program held there (TARVIK_ZOOM_PAUSE): the rectangle drawn at that step must
# be on the screen, where the program drew it, and nothing of the drawing may be left once the
# window is closed. SESSION says where this runs, and the test command starts it:
#   bare      X with a window manager and no compositor
#   picom     X with a window manager and the picom compositing manager
#   xcompmgr  X with a window manager and the xcompmgr compositing manager
#   xwayland  the X11 program under XWayland in weston
#   wayland   the program on weston's Wayland itself
set -u
session=$1
binary=$2
shotcheck=$3
shots=$4/$session
mkdir -p "$shots"
rm -f "$shots"/*.png
here=$(dirname "$0")
work=$(mktemp -d)
mark="$work/mark"
pid=
comp_pid=
step="start"
fail() {
    echo "FAIL ($session) at '$step': $*" >&2
    shot failure 2>/dev/null
    # What the program said itself, without the protocol's trace.
    [ -n "${wl_log:-}" ] && [ -s "$wl_log" ] && grep -v '^\[' "$wl_log" | tail -n 20 >&2
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$comp_pid" ] && kill "$comp_pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT

case $session in
bare | picom | xcompmgr)
    . "$here/../tools/x11-session.sh"
    export QT_QPA_PLATFORM=xcb
    shot() { import -window root "$shots/$1.png"; }
    key() { xdotool key --clearmodifiers "$@"; }
    ;;
xwayland)
    . "$here/../tools/x11-session.sh"
    . "$here/../tools/wayland-session.sh"
    export QT_QPA_PLATFORM=xcb
    # Weston's window manager never tells that a window became active, which the waiting kind
    # of activation waits for.
    activate() {
        xdotool windowactivate "$1" >/dev/null 2>&1
        sleep 0.3
    }
    shot() { wl_shot "$shots/$1.png"; }
    key() { wl_key "$@"; }
    ;;
wayland)
    . "$here/../tools/wayland-session.sh"
    export QT_QPA_PLATFORM=wayland
    export WAYLAND_DEBUG=client
    wl_log="$work/wayland.log"
    shot() { wl_shot "$shots/$1.png"; }
    key() { wl_key "$@"; }
    ;;
*)
    echo "unknown session $session" >&2
    exit 2
    ;;
esac

case $session in
picom | xcompmgr)
    step="compositor"
    if [ "$session" = picom ]; then
        picom --backend xrender >"$work/compositor.log" 2>&1 &
    else
        xcompmgr >"$work/compositor.log" 2>&1 &
    fi
    comp_pid=$!
    # Running once it has made its window, which it does when it takes over the screen.
    for _ in $(seq 1 100); do
        xdotool search --name "^$session\$" >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdotool search --name "^$session\$" >/dev/null 2>&1 || fail "the compositor did not start"
    ;;
esac

# On Wayland at a fractional scale (SESSION_SCALE, see with-desktop.sh) the program draws at the
# next whole scale and the compositor shows that smaller: the screenshot holds what was drawn
# scaled by shot_scale.
shot_scale=1
if [ "$session" = wayland ] && [ -n "${SESSION_SCALE:-}" ]; then
    shot_scale=$(awk -v s="$SESSION_SCALE" 'BEGIN { b = int(s); if (b < s) b++; print s / b }')
fi
scaled() { awk -v v="$1" -v s="$shot_scale" 'BEGIN { printf "%d", v * s + 0.5 }'; }
find_args() { [ "$shot_scale" = 1 ] || echo "$shot_scale"; }

# Waits up to 10 s for the program to stop in a zoom; prints "x y width height #rrggbb".
wait_mark() {
    for _ in $(seq 1 100); do
        [ -s "$mark" ] && { cat "$mark"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Takes shot $1 once the screen has settled: unchanged for a second and a half. XWayland's windows
# reach weston's screen some frames late, and a screenshot is what moves them on; a menu X has
# already unmapped can stay on weston's screen, unchanging, for most of a second before it goes.
# A blinking caret never settles: then the last of eight seconds of shots.
shot_settled() {
    local still=0
    shot "$1"
    for _ in $(seq 1 40); do
        sleep 0.2
        mv "$shots/$1.png" "$shots/$1-previous.png"
        shot "$1"
        if [ "$("$shotcheck" differ "$shots/$1-previous.png" "$shots/$1.png")" = "0.00" ]; then
            still=$((still + 1))
            [ "$still" -ge 7 ] && break
        else
            still=0
        fi
    done
    rm -f "$shots/$1-previous.png"
}

# Takes shot $1 and checks that it shows the rectangle of mark $2, and where the program drew it,
# except on native Wayland, where no program knows where its windows are; prints where it is.
# A compositor shows the last frame sent a little later, XWayland's up to some frames later.
shot_drawn() {
    local x y w h fill found
    read -r x y w h fill <<<"$2"
    for _ in $(seq 1 10); do
        shot "$1"
        found=$("$shotcheck" find "$shots/$1.png" "$w" "$h" "$fill" $(find_args) 2>/dev/null) &&
            break
        sleep 0.2
    done
    [ -n "$found" ] || fail "no ${w}x$h rectangle in $fill on the screen"
    [ "$session" = wayland ] || [ "$found" = "$x $y" ] ||
        fail "the rectangle is at $found, the program drew it at $x $y"
    echo "$found"
}

step="main window"
if [ "$session" = wayland ]; then
    TARVIK_ZOOM_PAUSE="150,$mark" "$binary" 2>"$wl_log" &
    pid=$!
    wl_wait_title "Tarvik Text Editor: Untitled" >/dev/null || fail "no main window"
    wl_wait_focus || fail "the main window has no focus"
else
    TARVIK_ZOOM_PAUSE="150,$mark" "$binary" &
    pid=$!
    main=$(wait_window "Tarvik Text Editor: Untitled") || fail "no main window"
    activate "$main"
fi

step="about box"
if [ "$session" = wayland ]; then
    since=$(wl_mark)
    wl_open_menu alt+h || fail "the Help menu did not open"
else
    key alt+h
    sleep 0.3
fi
key a
if [ "$session" = wayland ]; then
    wl_wait_title "About Tarvik TextEditor 1.1.0" "$since" >/dev/null || fail "no About box"
    wl_wait_focus "$since" || fail "the About box has no focus"
else
    about=$(wait_window "About Tarvik TextEditor 1.1.0") || fail "no About box"
    # Weston may go on showing XWayland's closed Help menu until the windows under it change.
    [ "$session" = xwayland ] && activate "$main"
    activate "$about"
fi
shot_settled before

step="opening zoom"
key alt+s
drawn=$(wait_mark) || fail "the opening zoom did not stop in its middle"
found=$(shot_drawn opening "$drawn") || exit 1
if [ "$session" = wayland ]; then
    # There the window is on the screen under the drawing: a click on its Ok button meanwhile
    # goes through the drawing to the button, which closes the window once the zoom is over.
    read -r fx fy <<<"$found"
    read -r _ _ w h _ <<<"$drawn"
    w=$(scaled "$w")
    h=$(scaled "$h")
    # Weston takes a pointer that jumps as one that moves: it follows only once it moves again.
    for dx in 0 1; do
        DISPLAY="$wl_host_display" xdotool mousemove $((fx + w / 2 + dx)) $((fy + h + h / 2 - 24))
        sleep 0.2
    done
    DISPLAY="$wl_host_display" xdotool click 1
fi
rm -f "$mark"

step="system info shown"
if [ "$session" = wayland ]; then
    wl_wait_title "System Info" >/dev/null || fail "no System Info window"
else
    sysinfo=$(wait_window "System Info") || fail "no System Info window"
    activate "$sysinfo"
fi
sleep 0.5
shot shown
# (Scaled, the rectangle of the middle step cannot be told from that of the closing zoom, which
# the click has started meanwhile on Wayland.)
[ "$shot_scale" = 1 ] && "$shotcheck" find "$shots/shown.png" $(echo "$drawn" | cut -d' ' -f3-5) \
    >/dev/null 2>&1 && fail "the opening zoom is still on the screen over the window"

step="closing zoom"
[ "$session" = wayland ] || key Return
drawn=$(wait_mark) || fail "Ok did not start the closing zoom"
found=$(shot_drawn closing "$drawn") || exit 1
rm -f "$mark"

step="closed"
# The rectangle of the middle step is half the outer rectangle, in its middle. Once the window
# is gone, the windows beneath repaint what it and the drawing covered: what is there is what
# was there before, but for title bars that change with the focus.
read -r fx fy <<<"$found"
read -r _ _ w h _ <<<"$drawn"
w=$(scaled "$w")
h=$(scaled "$h")
area="$((fx - w / 2)) $((fy - h / 2)) $((2 * w)) $((2 * h))"
# The focus as it was for the first photograph, so that the title bars look as they did then.
[ "$session" = wayland ] || activate "$about"
for _ in $(seq 1 30); do
    sleep 0.2
    shot after
    changed=$("$shotcheck" differ "$shots/before.png" "$shots/after.png" $area)
    [ "${changed%.*}" -lt 10 ] && break
done
[ "${changed%.*}" -lt 10 ] || fail "$changed% of where the window was differs from before it opened"

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=
[ -n "$comp_pid" ] && kill "$comp_pid" 2>/dev/null
echo "zoom seen ($session); screenshots in $shots"
