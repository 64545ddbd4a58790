# Shell functions for the tests that drive the real program in a weston session from outside
# (see with-weston.sh). Source this file. A native Wayland program cannot be looked for by title
# from outside; the program is run with WAYLAND_DEBUG=client and its protocol log kept in
# $wl_log, in which the functions below look for its windows and its keyboard focus.

# Sends keys to the session's seat.
wl_key() {
    DISPLAY="$WESTON_HOST_DISPLAY" xdotool key --clearmodifiers "$@"
}

# Types text on the session's seat.
wl_type() {
    DISPLAY="$WESTON_HOST_DISPLAY" xdotool type --delay 20 "$@"
}

# Waits up to 10 s until the program has made a window titled $1.
wl_wait_title() {
    local needle="set_title(\"$1\")"
    for _ in $(seq 1 100); do
        grep -qF "$needle" "$wl_log" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "no window titled '$1'" >&2
    return 1
}

# How often the program has been given the keyboard focus so far.
wl_focus_count() {
    grep -c 'wl_keyboard@[0-9]*\.enter(' "$wl_log" 2>/dev/null
}

# Waits up to 10 s until the program has been given the keyboard focus more than $1 times.
wl_wait_focus_after() {
    for _ in $(seq 1 100); do
        [ "$(wl_focus_count)" -gt "$1" ] && return 0
        sleep 0.1
    done
    echo "the program was not given the keyboard focus" >&2
    return 1
}

# Writes a screenshot of the session to $1.
wl_shot() {
    "$WESTON_SCREENSHOT" "$1"
}

# How many popups (menus) the program has opened so far.
wl_popup_count() {
    grep -c 'xdg_surface@[0-9]*\.get_popup(' "$wl_log" 2>/dev/null
}

# Waits up to 10 s until the program has opened more than $1 popups.
wl_wait_popup_after() {
    for _ in $(seq 1 100); do
        [ "$(wl_popup_count)" -gt "$1" ] && return 0
        sleep 0.1
    done
    echo "no menu opened" >&2
    return 1
}
