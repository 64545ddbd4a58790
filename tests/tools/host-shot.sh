#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# host-shot.sh WINDOW FILE
# Writes a screenshot of X window WINDOW ("root" for the whole screen) to FILE: the window of a
# nested compositor on SESSION_HOST_DISPLAY (see with-desktop.sh), else on DISPLAY.
set -u
display=${SESSION_HOST_DISPLAY:-${DISPLAY:-}}
timeout 10 import -display "$display" -window "$1" "png:$2.new" 2>/dev/null && mv "$2.new" "$2"
