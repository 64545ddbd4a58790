# SPDX-License-Identifier: GPL-3.0-or-later
# Shell functions for the tests that drive the real program under X from outside. Source this
# file; a test keeps the program's process id in $pid. Every wait is bounded.

# Waits up to 10 s (or $2 tenths of a second) for a visible window whose whole title is $1 and
# prints its id. Gives up early when the program ($pid, if set) has ended.
wait_window() {
    local id
    for _ in $(seq 1 "${2:-100}"); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null && return 1
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s until no visible window has the title $1.
wait_gone() {
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Types the path $3 into the file dialog titled $1 (window $2) and accepts it. Return is given
# again while the dialog stays: in a slow run the list of names that complete what was typed
# may still be up, and takes the first one.
enter_file_name() {
    activate "$2"
    xdotool type --delay 5 "$3"
    for _ in 1 2 3 4; do
        xdotool key Return
        for _ in $(seq 1 20); do
            xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
            sleep 0.1
        done
        activate "$2"
    done
    return 0
}

# Gives window $1 the keyboard focus.
activate() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
}

# Waits up to 10 s for the program to end, then reaps it; fails when it is still running or
# ended with a status other than 0.
wait_exit_ok() {
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the program is still running 10 s later" >&2
        return 1
    fi
    local status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" -eq 0 ] || { echo "the program ended with status $status" >&2; return 1; }
}

# Checks that window $1 is centred on the screen, allowing for the window manager's frame.
is_centred() {
    local X Y WIDTH HEIGHT SCREEN WINDOW screen_w screen_h dx dy
    eval "$(xdotool getwindowgeometry --shell "$1")"
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    dx=$((X + WIDTH / 2 - screen_w / 2)); dx=${dx#-}
    dy=$((Y + HEIGHT / 2 - screen_h / 2)); dy=${dy#-}
    [ "$dx" -le 40 ] && [ "$dy" -le 40 ] && return 0
    echo "window at $X,$Y size ${WIDTH}x$HEIGHT on a ${screen_w}x$screen_h screen" >&2
    return 1
}
