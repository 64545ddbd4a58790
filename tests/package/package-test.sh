#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# package-test.sh BUILD_DIR
# Builds the Debian package, checks it with Debian's own policy checker (no error, no warning),
# its licence, changelog and manual page, and its metadata and desktop files with the desktop's
# own validators, unpacks it into a temporary root and runs the installed program from there: its
# window appears, and Help > ReadMe shows the installed user's guide.
set -u
build=$1
. "$(dirname "$0")/../tools/x11-session.sh"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no .deb was made"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 fonts-liberation libxcb1; do
    printf '%s' "$depends" | grep -q "$needed" || fail "Depends lacks $needed: $depends"
done

# Information tags are allowed: the user's guide lives outside /usr/share/doc, where the program
# finds it, and the build flags are the project's own.
command -v lintian >/dev/null || fail "lintian is missing (package lintian)"
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
docs="$root/usr/share/doc/tarvik-text-editor"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$docs/copyright" || fail "no machine-readable copyright file"
grep -q '/usr/share/common-licenses/GPL-3' "$docs/copyright" ||
    fail "the copyright file does not name the licence text"
zcat "$docs/changelog.gz" | head -1 |
    grep -qF "tarvik-text-editor ($(dpkg-deb -f "$deb" Version))" ||
    fail "the changelog does not begin with the package's version"
zcat "$root/usr/share/man/man1/tarvik-text-editor.1.gz" | grep -q '^\.TH TARVIK-TEXT-EDITOR 1' ||
    fail "no manual page"
binary="$root/usr/bin/tarvik-text-editor"
[ -x "$binary" ] || fail "no binary in the package"
guide="$root/usr/share/tarvik-text-editor/Readme.txt"
[ -s "$guide" ] || fail "no Readme.txt in the package"
desktop=$(ls "$root"/usr/share/applications/*.desktop 2>/dev/null | head -1)
[ -n "$desktop" ] || fail "no desktop entry in the package"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
metainfo=$(ls "$root"/usr/share/metainfo/*.xml 2>/dev/null | head -1)
[ -n "$metainfo" ] || fail "no AppStream metadata in the package"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/as.log" 2>&1 ||
    appstreamcli validate --no-net "$metainfo" || { cat "$work/as.log"; fail "metadata does not validate"; }
id=$(basename "$desktop" .desktop)
[ -s "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon named $id"
for size in 16 32 48 64 128 256; do
    [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "no ${size}px icon"
done
grep -q "^Icon=$id$" "$desktop" || fail "the desktop entry does not name the icon $id"

# Run the installed program from a folder that holds no Readme.txt of its own.
cd "$work"
"$binary" &
pid=$!
window=$(wait_window "Tarvik Text Editor: Untitled") || fail "the installed program showed no window"
activate "$window"
xdotool key --window "$window" F1
readme_window=$(wait_window "Tarvik Text Editor: Readme File") ||
    fail "Help > ReadMe did not show the installed guide"
# The guide's text reached the text area: copy it out through the clipboard.
xdotool key --window "$readme_window" ctrl+a ctrl+c
shown=
for _ in $(seq 1 50); do
    shown=$(xclip -o -selection clipboard 2>/dev/null | head -c 200)
    [ -n "$shown" ] && break
    sleep 0.1
done
expected=$(head -c 200 "$guide")
[ "$shown" = "$expected" ] || fail "the text area does not hold the guide: '$shown'"

wmctrl -c "Tarvik Text Editor: Readme File"
wait_exit_ok || fail "the installed program did not end cleanly on close"
echo "package test passed"
