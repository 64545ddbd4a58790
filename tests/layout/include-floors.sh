#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# include-floors.sh SOURCE_DIR [FLOORS_FILE]
# The source folders stand on one another in floors: a folder includes only the folders that its
# line in the floors table names (and itself), so that no arrow runs back up. Every quoted include
# names its folder; a relative climb ("../") or a folder that the table does not know fails too.
# Some Qt headers belong to one floor alone: the engine and above reach the clipboard through the
# platform's interface, never Qt's own.
set -u
src=$1
floors=${2:-$(dirname "$0")/floors.txt}
[ -d "$src" ] || { echo "FAIL: no source folder at $src" >&2; exit 1; }
[ -s "$floors" ] || { echo "FAIL: no floors table at $floors" >&2; exit 1; }

declare -A allowed=() owner=()
while read -r key rest; do
    case "$key" in
    '' | '#'*) continue ;;
    header:*) owner[${key#header:}]=$rest ;;
    *) allowed[${key%:}]=" ${key%:} $rest " ;;
    esac
done <"$floors"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for folder in "$src"/*/; do
    name=$(basename "$folder")
    [ -n "${allowed[$name]+set}" ] || fail "$name/ has no line in the floors table"
done

while IFS= read -r file; do
    rel=${file#"$src"/}
    folder=${rel%%/*}
    [ "$folder" = "$rel" ] && folder=main # a file at the top: main.cpp, which wires everything
    while IFS=: read -r line include; do
        case "$include" in
        \"*)
            target=${include#\"}
            target=${target%%\"*}
            case "$target" in
            ../* | */../*) fail "$rel:$line climbs out of its folder: $target" ;;
            */*)
                used=${target%%/*}
                if [ "$folder" != main ] && [[ "${allowed[$folder]:-}" != *" $used "* ]]; then
                    fail "$rel:$line: $folder/ may not include $used/ ($target)"
                fi
                [ -e "$src/$target" ] || fail "$rel:$line includes $target, which is not in the sources"
                ;;
            *) [ -e "$(dirname "$file")/$target" ] || fail "$rel:$line: $target names no folder" ;;
            esac
            ;;
        \<*)
            header=${include#<}
            header=${header%%>*}
            header=${header#Qt*/}
            if [ "$folder" != main ] && [ -n "${owner[$header]+set}" ] && [[ " ${owner[$header]} " != *" $folder "* ]]; then
                fail "$rel:$line: <$header> belongs to ${owner[$header]} alone"
            fi
            ;;
        esac
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]' "$file" |
        sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:/')
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) against the floors" >&2
    exit 1
fi
echo "PASS: every include stands on a floor below its own"
