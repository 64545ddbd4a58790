#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command beside a CUPS server of its own: its own configuration, spool, log and state
# folders and a local socket in a temporary folder, never the system's. The command sees
#   CUPS_SERVER           the private server's socket (libcups, and so Qt and lp, use it)
#   CUPS_SERVERROOT       an empty client folder, so no system or user lpoptions interfere
#   TARVIK_PRINT_SPOOL    the folder in which the server keeps every job it receives
#                         (d<job>-001 files, kept after printing)
#   TARVIK_PRINT_CASE     printed, no-printer or refused
# Usage: with-private-cups.sh <case> <command> [args...]
#   printed     a default queue; its jobs stay in TARVIK_PRINT_SPOOL
#   no-printer  a running server with no queue at all
#   refused     a default queue that does not accept jobs
set -euo pipefail

case_name=$1
shift

for tool in cupsd lpadmin cupsreject lpstat lp; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
        echo "with-private-cups: $tool is missing (install cups and cups-client)" >&2
        exit 1
    fi
done
export PATH="$PATH:/usr/sbin"

root=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-cups.XXXXXX")
cupsd_pid=
cleanup() {
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root"/{conf,client,spool/tmp,cache,state,log,run,home}
chmod 0755 "$root"
socket="$root/run/cups.sock"

cat >"$root/conf/cups-files.conf" <<CONF
ServerRoot $root/conf
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
ErrorLog $root/log/error_log
AccessLog $root/log/access_log
PageLog $root/log/page_log
SystemGroup root
Printcap $root/run/printcap
CONF

cat >"$root/conf/cupsd.conf" <<CONF
Listen $socket
LogLevel info
PreserveJobFiles Yes
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF

echo "ServerName $socket" >"$root/client/client.conf"

export CUPS_SERVER="$socket"
export CUPS_SERVERROOT="$root/client"
export HOME="$root/home"
unset LPDEST PRINTER
export TARVIK_PRINT_SPOOL="$root/spool"
export TARVIK_PRINT_CASE="$case_name"

cupsd -f -c "$root/conf/cupsd.conf" -s "$root/conf/cups-files.conf" &
cupsd_pid=$!

for _ in $(seq 1 100); do
    if [ -S "$socket" ] && lpstat -r >/dev/null 2>&1; then
        break
    fi
    if ! kill -0 "$cupsd_pid" 2>/dev/null; then
        echo "with-private-cups: cupsd did not start" >&2
        cat "$root/log/error_log" >&2 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
lpstat -r >/dev/null

case "$case_name" in
printed | refused)
    lpadmin -p tarvik-test -v file:///dev/null -E 2>&1 | grep -v -i deprecated >&2 || true
    lpadmin -d tarvik-test
    if [ "$case_name" = refused ]; then
        cupsreject -r "refused for the test" tarvik-test
    fi
    ;;
no-printer) ;;
*)
    echo "with-private-cups: unknown case $case_name" >&2
    exit 2
    ;;
esac

status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- cupsd error_log ---" >&2
    cat "$root/log/error_log" >&2 2>/dev/null || true
fi
exit "$status"
