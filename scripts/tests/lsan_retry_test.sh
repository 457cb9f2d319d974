#!/usr/bin/env bash
# scripts/lsan_retry.sh against stand-ins (fake_gtest.sh) of the ways a leak-checking run ends:
# only the leak checker's own crash after a complete, passing run is run once more.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

# mode, the wrapper's expected exit code, the expected number of runs
cases=(
  "tracer-after-pass 0 2"
  "tracer-late 0 2"
  "exit-mid-test 3 1"
  "failed 1 1"
  "short-summary 1 1"
  "leak 1 1"
)
for c in "${cases[@]}"; do
  read -r mode want_rc want_runs <<<"$c"
  state=$tmp/$mode.runs
  "$here/../lsan_retry.sh" "$here/fake_gtest.sh" "$mode" "$state" >"$tmp/$mode.out" 2>&1
  rc=$?
  runs=$(cat "$state")
  if [ "$rc" -ne "$want_rc" ] || [ "$runs" -ne "$want_runs" ]; then
    echo "FAILED $mode: exit $rc after $runs run(s), expected exit $want_rc after $want_runs"
    sed 's/^/    /' "$tmp/$mode.out"
    status=1
  else
    echo "ok $mode: exit $rc after $runs run(s)"
  fi
done

# Test discovery reads the list from standard output alone: the streams stay apart.
"$here/../lsan_retry.sh" sh -c 'echo listed; echo noise >&2' >"$tmp/list.out" 2>"$tmp/list.err"
if [ "$(cat "$tmp/list.out")" != listed ] || [ "$(cat "$tmp/list.err")" != noise ]; then
  echo "FAILED: standard output and error mixed"; status=1
else
  echo "ok streams apart"
fi
# ctest ends a program at its time-out with SIGKILL to the whole tree: no trap runs, and the
# wrapper must have nothing named left by then.
mkdir -p "$tmp/killed"
TMPDIR=$tmp/killed setsid "$here/../lsan_retry.sh" sh -c 'echo up >"$1"; exec sleep 60' sh "$tmp/up" \
  >/dev/null 2>&1 &
leader=$!
for _ in $(seq 500); do [ -e "$tmp/up" ] && break; sleep 0.02; done
kill -KILL -- "-$leader" 2>/dev/null
wait "$leader" 2>/dev/null
if [ ! -e "$tmp/up" ] || [ -n "$(ls -A "$tmp/killed")" ]; then
  echo "FAILED: a run killed at its time-out left: $(ls -A "$tmp/killed")"; status=1
else
  echo "ok nothing left by a killed run"
fi
exit $status
