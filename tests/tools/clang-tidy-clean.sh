#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# clang-tidy-clean.sh SOURCE_DIR BUILD_DIR [JOBS]
# Runs clang-tidy with the checks of SOURCE_DIR/.clang-tidy over every source file of
# SOURCE_DIR/src, as BUILD_DIR's compilation database compiles it, JOBS files at once (fewer when
# TARVIK_JOBS or CTEST_PARALLEL_LEVEL says so). Prints each finding and fails on any, and when
# clang-tidy is missing; prints one line when there is none.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR [JOBS]" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
jobs=${3:-$(nproc)}
for limit in "$(nproc)" "${TARVIK_JOBS:-}" "${CTEST_PARALLEL_LEVEL:-}"; do
    if [[ "$limit" =~ ^[0-9]+$ ]] && [ "$limit" -gt 0 ] && [ "$limit" -lt "$jobs" ]; then
        jobs=$limit
    fi
done

if ! command -v clang-tidy >/dev/null; then
    echo "clang-tidy is not installed: ./make.sh test and ./make.sh tidy install it" >&2
    exit 1
fi
if [ ! -f "$build_dir/compile_commands.json" ]; then
    echo "$build_dir has no compile_commands.json: configure the build first" >&2
    exit 1
fi

cd "$source_dir"
mapfile -d '' files < <(find src -name '*.cpp' -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
    echo "no source files under $source_dir/src" >&2
    exit 1
fi
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT

# Each file's report is kept apart and shown only when it holds something, so that reports of
# files checked at once do not run into each other. A report counts as a finding when clang-tidy
# fails (every check's warning is an error) or says a warning anyway; the count of warnings it
# generated and left out (those of Qt's and the system's headers) is not one. The compiler's own
# warnings are g++'s to give: a build with warnings as errors (CI) is checked as any other.
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
    report="$1/$(printf "%s" "$2" | tr / _).txt"
    status=0
    clang-tidy -p "$0" --quiet --extra-arg=-Wno-error "$2" >"$report" 2>&1 || status=$?
    [ "$status" -eq 0 ] || echo "clang-tidy ended with status $status on $2" >>"$report"
    grep -v -E "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" "$report" \
        >"$report.shown" || true
    mv "$report.shown" "$report"
    if [ "$status" -eq 0 ] && ! grep -q -E " (warning|error): " "$report"; then
        rm "$report"
    fi
    true' "$build_dir" "$reports"

found=$(find "$reports" -name '*.txt' | sort)
if [ -n "$found" ]; then
    while IFS= read -r report; do
        cat "$report"
    done <<<"$found"
    echo "clang-tidy: findings in $(wc -l <<<"$found") of ${#files[@]} files of src/" >&2
    exit 1
fi
version=$(clang-tidy --version | grep -o -m 1 'version [0-9.]*')
echo "clang-tidy $version: no finding in ${#files[@]} files of src/ ($jobs at once)"
