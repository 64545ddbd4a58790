#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# smoke.sh BIN_DIR PROGRAM...: runs every benchmark program once, for one short iteration on
# documents of a few kilobytes, so that the benchmarks keep building and working. Run under
# tests/tools/with-xvfb.sh, since the start-up benchmarks need a display.
set -u
bin=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/bench_inputs" "$work/inputs" --smoke || exit 1
export TARVIK_BENCH_INPUTS=$work/inputs TARVIK_BENCH_SMOKE=1 TARVIK_BENCH_TIMEOUT=60
# The stretch over which bench_sysinfo measures the core share.
export TARVIK_BENCH_SECONDS=1
status=0
results=()
for program in "$@"; do
    platform=()
    case $program in
    bench_open | bench_editor) platform=(QT_QPA_PLATFORM=offscreen) ;;
    esac
    if ! env -u QT_QPA_PLATFORM "${platform[@]}" "$bin/$program" --benchmark_min_time=0.01 \
        --benchmark_out="$work/$program.json" --benchmark_out_format=json; then
        echo "smoke: $program failed" >&2
        status=1
    fi
    results+=("$work/$program.json")
done
# A benchmark may stand aside for a part this build lacks; any other error is a failure.
if grep -h '"error_message"' "${results[@]}" | grep -v 'in this build'; then
    echo "smoke: benchmarks reported errors" >&2
    status=1
fi
"$bin/bench_report" "$work/report.json" "${results[@]}" || status=1
exit $status
