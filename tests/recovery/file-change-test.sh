#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# file-change-test.sh DOCUMENT BINARY [CHANGE...]
# Types into a file, lets the journal take the keys, then has another program change the file
# (replace it by rename, truncate it, change 64 bytes in place, append to it, delete it) and ends
# the real program with kill -9 (once the journal says it no longer needs the file), SIGTERM or
# SIGHUP (at once). The next start must offer the text exactly as it was shown.
# DOCUMENT: small (a file of 1 MiB, held in memory), 100M (100 MiB, held in memory) or on-demand
# (200 MiB under an address-space limit that has it read from the file on demand: the bytes of a
# file truncated or changed in place are then truly gone, and show as U+FFFD).
# CHANGE: rename, truncate, in-place, append or delete; every one when none is named.
set -u
document=$1
binary=$2
shift 2
changes=("$@")
[ ${#changes[@]} -eq 0 ] && changes=(rename truncate in-place append delete)
mebibytes=1
limit=
case $document in
small) ;;
100M) mebibytes=100 ;;
on-demand)
    mebibytes=200
    # A quarter of the address space is held in memory at most: 160 MiB here.
    limit=655360
    ;;
*)
    echo "unknown document $document" >&2
    exit 2
    ;;
esac
if [ -n "${TARVIK_SANITIZED:-}" ]; then
    # The sanitizers reserve terabytes of address space, so no limit can be set on them; and a
    # large text costs them minutes. The held path is taken by a file of 8 MiB.
    if [ "$document" = on-demand ]; then
        echo "skipped under the sanitizers: an address-space limit"
        exit 77
    fi
    [ "$document" = 100M ] && mebibytes=8 && echo "under the sanitizers: an 8 MiB document"
fi
. "$(dirname "$0")/../tools/x11-session.sh"
work=$(mktemp -d)
export XDG_STATE_HOME="$work/state"
export LC_ALL=C.UTF-8
journals="$XDG_STATE_HOME/tarvik-text-editor"
pid=
fail() {
    echo "FAIL ($document, ${case_name:-setup}): $*" >&2
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    rm -rf "$work"
    exit 1
}
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

Question="Tarvik Text Editor"
Caption="Tarvik Text Editor: "
LongWait=600 # tenths of a second: opening, copying or saving a large text under the sanitizers

journal() { find "$journals" -maxdepth 1 -name '*.journal' 2>/dev/null | head -1; }
save_as() {
    xdotool key --clearmodifiers alt+f
    sleep 0.3
    xdotool key a
    local dialog
    dialog=$(wait_window "Save As") || fail "no Save As dialog"
    enter_file_name "Save As" "$dialog" "$1"
    wait_window "$Caption$1" "$LongWait" >/dev/null || fail "Save As did not name $1"
}

original=$work/original.txt
for i in $(seq 1 200); do
    echo "line $i of the file as it was opened, with a few more words to fill it"
done >"$work/lines"
while [ "$(stat -c %s "$original" 2>/dev/null || echo 0)" -lt "$((mebibytes << 20))" ]; do
    cat "$work/lines" "$work/lines" "$work/lines" "$work/lines" >>"$original"
done
chars=$(wc -m <"$original")
lines=$(wc -l <"$original")
doc=$work/document.txt

n=0
for change in "${changes[@]}"; do
    case $change in
    rename | truncate | in-place | append | delete) ;;
    *)
        echo "unknown change $change" >&2
        exit 2
        ;;
    esac
    for signal in KILL TERM HUP; do
        n=$((n + 1))
        case_name="$change, SIG$signal"
        rm -rf "$journals"
        cp "$original" "$doc"
        if [ -n "$limit" ]; then
            (ulimit -v "$limit" && exec "$binary" "$doc") 2>>"$work/stderr.log" &
        else
            "$binary" "$doc" 2>>"$work/stderr.log" &
        fi
        pid=$!
        main=$(wait_window "$Caption$doc" "$LongWait") || fail "the file did not open"
        activate "$main"
        typed="case $n, $change, SIG$signal: "
        xdotool key --clearmodifiers ctrl+Home
        xdotool type --delay 10 -- "$typed"
        # The keys are in the journal once its edits carry them.
        for _ in $(seq 1 100); do
            j=$(journal)
            [ -n "$j" ] && grep -qF -- "$typed" "$j" && break
            sleep 0.1
        done
        grep -qF -- "$typed" "$(journal)" || fail "the keys never reached the journal"

        case $change in
        rename)
            printf 'what another program wrote\n' >"$doc.other"
            mv "$doc.other" "$doc"
            ;;
        truncate) truncate -s 1000 "$doc" ;;
        in-place)
            printf '%064d' 0 | dd of="$doc" bs=1 seek=$((mebibytes << 19)) conv=notrunc status=none
            ;;
        append) printf 'appended\n' >>"$doc" ;;
        delete) rm "$doc" ;;
        esac

        if [ "$signal" = KILL ]; then
            # The copy's time: the journal holds the whole text once it no longer needs the file.
            for _ in $(seq 1 "$LongWait"); do
                j=$(journal)
                [ -n "$j" ] && [ ! -e "$j.new" ] && [ "$(stat -c %s "$j")" -ge "$chars" ] && break
                sleep 0.1
            done
            kill -KILL "$pid"
            wait "$pid" 2>/dev/null
            pid=
        else
            kill -"$signal" "$pid"
            for _ in $(seq 1 "$LongWait"); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            wait_exit_ok || fail "the program did not end cleanly"
        fi

        "$binary" 2>>"$work/stderr.log" &
        pid=$!
        wait_window "${Caption}Untitled" 100 >/dev/null || fail "no main window after the end"
        box=$(wait_window "$Question" 100) || fail "nothing was offered back"
        activate "$box"
        xdotool key --clearmodifiers Return
        wait_gone "$Question" || fail "the question stayed"
        main=$(wait_window "$Caption$doc" "$LongWait") || fail "the text did not come back"
        activate "$main"
        saved=$work/recovered-$n.txt
        save_as "$saved"
        if [ "$document" = on-demand ] && { [ "$change" = truncate ] || [ "$change" = in-place ]; }; then
            # What could no longer be read shows as U+FFFD, as many characters and breaks as
            # were there: the text as shown, which the pages read before the change begin.
            [ "$(wc -m <"$saved")" = "$((chars + ${#typed}))" ] ||
                fail "recovered $(wc -m <"$saved") characters, shown $((chars + ${#typed}))"
            [ "$(wc -l <"$saved")" = "$lines" ] || fail "recovered $(wc -l <"$saved") lines of $lines"
            [ "$(head -1 "$saved")" = "${typed}$(head -1 "$original")" ] ||
                fail "the recovered text does not begin with what was typed"
        else
            { printf '%s' "$typed"; cat "$original"; } | cmp -s - "$saved" ||
                fail "the recovered text is not what was shown"
        fi
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        pid=
        rm -f "$saved" "$doc"
        echo "$case_name: recovered"
    done
done
echo "recovery after a change of the file ($document: ${changes[*]}) passed"
