#!/usr/bin/env bash
# Runs a test program of the leak-checking tree (ctest and test discovery call it in front of
# the program). LeakSanitizer's stop-the-world tracer now and then crashes by itself at exit on
# a loaded machine, after every test passed: "Tracer caught signal 11", "LeakSanitizer has
# encountered a fatal error". A fault of the runtime says nothing about the program, so only
# that exact failure is run once more, and only when the program's own closing summary shows
# every test it ran passed; any other failure (a leak report, a failed test, a program that
# ended mid-test without a summary) stands.
set -uo pipefail
# The copies of the streams are files without a name (descriptors 3 and 4, read back through
# /dev/fd) and the pipes lose theirs once open: ctest kills a program at its time-out with
# SIGKILL, and nothing of a run may stay behind then.
out=/dev/fd/3 err=/dev/fd/4

# The run's gtest summary: "[==========] N tests from M test suites ran.", then
# "[  PASSED  ] P tests." and "[  SKIPPED ] S tests, ..." with P + S = N, and no FAILED line.
all_passed() {
  awk '
    /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\./ { ran = $2; passed = -1; skipped = 0 }
    /^\[  PASSED  \] [0-9]+ tests?\./ { passed = $4 }
    /^\[  SKIPPED \] [0-9]+ tests?, listed below:/ { skipped = $4 }
    /^\[  FAILED  \]/ { failed = 1 }
    END { exit !(ran != "" && passed >= 0 && passed + skipped == ran && !failed) }
  ' "$out"
}

for attempt in 1 2; do
  # Both streams stay apart, as test discovery reads the list from standard output alone. The
  # copies go through pipes of our own, so the files are read only once both copiers (and so
  # every process that held the streams) are done.
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/lsan-retry.XXXXXX") || exit 1
  : >"$tmp/out" && : >"$tmp/err" && mkfifo "$tmp/out.pipe" "$tmp/err.pipe" || { rm -rf "$tmp"; exit 1; }
  exec 3<>"$tmp/out" 4<>"$tmp/err"
  tee "$out" <"$tmp/out.pipe" &
  tee_out=$!
  tee "$err" <"$tmp/err.pipe" >&2 &
  tee_err=$!
  exec 5>"$tmp/out.pipe" 6>"$tmp/err.pipe"
  rm -rf "$tmp"
  "$@" >&5 2>&6 5>&- 6>&- 3>&- 4>&-
  rc=$?
  exec 5>&- 6>&-
  wait "$tee_out" "$tee_err"
  [ "$rc" -ne 0 ] || exit 0
  grep -q '^Tracer caught signal' "$err" &&
    grep -q 'LeakSanitizer has encountered a fatal error' "$err" &&
    ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$err" &&
    all_passed || exit "$rc"
  [ "$attempt" -eq 2 ] || echo "== the leak checker's tracer crashed at exit; running once more"
  # The crash comes while the tracer walks a thread's dynamic TLS (a library with thread-local
  # data that was unloaded): the second run leaves dynamic TLS out of the walk. Memory reached
  # only from there would then be reported as a leak, so this can fail a run, never pass one.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
done
exit "$rc"
