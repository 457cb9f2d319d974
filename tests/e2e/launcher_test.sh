#!/usr/bin/env bash
# The test launcher (scripts/run_test.sh) judges every process of a run: stand-in test programs
# that end cleanly, leave a process running that cut every tie to the run (an environment of
# its own, a session of its own, its parent gone) or leave a file in their temporary folder.
#   launcher_test.sh RUN_TEST_SH
set -uo pipefail
launcher=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/launcher-test.XXXXXX") || exit 1
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
# A stand-in program: runs its script, then tells the launcher its tests all passed.
standin() {
  printf '#!/usr/bin/env bash\n%s\nprintf "ended ran=1 passed=1 skipped=0 failed=0 ad_hoc_failed=0" >&7\n' "$1" >"$work/program"
  chmod +x "$work/program"
  "$launcher" "$work/program" >"$work/out" 2>&1
}

standin ':'
rc=$?
[ $rc -eq 0 ] || { fail "a clean program failed ($rc)"; cat "$work/out" >&2; }

# Its parent ends at once; it keeps no variable of the run and no descriptor of it.
printf '#!/bin/sh\necho $$ >"$1"\nexec sleep 300\n' >"$work/detach"
chmod +x "$work/detach"
standin "env -i setsid sh -c '\"$work/detach\" \"$work/pid\" &' </dev/null >/dev/null 2>&1 7>&-"
rc=$?
[ $rc -ne 0 ] || fail "a process left running passed"
grep -q 'still running when the test program ended' "$work/out" || { fail "the process left running was not named"; cat "$work/out" >&2; }
pid=$(cat "$work/pid" 2>/dev/null)
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q 'sleep' "/proc/$pid/cmdline" 2>/dev/null; then
  fail "the process left running ($pid) still runs"
  kill "$pid"
fi

standin 'touch "$TMPDIR/forgotten"'
rc=$?
[ $rc -ne 0 ] || fail "a file left in TMPDIR passed"
grep -q 'forgotten' "$work/out" || { fail "the file left behind was not named"; cat "$work/out" >&2; }

rm -rf "$work"
exit $failed
