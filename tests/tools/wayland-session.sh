# SPDX-License-Identifier: GPL-3.0-or-later
# Shell functions for the tests that drive the real program in a Wayland session from outside
# (see with-weston.sh and with-desktop.sh). Source this file. A native Wayland program cannot be looked for by title
# from outside; the program is run with WAYLAND_DEBUG=client and its protocol log kept in
# $wl_log, in which the functions below look for its windows, menus and keyboard focus. SINCE is
# a line of that log (from wl_mark): only what the program did after it counts.

# The X server whose keyboard and pointer are the session's seat, and the command that
# photographs the session.
wl_host_display=${SESSION_HOST_DISPLAY:-${WESTON_HOST_DISPLAY:-}}
wl_screenshot=${SESSION_SCREENSHOT:-${WESTON_SCREENSHOT:-}}

# Sends keys to the session's seat.
wl_key() {
    DISPLAY="$wl_host_display" xdotool key --clearmodifiers "$@"
}

# Types text on the session's seat.
wl_type() {
    DISPLAY="$wl_host_display" xdotool type --delay 20 "$@"
}

# Writes a screenshot of the session to $1.
wl_shot() {
    $wl_screenshot "$1"
}

# The log's length now.
wl_mark() {
    wc -l <"$wl_log" 2>/dev/null || echo 0
}

# Waits up to 10 s (or $3 tenths of a second) until the log, after line $2 (default 0), holds a
# line matching the extended regular expression $1; prints that line.
wl_wait_line() {
    local found
    for _ in $(seq 1 "${3:-100}"); do
        found=$(tail -n +"$((${2:-0} + 1))" "$wl_log" 2>/dev/null | grep -m1 -E "$1") &&
            { echo "$found"; return 0; }
        [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null && return 1
        sleep 0.1
    done
    return 1
}

# The extended regular expression of text $1, taken literally.
wl_literal() {
    printf '%s' "$1" | sed 's/[][\.*^$(){}+?|/]/\\&/g'
}

# Waits until the program has made a window titled $1 (after line $2); prints its protocol id.
wl_wait_title() {
    local line
    line=$(wl_wait_line "xdg_toplevel@[0-9]+\.set_title\(\"$(wl_literal "$1")\"\)" "${2:-0}") ||
        { echo "no window titled '$1'" >&2; return 1; }
    echo "$line" | sed 's/.*xdg_toplevel@\([0-9]*\)\.set_title.*/\1/'
}

# Waits until the window with protocol id $1 is gone (after line $2).
wl_wait_gone() {
    wl_wait_line "xdg_toplevel@$1\.destroy\(\)" "${2:-0}" >/dev/null ||
        { echo "window $1 is still there" >&2; return 1; }
}

# The protocol id of the wl_surface of the window with protocol id $1. Ids of windows gone are
# given again: the window is the last one made with that id.
wl_surface_of() {
    local xdg
    xdg=$(grep -E "xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel@$1\)" "$wl_log" |
        tail -n 1 | sed 's/.*xdg_surface@\([0-9]*\)\.get_toplevel.*/\1/')
    [ -n "$xdg" ] || return 1
    grep -E "get_xdg_surface\(new id xdg_surface@$xdg, wl_surface@[0-9]+\)" "$wl_log" |
        tail -n 1 | sed 's/.*, wl_surface@\([0-9]*\)).*/\1/'
}

# Waits until the window with protocol id $1 is given the keyboard focus (after line $2, by
# default since it was made).
wl_wait_focus_on() {
    local surface since=${2:-}
    surface=$(wl_surface_of "$1") || { echo "window $1 has no surface" >&2; return 1; }
    [ -n "$since" ] ||
        since=$(grep -n -E "get_toplevel\(new id xdg_toplevel@$1\)" "$wl_log" | tail -n 1 |
            cut -d: -f1)
    wl_wait_line "wl_keyboard@[0-9]+\.enter\([0-9]+, wl_surface@$surface, " "${since:-0}" >/dev/null ||
        { echo "window $1 was not given the keyboard focus" >&2; return 1; }
}

# Whether the window with protocol id $1 was made a dialog of the window with id $2.
wl_is_dialog_of() {
    grep -q -E "xdg_toplevel@$1\.set_parent\(xdg_toplevel@$2\)" "$wl_log"
}

# Waits until the program is given the keyboard focus (after line $1).
wl_wait_focus() {
    wl_wait_line 'wl_keyboard@[0-9]+\.enter\(' "${1:-0}" >/dev/null ||
        { echo "the program was not given the keyboard focus" >&2; return 1; }
}

# Waits until the program has opened a menu (after line $1) and sent the compositor a picture
# of it, and a moment more for it to be on the screen and take keys.
wl_wait_popup() {
    local line xdg surface
    line=$(wl_wait_line 'xdg_surface@[0-9]+\.get_popup\(' "${1:-0}") ||
        { echo "no menu opened" >&2; return 1; }
    xdg=$(echo "$line" | sed 's/.*xdg_surface@\([0-9]*\)\.get_popup.*/\1/')
    line=$(wl_wait_line "get_xdg_surface\(new id xdg_surface@$xdg, " "${1:-0}") ||
        { echo "the menu has no surface" >&2; return 1; }
    surface=$(echo "$line" | sed 's/.*, wl_surface@\([0-9]*\)).*/\1/')
    wl_wait_line "wl_surface@$surface\.attach\(wl_buffer@" "${1:-0}" >/dev/null ||
        { echo "the menu was not drawn" >&2; return 1; }
    sleep 0.2
}

# Opens a menu with the keys $1 (alt+f) and waits until it is on the screen. A key pressed just
# as the window gets the focus may be lost; it is pressed again then. A menu that opens but is
# never drawn (seen once on a loaded machine) is closed with Escape and opened again.
wl_open_menu() {
    local since
    for _ in 1 2 3; do
        since=$(wl_mark)
        wl_key "$1"
        if wl_wait_line 'xdg_surface@[0-9]+\.get_popup\(' "$since" 30 >/dev/null; then
            wl_wait_popup "$since" && return 0
            wl_key Escape
            sleep 0.3
        fi
    done
    echo "no menu opened" >&2
    return 1
}

# Waits until the program has the keyboard focus back, where it lost it after line $1.
wl_focus_back() {
    # Where the compositor offers a clipboard manager's protocol (sway, KWin), wl-copy and
    # wl-paste take no focus.
    tail -n +"$(($1 + 1))" "$wl_log" 2>/dev/null | grep -q -E 'wl_keyboard@[0-9]+\.leave\(' ||
        return 0
    wl_wait_focus "$1"
}

# Prints the clipboard. wl-paste takes the keyboard focus for a moment to read it; this waits
# until the program has it back.
wl_clipboard() {
    local since
    since=$(wl_mark)
    WAYLAND_DEBUG= timeout 5 wl-paste --no-newline 2>/dev/null
    sleep 0.1
    wl_focus_back "$since"
}

# Puts $1 on the clipboard, and waits until the program has the focus back.
wl_set_clipboard() {
    local since
    since=$(wl_mark)
    printf '%s' "$1" | WAYLAND_DEBUG= timeout 5 wl-copy
    sleep 0.1
    wl_focus_back "$since"
}

# Moves the seat's pointer to $1,$2 of the host server, by two moves of the pointer from where
# it is: mutter takes no jump of the pointer (a warp), only its moves, and weston takes a jump as
# a move only once the pointer moves again.
wl_pointer_moves() {
    local x y
    read -r x y <<<"$(DISPLAY="$wl_host_display" xdotool getmouselocation |
        sed -E 's/^x:(-?[0-9]+) y:(-?[0-9]+) .*/\1 \2/')"
    DISPLAY="$wl_host_display" xdotool mousemove_relative -- $(($1 - 1 - x)) $(($2 - y)) \
        sleep 0.05 mousemove_relative 1 0 "${@:3}"
}

# Moves the seat's pointer to $1,$2 of the host server.
wl_pointer_to() {
    wl_pointer_moves "$1" "$2"
    sleep 0.1
}

# Moves the seat's pointer to $1,$2 of the host server and clicks there soon after, before a
# menu item under it reacts to the pointer resting on it.
wl_click_at() {
    wl_pointer_moves "$1" "$2" sleep 0.05 click 1
}

# Prints where the top-left corner of wl_surface $1 is on the host server, as "X Y": the pointer
# is moved to $2,$3 of the host, which must be over that surface, and the compositor says where
# the pointer is in it.
wl_surface_origin() {
    local since line enter
    since=$(wl_mark)
    wl_pointer_to "$2" "$3"
    sleep 0.2
    line=$(tail -n +"$((since + 1))" "$wl_log" | grep -E 'wl_pointer@[0-9]+\.(enter|motion)\(' |
        tail -n 1)
    [ -n "$line" ] || { echo "the pointer at $2,$3 reached no window" >&2; return 1; }
    enter=$(grep -E 'wl_pointer@[0-9]+\.enter\(' "$wl_log" | tail -n 1)
    echo "$enter" | grep -q -E "wl_surface@$1, " ||
        { echo "the pointer at $2,$3 is not over surface $1" >&2; return 1; }
    echo "$line" | sed -E 's/.*, (-?[0-9]+)\.[0-9]+, (-?[0-9]+)\.[0-9]+\)$/\1 \2/' |
        { read -r x y && echo "$(($2 - x)) $(($3 - y))"; }
}
