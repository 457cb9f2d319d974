#!/usr/bin/env bash
# Runs a test program (ctest and test discovery call it in front of every GoogleTest program,
# in every build tree). The program passes only when it exits 0 AND its listener
# (tests/support/TestProgramEnd.cpp) wrote its closing counts: a program that ended inside a
# test (exit() somewhere below it) never gets there, whatever its exit code said. A program
# whose tests were all skipped, and which then ended cleanly, exits with the skip code 77,
# the only way ctest counts a skip (no text in the output does).
set -uo pipefail
for a in "$@"; do
  # Test discovery lists the tests: no test runs, so there are no counts.
  [ "$a" != --gtest_list_tests ] || exec "$@"
done
# The counts go to a file that has no name by the time the program runs: a run killed at its
# time-out leaves nothing behind.
ends=$(mktemp "${TMPDIR:-/tmp}/test-end.XXXXXX") || exit 1
exec 7<>"$ends"
rm -f "$ends"
# Every sanitizer report of this run goes to a file in a folder of its own (log_path): the
# program's, and that of any process it started, however started (its own fork, popen, a
# QProcess), which no test may then forget to judge. The sanitizers add each process's pid to
# the name; ChildFault.h reads a child's file into the failing test's message.
reports=$(mktemp -d "${TMPDIR:-/tmp}/sanitizer-reports.XXXXXX") || exit 1
for v in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  export "$v=${!v:+${!v}:}log_path=$reports/report"
done
export TAVRIX_SANITIZER_REPORTS=$reports
(printf %s "$BASHPID" >"$reports/program" && TAVRIX_TEST_END_FD=7 exec "$@")
rc=$?
counts=$(cat /dev/fd/7)
exec 7<&-
# After the program, whatever its end: a report fails the run, shown with whose it is. The
# files hold nothing but what the sanitizers wrote, so only a report's first line fails it,
# the marks ChildFault.h looks for (a runtime's warning is shown and passes).
program=$(cat "$reports/program" 2>/dev/null)
reported=0
for f in "$reports"/report.*; do
  [ -e "$f" ] || continue
  pid=${f##*.}
  whose="a process the test program started ($pid)"
  [ "$pid" != "$program" ] || whose="the test program ($pid)"
  echo "== the sanitizers' output of $whose:" >&2
  cat "$f" >&2
  ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|ThreadSanitizer|UndefinedBehaviorSanitizer|MemorySanitizer)|WARNING: ThreadSanitizer|runtime error: ' "$f" ||
    reported=1
done
rm -rf "$reports"
if [ "$reported" -ne 0 ]; then
  echo "== $1: a sanitizer reported a fault in a process of this run (above)" >&2
  [ "$rc" -ne 0 ] || rc=1
fi
if [ "$rc" -ne 0 ]; then
  # 77 is ctest's skip code here: the program's own 77 is a failure like any other.
  [ "$rc" -ne 77 ] || { echo "== $1 exited with 77" >&2; rc=1; }
  exit "$rc"
fi
read -r word ran passed skipped failed adhoc <<<"$counts"
if [ "${word:-}" != ended ]; then
  echo "== $1 exited 0 before the end of its tests: something inside a test ended the program" >&2
  exit 1
fi
ran=${ran#ran=} passed=${passed#passed=} skipped=${skipped#skipped=} failed=${failed#failed=}
adhoc=${adhoc#ad_hoc_failed=}
if [ "$failed" != 0 ] || [ "$adhoc" != 0 ] || [ "$ran" = 0 ] || [ $((passed + skipped)) -ne "$ran" ]; then
  echo "== $1 exited 0, but its tests did not pass: $counts" >&2
  exit 1
fi
[ "$passed" = 0 ] && exit 77
exit 0
