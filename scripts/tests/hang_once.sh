#!/usr/bin/env bash
# A stand-in test that hangs on its first run and passes on every later one (runs counted in
# the file STATE), like a deadlock that comes now and then.
#   hang_once.sh STATE
runs=$(( $(cat "$1" 2>/dev/null || echo 0) + 1 ))
echo "$runs" >"$1"
[ "$runs" -gt 1 ] && exit 0
exec sleep 3600
