#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without any display the program says so in one line and fails, instead of aborting.
set -u
binary=$1
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" 2>&1)
status=$?
[ "$status" -ne 0 ] || { echo "FAIL: exit status 0 without a display"; exit 1; }
lines=$(printf '%s\n' "$output" | wc -l)
[ "$lines" -eq 1 ] || { echo "FAIL: expected one line, got:"; printf '%s\n' "$output"; exit 1; }
printf '%s\n' "$output" | grep -q "graphical session" || { echo "FAIL: unclear message: $output"; exit 1; }
echo "no-display test passed"
