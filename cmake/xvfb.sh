#!/bin/sh
# start|stop FILE: a virtual X display for the window tests; FILE keeps its name.
set -eu
action=$1
file=$2
case "$action" in
start)
    [ -f "$file" ] && kill -0 "$(cat "$file.pid")" 2>/dev/null && exit 0
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$file.tmp" >/dev/null 2>&1 &
    echo $! >"$file.pid"
    i=0
    while [ ! -s "$file.tmp" ]; do
        i=$((i + 1))
        [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
    echo ":$(cat "$file.tmp")" >"$file"
    rm -f "$file.tmp"
    ;;
stop)
    if [ -f "$file.pid" ]; then kill "$(cat "$file.pid")" 2>/dev/null || true; fi
    rm -f "$file" "$file.pid" "$file.tmp"
    ;;
esac
