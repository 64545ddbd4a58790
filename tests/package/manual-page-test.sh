#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# manual-page-test.sh BINARY MANUAL_PAGE
# The manual page tells what the program's command line does: every option that --help lists,
# the FILE of its usage, the version that --version prints and the status of a refused command
# line; and man renders it without a warning.
set -u
binary=$1
page=$2
failures=0
check() { # NAME COMMAND...: one row
    if "${@:2}"; then
        echo "PASS: $1"
    else
        echo "FAIL: $1" >&2
        failures=$((failures + 1))
    fi
}
[ -s "$page" ] || { echo "FAIL: no manual page at $page" >&2; exit 1; }
rendered=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
shown() { grep -qF -- "$1" <<<"$rendered"; }

help=$("$binary" --help) || { echo "FAIL: --help failed" >&2; exit 1; }
while read -r option; do
    check "the option $option is described" shown "$option"
done < <(sed -nE 's/^ +(-[a-z], --[a-z-]+) .*/\1/p' <<<"$help")
[ "$(sed -nE 's/^ +(-[a-z], --[a-z-]+) .*/\1/p' <<<"$help" | wc -l)" -gt 0 ] ||
    check "--help lists options" false
usage=$(sed -nE 's/^Usage: [^ ]+ (.*)/\1/p' <<<"$help")
check "the usage's arguments ($usage) are in the synopsis" shown "tarvik-text-editor [--] $usage"
version=$("$binary" --version)
check "the version ($version) is the page's" shown "$version"
"$binary" --no-such-option 2>/dev/null
refused=$?
check "a refused command line ends with the status the page gives ($refused)" \
    grep -qE "^ +$refused +The command line was refused" <<<"$rendered"
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
check "man renders the page without warnings${warnings:+: $warnings}" test -z "$warnings"
exit $((failures > 0))
