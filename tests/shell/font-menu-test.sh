#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# font-menu-test.sh BINARY SHOTS_DIR
# Opens Tools > Font of the real program on Wayland (in weston, see with-weston.sh, or another
# desktop's compositor, see with-desktop.sh) with as many font families as a desktop with many
# fonts has (TARVIK_FONT_FAMILIES, 2,000 by default), far more than a screen holds in one
# column: by a quick key, as xdotool types it (weston opens a menu only while the key that asked
# for it is down), again after a family near the end was chosen, by the pointer hovering Font
# and by a click on it. Each time the menu must open, stay open and take keys or a click. A
# private font configuration gives the families, each a copy of DejaVu Sans under a name of its
# own.
set -u
. "$(dirname "$0")/../tools/wayland-session.sh"
binary=$1
shots=$2
mkdir -p "$shots"
rm -f "$shots"/*.png
work=$(mktemp -d)
wl_log="$work/wayland.log"
pid=
step=start
fail() {
    echo "FAIL ($step): $*" >&2
    wl_shot "$shots/failure.png" 2>/dev/null
    cp "$wl_log" "$shots/failure-wayland.log" 2>/dev/null
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font" ] || { echo "no $font (fonts-dejavu-core)" >&2; exit 1; }
mkdir "$work/fonts"
{
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
    echo "<dir>$work/fonts</dir><cachedir>$work/cache</cachedir>"
    for i in $(seq -w 1 "${TARVIK_FONT_FAMILIES:-2000}"); do
        ln -s "$font" "$work/fonts/family$i.ttf"
        echo "<match target=\"scan\"><test name=\"file\"><string>$work/fonts/family$i.ttf</string>"
        echo "</test><edit name=\"family\" mode=\"assign\" binding=\"same\">"
        echo "<string>Family $i</string></edit></match>"
    done
    echo '</fontconfig>'
} >"$work/fonts.conf"
export FONTCONFIG_FILE="$work/fonts.conf"

# The protocol ids of the last menu opened after line $1: "POPUP SURFACE", where SURFACE is its
# wl_surface.
popup_of() {
    local line popup xdg
    wl_wait_line 'xdg_surface@[0-9]+\.get_popup\(new id xdg_popup@' "$1" >/dev/null || return 1
    line=$(tail -n +"$(($1 + 1))" "$wl_log" | grep -E 'get_popup\(new id xdg_popup@' | tail -n 1)
    popup=$(echo "$line" | sed 's/.*get_popup(new id xdg_popup@\([0-9]*\),.*/\1/')
    xdg=$(echo "$line" | sed 's/.*xdg_surface@\([0-9]*\)\.get_popup.*/\1/')
    line=$(grep -E "get_xdg_surface\(new id xdg_surface@$xdg, " "$wl_log" | tail -n 1)
    echo "$popup $(echo "$line" | sed 's/.*, wl_surface@\([0-9]*\)).*/\1/')"
}

# Waits until the font list opened after line $1 is drawn and checks that it stays open; prints
# its protocol ids (see popup_of).
font_list_opened() {
    local ids
    wl_wait_popup "$1" || fail "the Font menu did not open"
    ids=$(popup_of "$1") || fail "the Font menu did not open"
    sleep 1
    grep -q -E "xdg_popup@${ids% *}\.popup_done\(\)" <(tail -n +"$(($1 + 1))" "$wl_log") &&
        fail "the compositor closed the Font menu at once: $(tail -n +"$(($1 + 1))" "$wl_log" |
            grep -m2 -E 'wl_keyboard@[0-9]+\.key\(|get_popup|popup_done' | tr '\n' ' ')"
    echo "$ids"
}

# Checks that the menus opened after line $2 were closed by a choice in the font list with
# protocol id $1, not by the compositor.
font_chosen() {
    wl_wait_line "xdg_popup@$1\.destroy\(\)|xdg_popup@$1\.popup_done\(\)" "$2" >/dev/null ||
        fail "the Font menu did not close"
    sleep 0.3
    grep -q -E "xdg_popup@[0-9]+\.popup_done\(\)" <(tail -n +"$(($2 + 1))" "$wl_log") &&
        fail "the Font menu was closed before a font was chosen"
}

# The last "X Y W H" the compositor gave popup $1 (relative to its parent).
popup_place() {
    grep -E "xdg_popup@$1\.configure\(" "$wl_log" | tail -n 1 |
        sed -E 's/.*configure\((-?[0-9]+), (-?[0-9]+), ([0-9]+), ([0-9]+)\).*/\1 \2 \3 \4/'
}

export QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client
"$binary" 2>"$wl_log" &
pid=$!
main=$(wl_wait_title "Tarvik Text Editor: Untitled") || fail "no main window"
wl_wait_focus || fail "the main window has no focus"

step="a quick key"
since=$(wl_mark)
wl_open_menu alt+t || fail "the Tools menu did not open"
tools=$(popup_of "$since") || fail "the Tools menu did not open"
since=$(wl_mark)
wl_key n
ids=$(font_list_opened "$since") || exit 1
font=${ids% *}
wl_shot "$shots/font-menu.png"
# The row of Font in the Tools menu: the last one drawn anew as the key moved to it.
read -r _ row_y _ row_h <<<"$(tail -n +"$((since + 1))" "$wl_log" |
    grep -E "wl_surface@${tools#* }\.damage_buffer\(" | tail -n 1 |
    sed -E 's/.*damage_buffer\(([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)\).*/\1 \2 \3 \4/')"
[ -n "${row_h:-}" ] || fail "the Tools menu drew no row for Font"
# Typing moves to a family near the end, and Enter chooses it: the menus close.
since=$(wl_mark)
wl_type "family 19"
wl_key Return
font_chosen "$font" "$since"

step="again after a family near the end"
wl_open_menu alt+t || fail "the Tools menu did not open"
since=$(wl_mark)
wl_key n
ids=$(font_list_opened "$since") || exit 1
font=${ids% *}
read -r _ _ _ height <<<"$(popup_place "$font")"
[ "${height:-0}" -gt 100 ] || fail "the Font menu opened $height pixels high"
wl_shot "$shots/font-menu-again.png"
wl_key Escape
sleep 0.3
wl_key Escape
sleep 0.3

step="the pointer"
# Where the Tools item and the Font row are on the host server. The middle of the screen is on
# the main window, wherever the compositor put it: it is more than half the screen's size.
surface=$(wl_surface_of "$main") || fail "the main window has no surface"
xdg=$(grep -E "get_xdg_surface\(new id xdg_surface@[0-9]+, wl_surface@$surface\)" "$wl_log" |
    tail -n 1 | sed 's/.*new id xdg_surface@\([0-9]*\),.*/\1/')
read -r screen_w screen_h <<<"$(DISPLAY="$wl_host_display" xdotool getdisplaygeometry)"
origin=$(wl_surface_origin "$surface" $((screen_w / 2)) $((screen_h / 2))) ||
    fail "cannot find the main window"
read -r origin_x origin_y <<<"$origin"
read -r geometry_x geometry_y <<<"$(grep -E "xdg_surface@$xdg\.set_window_geometry\(" "$wl_log" |
    tail -n 1 | sed -E 's/.*\((-?[0-9]+), (-?[0-9]+), .*/\1 \2/')"
# The Tools menu opens below its item in the menu bar, from its left end.
read -r tools_x tools_y tools_w _ <<<"$(popup_place "${tools% *}")"
[ -n "${tools_w:-}" ] || fail "the compositor did not place the Tools menu"
menu_x=$((origin_x + ${geometry_x:-0} + tools_x))
menu_y=$((origin_y + ${geometry_y:-0} + tools_y))

open_tools() {
    local since
    since=$(wl_mark)
    wl_click_at $((menu_x + 8)) $((menu_y - 8))
    wl_wait_popup "$since" || fail "a click on Tools did not open it"
}

open_tools
since=$(wl_mark)
wl_pointer_to $((menu_x + tools_w / 2)) $((menu_y + row_y + row_h / 2))
ids=$(font_list_opened "$since") || exit 1
font=${ids% *}
wl_shot "$shots/font-menu-hovered.png"
# A click on the third family chooses it: the menus close.
read -r font_x font_y font_w _ <<<"$(popup_place "$font")"
since=$(wl_mark)
wl_click_at $((menu_x + font_x + font_w / 2)) $((menu_y + font_y + row_h * 5 / 2))
font_chosen "$font" "$since"

# A click on Font opens it at once, before the pointer has hovered it long enough.
open_tools
since=$(wl_mark)
wl_click_at $((menu_x + tools_w / 2)) $((menu_y + row_y + row_h / 2))
font_list_opened "$since" >/dev/null || exit 1
wl_key Escape
sleep 0.3
wl_key Escape

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=
echo "the Font menu opens by a key and by the pointer and takes keys and a click; screenshots in $shots"
