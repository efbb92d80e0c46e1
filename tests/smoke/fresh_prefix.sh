#!/bin/sh
# scripts/run.sh's window on a new machine: a Wine prefix that does not exist
# yet and no display. The window must appear the first time, and the run must
# leave no Wine program, wineserver or Xvfb behind.
# Usage: fresh_prefix.sh TOLLIVAN_EXE
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
work=$(mktemp -d)
prefix="$work/run-wineprefix"

# The processes started for this prefix: every one of them, Xvfb included,
# has it in its environment.
ours() {
    for env in /proc/[0-9]*/environ; do
        if grep -qzxF "WINEPREFIX=$prefix" "$env" 2>/dev/null; then
            pid=${env#/proc/}
            echo "${pid%/environ}"
        fi
    done
}
cleanup() {
    for pid in $(ours); do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

status=0
env -u DISPLAY "$root/scripts/lib/open-window.sh" "$exe" "$work" "$work/window.png" || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/window.png" ]; then
    echo "fresh_prefix: no window on the first run (status $status)" >&2
    exit 1
fi

left=""
for _ in $(seq 1 50); do
    left=$(ours)
    [ -z "$left" ] && break
    sleep 0.1
done
if [ -n "$left" ]; then
    echo "fresh_prefix: still running after the run:" >&2
    for pid in $left; do echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2; done
    exit 1
fi
echo "fresh_prefix: the window appeared on the first run and nothing was left running"
