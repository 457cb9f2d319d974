#!/usr/bin/env bash
# Runs a test program of the leak-checking tree (ctest and test discovery call it in front of
# the program). LeakSanitizer's stop-the-world tracer now and then crashes by itself at exit on
# a loaded machine, after every test passed: "Tracer caught signal 11", "LeakSanitizer has
# encountered a fatal error". A fault of the runtime says nothing about the program, so only
# that exact failure is run once more; any other failure, a leak report included, stands.
set -uo pipefail
out=$(mktemp "${TMPDIR:-/tmp}/lsan-retry.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/lsan-retry.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  # Both streams stay apart, as test discovery reads the list from standard output alone.
  "$@" > >(tee "$out") 2> >(tee "$err" >&2)
  rc=$?
  wait
  [ "$rc" -ne 0 ] || exit 0
  grep -q '^Tracer caught signal' "$err" &&
    grep -q 'LeakSanitizer has encountered a fatal error' "$err" &&
    ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$err" &&
    ! grep -q '^\[  FAILED  \]' "$out" || exit "$rc"
  [ "$attempt" -eq 2 ] || echo "== the leak checker's tracer crashed at exit; running once more"
  # The crash comes while the tracer walks a thread's dynamic TLS (a library with thread-local
  # data that was unloaded): the second run leaves dynamic TLS out of the walk. Memory reached
  # only from there would then be reported as a leak, so this can fail a run, never pass one.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
done
exit "$rc"
