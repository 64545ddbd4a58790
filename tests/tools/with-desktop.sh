#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# with-desktop.sh [--xwayland] [--size WxH] [--scale S] DESKTOP COMMAND [ARGS...]
# Runs COMMAND in a private session of a desktop's compositor, then stops it:
#   mutter    GNOME's compositor on Wayland (mutter --nested --wayland)
#   kwin      KDE Plasma's compositor on Wayland (kwin_wayland in its X11 windowed mode)
#   sway      sway on Wayland (wlroots' X11 back end)
#   kwin-x11  KDE Plasma's window manager and compositor on X11
# Each Wayland compositor runs nested in a private Xvfb server, whose keyboard and pointer give
# the session a seat that the test drives with xdotool on SESSION_HOST_DISPLAY; SESSION_SCREENSHOT
# is a command that writes a screenshot of the session's screen to the file it is given (the
# compositor's window on that server). WAYLAND_DISPLAY names the compositor's socket by its full
# path. --xwayland starts the compositor's XWayland too and sets DISPLAY (and XAUTHORITY where it
# asks for one) to it; otherwise DISPLAY is unset. For kwin-x11, DISPLAY is the X server the
# window manager runs on, and there is no Wayland. --size sets the screen (default 1024x768),
# --scale the output's scale where the compositor takes one from here (kwin, sway);
# SESSION_DESKTOP and SESSION_SCALE tell the command which desktop and scale it runs in.
# Every run gets its own XDG_RUNTIME_DIR and XDG_STATE_HOME. Where the desktop cannot run on
# this machine, that is said and the run ends with status 77, which the tests report as skipped.
set -u
xwayland=0
size=1024x768
scale=1
while [ $# -gt 0 ]; do
    case $1 in
    --xwayland) xwayland=1 ;;
    --size) size=$2; shift ;;
    --scale) scale=$2; shift ;;
    *) break ;;
    esac
    shift
done
desktop=${1:-}
shift
width=${size%x*}
height=${size#*x}
here=$(dirname "$(readlink -f "$0")")
Skip=77

work=$(mktemp -d)
chmod 0755 "$work"
cleanup() {
    [ -n "${compositor_pid:-}" ] && kill "$compositor_pid" 2>/dev/null
    [ -n "${session_pid:-}" ] && kill "$session_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
skip() {
    echo "with-desktop: $desktop cannot run here: $*; skipped" >&2
    [ -f "$work/compositor.log" ] && tail -n 30 "$work/compositor.log" >&2
    exit "$Skip"
}

need() {
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 || skip "$program is not installed"
    done
}
case $desktop in
mutter) need mutter dbus-run-session ;;
kwin) need kwin_wayland dbus-run-session ;;
kwin-x11) need kwin_x11 dbus-run-session ;;
sway) need sway ;;
*)
    echo "with-desktop: unknown desktop '$desktop'" >&2
    exit 2
    ;;
esac
need Xvfb xdotool xwininfo import

# The program's own runtime folder, mode 0700, and its state folder, where the recovery journal
# of a program a test ends must land.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_STATE_HOME="$work/state"
unset WAYLAND_DISPLAY WAYLAND_SOCKET

# The host server: the compositor's window, and a margin around it for the pointer to enter from.
margin=16
if [ "$desktop" = kwin-x11 ]; then
    host_size="${width}x$height"
else
    host_size="$((width + margin))x$((height + margin))"
fi
Xvfb -displayfd 3 -screen 0 "${host_size}x24" -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || skip "Xvfb did not start: $(cat "$work/xvfb.log")"
export SESSION_HOST_DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY="$SESSION_HOST_DISPLAY"

# What the compositor gives the programs it starts (the sockets and XWayland's display), written
# by a program of the session itself once it runs.
ready="$work/ready"
mkdir -m 0777 "$ready"
cat >"$ready/report.sh" <<'EOF'
#!/bin/sh
env | grep -E '^(WAYLAND_DISPLAY|DISPLAY|XAUTHORITY|XDG_RUNTIME_DIR)=' >"$1/env.new"
mv "$1/env.new" "$1/env"
exec sleep 100000
EOF
chmod 0755 "$ready/report.sh"
socket="wayland-tarvik"

case $desktop in
mutter)
    args=(--nested --wayland --wayland-display="$socket")
    [ "$xwayland" = 1 ] || args+=(--no-x11)
    # The nested output takes its size from here; the session bus is mutter's own.
    MUTTER_DEBUG_DUMMY_MODE_SPECS="$size" dbus-run-session -- sh -c \
        'echo $$ >"$0/pid"; exec mutter "$@"' "$work" "${args[@]}" -- "$ready/report.sh" "$ready" \
        >"$work/compositor.log" 2>&1 &
    session_pid=$!
    ;;
kwin)
    # The installed binary carries a file capability that a container may not grant, and then
    # cannot be run at all; a copy has none.
    kwin="$work/kwin_wayland"
    cp "$(command -v kwin_wayland)" "$kwin" || skip "cannot copy kwin_wayland"
    args=(--x11-display "$SESSION_HOST_DISPLAY" --socket "$socket" --width "$width"
          --height "$height" --scale "$scale" --no-lockscreen --no-global-shortcuts
          --no-kactivities)
    [ "$xwayland" = 1 ] && args+=(--xwayland)
    # No OpenGL here: the software painter draws the session.
    KWIN_COMPOSE=Q dbus-run-session -- sh -c 'echo $$ >"$0/pid"; exec "$@"' "$work" \
        "$kwin" "${args[@]}" "$ready/report.sh $ready" >"$work/compositor.log" 2>&1 &
    session_pid=$!
    ;;
kwin-x11)
    dbus-run-session -- sh -c 'echo $$ >"$0/pid"; exec kwin_x11 --replace' "$work" \
        >"$work/compositor.log" 2>&1 &
    session_pid=$!
    ;;
sway)
    # sway refuses to run as root; then it runs as nobody, in folders of its own.
    mkdir -m 0700 "$work/sway"
    {
        echo "output * resolution ${width}x$height position 0 0 scale $scale"
        [ "$xwayland" = 1 ] && echo "xwayland enable" || echo "xwayland disable"
        echo "exec $ready/report.sh $ready"
    } >"$work/sway/config"
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        command -v setpriv >/dev/null || skip "sway does not run as root, and setpriv is missing"
        chown -R nobody "$work/sway"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    env -i PATH="$PATH" HOME="$work/sway" XDG_RUNTIME_DIR="$work/sway" DISPLAY="$DISPLAY" \
        WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        "${as_user[@]}" sway -c "$work/sway/config" >"$work/compositor.log" 2>&1 &
    compositor_pid=$!
    ;;
esac

if [ "$desktop" = kwin-x11 ]; then
    # Running once it has announced itself on the root window.
    for _ in $(seq 1 150); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        kill -0 "$session_pid" 2>/dev/null || break
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        skip "kwin_x11 did not start"
    compositor_pid=$(cat "$work/pid" 2>/dev/null)
    export SESSION_SCREENSHOT="$here/host-shot.sh root"
    unset SESSION_HOST_DISPLAY
    "$@"
    exit $?
fi

for _ in $(seq 1 200); do
    [ -s "$ready/env" ] && break
    kill -0 "${compositor_pid:-$session_pid}" 2>/dev/null || break
    sleep 0.1
done
[ -s "$ready/env" ] || skip "the compositor did not start"
[ -z "${compositor_pid:-}" ] && compositor_pid=$(cat "$work/pid" 2>/dev/null)

session_runtime=$(sed -n 's/^XDG_RUNTIME_DIR=//p' "$ready/env")
session_socket=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$ready/env")
[ -n "$session_socket" ] || skip "the compositor names no Wayland socket"
case $session_socket in
/*) export WAYLAND_DISPLAY="$session_socket" ;;
*) export WAYLAND_DISPLAY="${session_runtime:-$work/runtime}/$session_socket" ;;
esac
[ -S "$WAYLAND_DISPLAY" ] || skip "no Wayland socket at $WAYLAND_DISPLAY"

# The compositor's window on the host server: the keyboard follows its X focus, and the
# compositor follows the pointer once it has entered the window.
for _ in $(seq 1 100); do
    host_window=$(xwininfo -root -children 2>/dev/null |
        sed -n "s/^ *\(0x[0-9a-f]*\) .* ${width}x$height+[0-9-]*+[0-9-]* .*/\1/p" | head -1)
    [ -n "$host_window" ] && break
    sleep 0.1
done
[ -n "${host_window:-}" ] || skip "the compositor's window did not appear"
xdotool windowmove --sync "$host_window" 0 0 >/dev/null 2>&1
xdotool mousemove $((width + margin / 2)) $((height + margin / 2)) windowfocus --sync "$host_window" \
    mousemove $((width - 24)) $((height - 28)) || skip "cannot focus the compositor's window"
export SESSION_SCREENSHOT="$here/host-shot.sh $host_window"

if [ "$xwayland" = 1 ]; then
    xdisplay=$(sed -n 's/^DISPLAY=//p' "$ready/env")
    [ -n "$xdisplay" ] || skip "XWayland did not start"
    export DISPLAY="$xdisplay"
    xauthority=$(sed -n 's/^XAUTHORITY=//p' "$ready/env")
    if [ -n "$xauthority" ]; then
        export XAUTHORITY="$xauthority"
    else
        unset XAUTHORITY
    fi
else
    unset DISPLAY
fi
export SESSION_DESKTOP="$desktop" SESSION_SCALE="$scale"

"$@"
exit $?
