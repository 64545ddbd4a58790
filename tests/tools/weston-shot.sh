#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# weston-shot.sh FILE
# Writes a screenshot of the whole weston session (see with-weston.sh) to FILE: through weston's
# screenshot protocol, which writes into the current folder under a name of its own.
set -u
target=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && timeout 10 weston-screenshooter >/dev/null 2>&1) || exit 1
shot=$(ls "$work"/*.png 2>/dev/null | head -1)
[ -n "$shot" ] && mv "$shot" "$target"
