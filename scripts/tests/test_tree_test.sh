#!/usr/bin/env bash
# How scripts/sanitize.sh runs a tree's tests (test_tree in scripts/trees.sh), on a ctest
# folder of stand-ins: a test that hangs once fails the run and is not run again; passing
# tests pass it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$here/../trees.sh"
status=0

cat >"$tmp/CTestTestfile.cmake" <<EOT
add_test(hangs_once "$here/hang_once.sh" "$tmp/hang.runs")
set_tests_properties(hangs_once PROPERTIES LABELS "hang" TIMEOUT 3)
add_test(passes "true")
set_tests_properties(passes PROPERTIES LABELS "pass")
EOT
test_tree "$tmp" '^(hang|pass)$' 2 >"$tmp/hang.out" 2>&1
rc=$?
if [ $rc -eq 0 ] || [ "$(cat "$tmp/hang.runs")" -ne 1 ] || ! grep -q 'Timeout' "$tmp/hang.out"; then
  echo "FAILED: a test that hung once: exit $rc after $(cat "$tmp/hang.runs") run(s), expected a failure after 1"
  sed 's/^/    /' "$tmp/hang.out"
  status=1
else
  echo "ok: a test that hangs once fails the run"
fi

test_tree "$tmp" '^pass$' 2 >"$tmp/pass.out" 2>&1 ||
  { echo "FAILED: passing tests failed the run"; sed 's/^/    /' "$tmp/pass.out"; status=1; }
[ $status -ne 0 ] || echo "ok: passing tests pass"
exit $status
