#!/bin/sh
# Builds the fuzz targets with clang and runs each for a bounded time.
# Usage: run-fuzz.sh BUILD_DIR [SECONDS]   (FUZZ_CXX: the clang++ to use)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}

generator=
if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" $generator -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT INT TERM
# A few seeds: 'ab' by 'b' in 'aab' and the endless 'ab' by 'bbaa', over two letters.
printf '\002\002\001abbaab' >"$corpus/cascade"
printf '\002\002\004abbbaaaab' >"$corpus/endless"

"$build/fuzz_replacetext" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=256 -print_final_stats=1 -artifact_prefix="$build/" "$corpus"
