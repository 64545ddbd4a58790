#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/run.sh: builds in release mode, makes the input documents in a temporary folder, runs
# every benchmark and prints one table (figure, baseline, ratio) on standard output. The table
# and the raw results of each program go to build/release/bench-results.json.
# Progress goes to standard error. TARVIK_BENCH_TIMEOUT (seconds, default 60) limits one
# measurement of a process of its own; a case that runs longer is reported as "> N s", and one
# that would take most of the free memory stops and says so. A 1 GB document is added where the
# machine has 16 GB free (TARVIK_BENCH_1G=0 leaves it out, =1 adds it anyway), and a 10 GB one
# where the disk has room for it and two copies (TARVIK_BENCH_10G=0 leaves it out, =1 adds it).
set -euo pipefail
cd "$(dirname "$0")/.."

# The tests are not needed here; leaving them out keeps the build short.
cmake --preset release -DTARVIK_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release -j "${TARVIK_JOBS:-$(nproc)}" >&2

build=build/release
bin=$build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The editors under measurement keep recovery journals; not in the user's own state folder.
export XDG_STATE_HOME=$work/state

echo "bench: making the input documents" >&2
"$bin/bench_inputs" "$work/inputs"
export TARVIK_BENCH_INPUTS=$work/inputs
export TARVIK_BENCH_TIMEOUT=${TARVIK_BENCH_TIMEOUT:-60}
# bench_sysinfo: the stretch over which it measures the core share.
export TARVIK_BENCH_SECONDS=${TARVIK_BENCH_SECONDS:-5}
xvfb=tests/tools/with-xvfb.sh

results=()
# run NAME LIMIT COMMAND...: one benchmark program, stopped after LIMIT seconds.
run() {
    local name=$1 limit=$2
    shift 2
    echo "bench: $name" >&2
    # A program that fails or is stopped still leaves the results it has; the table shows what
    # is missing.
    timeout --kill-after=10 "$limit" "$@" --benchmark_out="$work/$name.json" \
        --benchmark_out_format=json >&2 || echo "bench: $name ended with status $?" >&2
    [ -s "$work/$name.json" ] && results+=("$work/$name.json")
    return 0
}

# bench_open meets documents a stock widget cannot cope with: each such case costs the whole
# per-measurement limit, a few times over.
# The 10 GB document adds its open, its moves, a search through it and two saves of it.
huge=0
grep -q '^lines-10G' "$work/inputs/inputs.tsv" && huge=1
run bench_open $((540 + huge * 120)) env QT_QPA_PLATFORM=offscreen "$bin/bench_open"
run bench_editor $((420 + huge * 780)) env QT_QPA_PLATFORM=offscreen "$bin/bench_editor"
run bench_journal 300 env QT_QPA_PLATFORM=offscreen "$bin/bench_journal"
run bench_startup 120 env -u QT_QPA_PLATFORM "$xvfb" "$bin/bench_startup"
# The benchmarks that other parts of the program bring along.
for extra in bench_text bench_replace bench_sysinfo bench_fontmenu; do
    if [ -x "$bin/$extra" ]; then
        run "$extra" 120 env -u QT_QPA_PLATFORM "$xvfb" "$bin/$extra"
    fi
done

"$bin/bench_report" "$build/bench-results.json" "${results[@]}"
echo "bench: results in $build/bench-results.json" >&2
