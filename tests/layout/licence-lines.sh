#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# licence-lines.sh PROJECT_DIR
# Every source file, build file and script says its licence in an SPDX line near its top, so that
# a file copied out of the project still says under which terms.
set -u
cd "$1" || exit 1
tag='SPDX-License-Identifier: GPL-3.0-or-later'
missing=0
while IFS= read -r file; do
    if ! head -n 3 "$file" | grep -qF "$tag"; then
        echo "FAIL: $file has no licence line" >&2
        missing=$((missing + 1))
    fi
done < <(git ls-files -- '*.cpp' '*.h' '*.sh' '*.cmake' '*CMakeLists.txt' make.sh .ci/run | grep -v '/corpus/')
[ "$missing" -eq 0 ] || { echo "$missing file(s) without a licence line" >&2; exit 1; }
echo "PASS: every source file names its licence"
