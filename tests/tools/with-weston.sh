#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# with-weston.sh [--headless] [--xwayland] [--size WxH] COMMAND [ARGS...]
# Runs COMMAND in a private Wayland session of weston, then stops it. By default weston runs
# nested in a private Xvfb server, which gives the session a seat: a keyboard and a pointer that
# the test drives with xdotool on WESTON_HOST_DISPLAY (weston's headless back end has no seat, so
# neither input nor a clipboard). --headless runs weston's headless back end instead, for tests
# that need neither. --xwayland adds XWayland and sets DISPLAY to it; otherwise DISPLAY is unset.
# WESTON_SCREENSHOT is set to a command that writes a screenshot of the whole session to the
# file it is given. --size sets the screen (default 1024x768). Every run gets its own
# XDG_RUNTIME_DIR and XDG_STATE_HOME.
set -u
headless=0
xwayland=0
width=1024
height=768
while [ $# -gt 0 ]; do
    case $1 in
    --headless) headless=1 ;;
    --xwayland) xwayland=1 ;;
    --size)
        width=${2%x*}
        height=${2#*x}
        shift
        ;;
    *) break ;;
    esac
    shift
done

work=$(mktemp -d)
cleanup() {
    [ -n "${weston_pid:-}" ] && kill "$weston_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "with-weston: $*" >&2
    [ -f "$work/weston.log" ] && cat "$work/weston.log" >&2
    exit 1
}

# Wayland wants a runtime folder of the user's own, mode 0700.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# A program ended by a test keeps a recovery journal; it must land here.
export XDG_STATE_HOME="$work/state"
unset WAYLAND_DISPLAY
socket="wayland-tarvik"
# The screenshot protocol is open to clients only with --debug; the pixman renderer is the one
# that draws anything at all without a GPU.
args=(--socket="$socket" --idle-time=0 --no-config --debug --use-pixman --width="$width" --height="$height")
[ "$xwayland" = 1 ] && args+=(--xwayland)

if [ "$headless" = 1 ]; then
    args+=(--backend=headless-backend.so)
    unset DISPLAY
else
    # A margin around weston's window, for the pointer to enter it from.
    Xvfb -displayfd 3 -screen 0 "$((width + 16))x$((height + 16))x24" -nolisten tcp -noreset \
        3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export WESTON_HOST_DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    export DISPLAY="$WESTON_HOST_DISPLAY"
    args+=(--backend=x11-backend.so)
fi

weston "${args[@]}" >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 1 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start"
export WAYLAND_DISPLAY="$socket"

export WESTON_SCREENSHOT="$(dirname "$(readlink -f "$0")")/weston-shot.sh"
if [ "$headless" = 0 ]; then
    # The keyboard follows the X focus of weston's own window.
    for _ in $(seq 1 100); do
        host_window=$(xdotool search --classname weston 2>/dev/null | head -1)
        [ -n "$host_window" ] && break
        sleep 0.1
    done
    [ -n "${host_window:-}" ] || fail "weston's window did not appear"
    # Weston follows the pointer once it has entered its window.
    xdotool mousemove $((width + 11)) $((height + 12)) windowfocus --sync "$host_window" \
        mousemove $((width - 24)) $((height - 28)) ||
        fail "cannot focus weston"
fi

if [ "$xwayland" = 1 ]; then
    for _ in $(seq 1 100); do
        grep -q "listening on display" "$work/weston.log" && break
        sleep 0.1
    done
    xdisplay=$(sed -n 's/.*listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -1)
    [ -n "$xdisplay" ] || fail "XWayland did not start"
    export DISPLAY="$xdisplay"
else
    unset DISPLAY
fi

"$@"
status=$?
exit "$status"
