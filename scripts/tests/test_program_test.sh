#!/usr/bin/env bash
# How ctest judges a test program of this project: stand-ins (gtest_standin/) registered with
# tavrix_add_gtest, in a plain and in a leak-checking (ASan) build, run through ctest as the
# CI scripts run them. A program that ends inside a test fails, whatever its exit code; a skip
# counts only when the program ended cleanly; a child of a test (the exchange, another program)
# that ends with a fault or a sanitizer report fails the test and its report is shown; a child
# the test started by itself and never judged fails the program with its report, also one that
# left its parent and made its own environment; an exchange that does not end when told to is
# killed and fails its test; a process left running is ended, and so is one it starts then or
# one started by a process that ends on its own; a run killed at its time-out leaves no folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap "rm -rf \"\$tmp\"" EXIT; [ -z "${KEEP:-}" ] || trap - EXIT
status=0
# Marks the sleeps the stand-ins leave behind as this run's: another copy of this script may run.
export STANDIN_MARK=$$$RANDOM

# case, its outcome in the plain build, in the ASan build
cases=(
  "Passes Passed Passed"
  "Skips Skipped Skipped"
  "FailsThenExitsZero Failed Failed"
  "ExitsZeroAtOnce Failed Failed"
  "FailsAfterPrintingASkip Failed Failed"
  "SkipsThenFailsAtExit Failed Failed"
  "SkipsAfterALeak Skipped Failed"
  "ExchangeEndsCleanly Passed Passed"
  "ExchangeReportsUndefinedBehaviour Failed Failed"
  "ExchangeReportsALeak Failed Failed"
  "ExchangeHangsAtItsEnd Failed Failed"
  "ChildEndsCleanly Passed Passed"
  "ChildReportsALeak Failed Failed"
  "ChildEndsWithACode Passed Passed"
  "ChildOfOursEndsWithACode Failed Failed"
  "ChildCrashes Failed Failed"
  "ChildReportsToItsFile Failed Failed"
  "ForkedChildReportsALeak Passed Failed"
  "DetachedChildWithItsOwnEnvironmentReportsALeak Passed Failed"
  "LeavesAChildThatStartsAnotherAtItsEnd Failed Failed"
  "LeavesAChildThatStartsAnotherAndEnds Failed Failed"
)
for tree in plain asan; do
  b=$tmp/$tree
  opts=()
  [ $tree = asan ] && opts=(-DTAVRIX_ASAN=ON)
  if ! cmake -S "$here/gtest_standin" -B "$b" -G Ninja -DTAVRIX_SOURCE_DIR="$root" "${opts[@]}" >"$tmp/$tree.cfg" 2>&1 ||
     ! cmake --build "$b" >>"$tmp/$tree.cfg" 2>&1; then
    echo "FAILED: the $tree stand-ins do not build"; sed 's/^/    /' "$tmp/$tree.cfg"; exit 1
  fi
  for c in "${cases[@]}"; do
    read -r name want_plain want_asan <<<"$c"
    want=$want_plain
    [ $tree = asan ] && want=$want_asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      ctest --test-dir "$b" -R "^Standin\.$name\$" --no-tests=error --output-on-failure >"$tmp/out" 2>&1
    got=$(sed -n "s/.*Standin\.$name \.*[* ]*\([A-Za-z]*\).*sec\$/\1/p" "$tmp/out" | head -n 1)
    if [ "$got" != "$want" ]; then
      echo "FAILED $tree $name: ${got:-no result}, expected $want"; sed 's/^/    /' "$tmp/out"; status=1
    elif [[ $name == *Reports* ]] && [ "$want" = Failed ] &&
         ! grep -q 'runtime error: signed integer overflow\|ERROR: LeakSanitizer' "$tmp/out"; then
      echo "FAILED $tree $name: the child's report is not shown"; sed 's/^/    /' "$tmp/out"; status=1
    elif [ $name = ExchangeHangsAtItsEnd ] && ! grep -q 'did not end within .* and was killed' "$tmp/out"; then
      echo "FAILED $tree $name: the test does not say the exchange hung"; sed 's/^/    /' "$tmp/out"; status=1
    elif [ $name = ChildReportsToItsFile ] && ! grep -q '^sh ended and reported:' "$tmp/out"; then
      echo "FAILED $tree $name: the test that ended the child does not show its report"; sed 's/^/    /' "$tmp/out"; status=1
    elif [ $name = LeavesAChildThatStartsAnotherAtItsEnd ] && pgrep -x -f "sleep 301\\.$STANDIN_MARK" >/dev/null; then
      echo "FAILED $tree $name: the child started at the end of the one left running is still running"; status=1
    elif [ $name = LeavesAChildThatStartsAnotherAndEnds ] && pgrep -x -f "sleep 302\\.$STANDIN_MARK" >/dev/null; then
      echo "FAILED $tree $name: the child started by the one that ended on its own is still running"; status=1
    else
      echo "ok $tree $name: $got"
    fi
  done
  # ctest kills a test at its time-out (SIGKILL to the launcher and every process below it): the
  # run's folders, the exchange's among them, go all the same.
  mkdir "$tmp/base"
  rm -f "$tmp/up"
  TMPDIR=$tmp/base STANDIN_UP=$tmp/up TAVRIX_TEST_WATCHDOG=600 \
    ctest --test-dir "$b" -R '^Standin\.HangsWithAnExchangeUntilKilled$' --no-tests=error >"$tmp/out" 2>&1
  for _ in $(seq 500); do [ -z "$(ls -A "$tmp/base")" ] && break; sleep 0.02; done
  if [ ! -e "$tmp/up" ] || ! grep -q 'Timeout' "$tmp/out"; then
    echo "FAILED $tree killed at the time-out: the stand-in did not hang until killed"; sed 's/^/    /' "$tmp/out"; status=1
  elif [ -n "$(ls -A "$tmp/base")" ]; then
    echo "FAILED $tree killed at the time-out: the run left $(cd "$tmp/base" && find . -mindepth 1 -maxdepth 2 | tr '\n' ' ')"
    status=1
  else
    echo "ok $tree killed at the time-out: nothing left"
  fi
  rm -rf "$tmp/base"
done
exit $status
