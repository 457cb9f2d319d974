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
if [ -z "${TAVRIX_RUN_TEST_REAPER:-}" ]; then
  base=${TMPDIR:-/tmp}
  # Every sanitizer report of this run goes to a file in a folder of its own (log_path): the
  # program's, and that of any process it started, however started (its own fork, popen, a
  # QProcess), which no test may then forget to judge. The sanitizers add each process's pid to
  # the name; ChildFault.h reads a child's file into the failing test's message.
  reports=$(mktemp -d "$base/sanitizer-reports.XXXXXX") || exit 1
  # The run's own temporary folder, which must be empty again at its end: a test cleans up what it
  # made. (A short name: sockets in it have little room.)
  own_tmp=$(mktemp -d "$base/t.XXXXXX") || { rm -rf "$reports"; exit 1; }
  # Open to every account as the folder it stands in for: tests run children as another account.
  chmod 1777 "$own_tmp"
  # Without a runtime folder Qt makes one in TMPDIR; a run gets one of its own instead.
  runtime=
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime=$(mktemp -d "$base/xdg.XXXXXX") || { rm -rf "$reports" "$own_tmp"; exit 1; }
    export XDG_RUNTIME_DIR=$runtime
  fi
  # ctest ends a run at its time-out with SIGKILL to this script and every process below it, and
  # no trap runs then. A guard outside the run removes the run's folders once the pipe it reads
  # ends, that is once this script has ended however it ended, unless this script said first
  # that it removed them. It is in a session of its own and its parent has ended (waited for here,
  # before this script becomes the run's subreaper), so neither that kill nor the look for
  # processes left running reaches it; it holds none of the run's output.
  exec 9> >({ env -u TAVRIX_SANITIZER_REPORTS setsid /bin/bash -c \
    'read -r said; [ "$said" = removed ] || rm -rf -- "$@"' guard "$reports" "$own_tmp" ${runtime:+"$runtime"} \
    0<&3 3<&- >/dev/null 2>&1 & } 3<&0)
  wait $!
  export TMPDIR=$own_tmp TEST_TMPDIR=$own_tmp
  for v in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    export "$v=${!v:+${!v}:}log_path=$reports/report"
  done
  export TAVRIX_SANITIZER_REPORTS=$reports
  # This script stands below every process of its run, whatever a process changes about itself
  # (its environment, its session, its parent gone): it is made the run's child subreaper (the
  # flag stays through exec) before it runs again in its own place, so orphans come to it and are
  # found at the end. It runs again with the run's settings in the environment it starts with: a
  # process that made its own environment and lost its parent takes them from here (the
  # sanitizers' defaults of tests/support/SanitizerDefaults.cpp read its ancestors'). Perl is part
  # of every Debian system; the call number is x86-64's prctl.
  if [ "$HOSTTYPE" = x86_64 ] && [ -x /usr/bin/perl ]; then
    TAVRIX_RUN_TEST_REAPER="$base|$reports|$own_tmp|$runtime" exec /usr/bin/perl -e \
      'syscall(157, 36, 1, 0, 0, 0) == 0 or warn "no subreaper: $!\n"; exec {"/bin/bash"} "bash", @ARGV' \
      "$0" "$@"
  fi
else
  IFS='|' read -r base reports own_tmp runtime <<<"$TAVRIX_RUN_TEST_REAPER"
fi
unset TAVRIX_RUN_TEST_REAPER
# The counts go to a file that has no name by the time the program runs: a run killed at its
# time-out leaves nothing behind.
ends=$(mktemp "$base/test-end.XXXXXX") || exit 1
exec 7<>"$ends"
rm -f "$ends"
(printf %s "$BASHPID" >"$reports/program" && TAVRIX_TEST_END_FD=7 exec "$@" 9>&-)
rc=$?
counts=$(cat /dev/fd/7)
exec 7<&-
# A process of this run still alive now (left running by a test, or detached from it) is a
# fault of its own: it is named and ended like a desktop's session end (SIGTERM, then SIGKILL
# after 10 s), and what it reports on the way out is read below with the rest. The processes
# are those below this script, and, where it could not be made their subreaper, those that
# carry the run's report folder in their environment (this script carries it too). A process
# may start another after a look, on its way out or while it ends on its own: the look is made
# again until it finds none alive.
left=0
for round in 1 2 3 4 5 6 7 8; do
  declare -A kids=() ours=()
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$f" || continue
    rest=${line##*) }  # state, parent, ...: after the command's closing parenthesis
    [ "${rest%% *}" != Z ] || continue
    rest=${rest#* }
    pid=${f#/proc/}
    kids[${rest%% *}]+=" ${pid%/stat}"
  done
  todo=(${kids[$$]:-})
  while [ ${#todo[@]} -gt 0 ]; do
    pid=${todo[0]}
    todo=("${todo[@]:1}" ${kids[$pid]:-})
    ours[$pid]=1
  done
  for e in $(TAVRIX_SANITIZER_REPORTS= grep -lzxF "TAVRIX_SANITIZER_REPORTS=$reports" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${e#/proc/}
    ours[${pid%/environ}]=1
  done
  unset "ours[$$]"
  found=0
  for pid in "${!ours[@]}"; do
    [ -e "/proc/$pid" ] || continue
    found=1
    # A helper that ends on its own once the program is gone (the test watchdog reads the end of
    # its socket) is on its way out, not left running: it gets two seconds to go.
    timeout 2 tail --pid="$pid" -s 0.05 -f /dev/null && continue
    what=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    [ $round = 1 ] && when="when the test program ended" || when="after the test program ended"
    echo "== a process of this run was still running $when: $pid ($what)" >&2
    left=1
    kill -TERM "$pid" 2>/dev/null || continue
    timeout 10 tail --pid="$pid" -s 0.05 -f /dev/null || { kill -KILL "$pid" 2>/dev/null; timeout 5 tail --pid="$pid" -s 0.05 -f /dev/null; }
  done
  [ $found = 1 ] || break
done
export TMPDIR=$base
unset TEST_TMPDIR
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
[ -z "$runtime" ] || rm -rf "$runtime"
# What the run left in its temporary folder fails it, named; the folder goes anyway.
leftovers=$(find "$own_tmp" -mindepth 1 -maxdepth 3 2>/dev/null | head -n 20)
rm -rf "$own_tmp"
(trap '' PIPE; echo removed >&9) 2>/dev/null
exec 9>&-
if [ -n "$leftovers" ]; then
  echo "== $1 left files in its temporary folder (TMPDIR):" >&2
  printf '%s\n' "$leftovers" >&2
  [ "$rc" -ne 0 ] || rc=1
fi
if [ "$left" -ne 0 ]; then
  echo "== $1 left a process running (above)" >&2
  [ "$rc" -ne 0 ] || rc=1
fi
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
