#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzing for time, outside the test suite: builds the libFuzzer targets with clang and runs each
# for a while, from its kept corpus (fuzz/corpus/NAME) and what earlier runs in the same build
# folder found. An input that fails is written to BUILD_DIR as NAME-crash-*, NAME-leak-*,
# NAME-timeout-* or NAME-oom-*, and the script ends with status 1. With --keep, the inputs of the run that reach code
# the kept corpus does not are merged into it (then commit them: the suite replays that corpus).
#
# Usage: run-fuzz.sh [--keep] BUILD_DIR [SECONDS [TARGET...]]
#   SECONDS  for each target (default 60); TARGET: fuzz_replacetext, fuzz_pagecodec,
#            fuzz_journalreader (default all)
#   FUZZ_CXX the clang++ to use (default clang++; Debian packages clang and libclang-rt-14-dev)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
keep=0
if [ "${1:-}" = --keep ]; then
    keep=1
    shift
fi
build=${1:?usage: run-fuzz.sh [--keep] BUILD_DIR [SECONDS [TARGET...]]}
seconds=${2:-60}
[ $# -ge 2 ] && shift 2 || shift $#
targets=${*:-fuzz_replacetext fuzz_pagecodec fuzz_journalreader}

generator=
if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" $generator -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "${TARVIK_JOBS:-2}" --target $targets

# The longest input each target takes: enough for its checks to have room (pages of more than one
# mark's stretch, journals of several records), small enough to keep its corpus small.
max_len() {
    case $1 in
    fuzz_replacetext) echo 256 ;;
    *) echo 4096 ;;
    esac
}

status=0
for target in $targets; do
    kept="$here/corpus/$target"
    work="$build/corpus/$target"
    mkdir -p "$work"
    echo "== $target: $seconds s"
    "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -max_len="$(max_len "$target")" -print_final_stats=1 \
        -artifact_prefix="$build/$target-" "$work" "$kept" || status=1
    if [ "$keep" = 1 ] && [ "$status" = 0 ]; then
        # By the code reached, not how often: the kept corpus stays a few dozen inputs.
        "$build/$target" -merge=1 -use_counters=0 -max_len="$(max_len "$target")" "$kept" "$work"
    fi
done
exit "$status"
