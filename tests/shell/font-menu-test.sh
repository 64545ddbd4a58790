#!/usr/bin/env bash
# font-menu-test.sh BINARY SHOTS_DIR
# Opens Tools > Font of the real program on Wayland (in weston, see with-weston.sh, or another
# desktop's compositor, see with-desktop.sh) with sixty font families, more than a screen of
# 800x600 holds in one column: the menu must open, stay open and take keys. A private font
# configuration gives the families, each a copy of DejaVu Sans under a name of its own.
set -u
. "$(dirname "$0")/../tools/wayland-session.sh"
binary=$1
shots=$2
mkdir -p "$shots"
rm -f "$shots"/*.png
work=$(mktemp -d)
wl_log="$work/wayland.log"
pid=
fail() {
    echo "FAIL: $*" >&2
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
    for i in $(seq -w 1 ${TARVIK_FONT_FAMILIES:-60}); do
        ln -s "$font" "$work/fonts/family$i.ttf"
        echo "<match target=\"scan\"><test name=\"file\"><string>$work/fonts/family$i.ttf</string>"
        echo "</test><edit name=\"family\" mode=\"assign\" binding=\"same\">"
        echo "<string>Family $i</string></edit></match>"
    done
    echo '</fontconfig>'
} >"$work/fonts.conf"
export FONTCONFIG_FILE="$work/fonts.conf"

export QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client
"$binary" 2>"$wl_log" &
pid=$!
wl_wait_title "Tarvik Text Editor: Untitled" >/dev/null || fail "no main window"
wl_wait_focus || fail "the main window has no focus"

wl_open_menu alt+t || fail "the Tools menu did not open"
since=$(wl_mark)
wl_key n
wl_wait_popup "$since" || fail "the Font menu did not open"
popup=$(wl_wait_line 'xdg_surface@[0-9]+\.get_popup\(new id xdg_popup@' "$since" |
    sed 's/.*get_popup(new id xdg_popup@\([0-9]*\),.*/\1/')
sleep 1
grep -q -E "xdg_popup@$popup\.popup_done\(\)" "$wl_log" &&
    fail "the compositor closed the Font menu at once: $(grep -m1 -E "xdg_surface@[0-9]+\.get_popup\(new id xdg_popup@$popup" -B12 "$wl_log" | grep -E 'set_(size|anchor_rect)' | tr '\n' ' ')"
wl_shot "$shots/font-menu.png"
# Typing moves to a family, and Enter chooses it: the menus close.
since=$(wl_mark)
wl_type "family 4"
wl_key Return
wl_wait_line "xdg_popup@$popup\.destroy\(\)|xdg_popup@$popup\.popup_done\(\)" "$since" >/dev/null ||
    fail "Enter in the Font menu did not choose a font"
sleep 0.3
grep -q -E "xdg_popup@[0-9]+\.popup_done\(\)" <(tail -n +"$((since + 1))" "$wl_log") &&
    ! grep -q -E "xdg_popup@$popup\.destroy\(\)" <(tail -n +"$((since + 1))" "$wl_log") &&
    fail "the Font menu was closed before a font was chosen"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=
echo "the Font menu opens and takes keys; screenshot in $shots"
