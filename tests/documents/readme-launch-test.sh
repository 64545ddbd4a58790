#!/usr/bin/env bash
# Help > ReadMe in the real program, started from another folder: shows the guide it ships with.
# Usage: readme-launch-test.sh <program>              (the build tree's program)
#        readme-launch-test.sh --install <build dir>  (installed into a temporary prefix, then
#                                                      moved, as unpacking a package elsewhere)
# Runs under X with a window manager (tests/tools/with-xvfb.sh --wm).
set -u
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$1" = --install ]; then
    cmake --install "$2" --prefix "$work/staged/usr" >/dev/null || fail "cmake --install failed"
    mv "$work/staged" "$work/moved"
    binary="$work/moved/usr/bin/tarvik-text-editor"
else
    binary=$(readlink -f "$1")
fi
[ -x "$binary" ] || fail "no program at $binary"

wait_for_title() {
    local found=
    for _ in $(seq 1 100); do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && exec "$binary") &
pid=$!

window=$(wait_for_title "Tarvik Text Editor: Untitled") || fail "the main window did not appear"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" F1
wait_for_title "Tarvik Text Editor: Readme File" >/dev/null ||
    fail "Help > ReadMe did not show Readme.txt (is it beside the program or installed?)"

wmctrl -c "Tarvik Text Editor: Readme File" || fail "wmctrl could not close the window"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after the close request"
wait "$pid" || fail "exit status $?"
echo "readme launch test passed"
