#!/usr/bin/env bash
# scripts/tsan.supp against stand-ins (tsan_standin.cpp) of a race in our own code that runs
# below third-party frames: every one stays reported under the suppressions CI uses.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
# shellcheck disable=SC2046
clang++-14 -std=c++20 -O1 -g1 -fsanitize=thread -fPIC $(pkg-config --cflags Qt6Core) "$here/tsan_standin.cpp" \
  -o "$tmp/standin" $(pkg-config --libs Qt6Core) >"$tmp/build.out" 2>&1 ||
  { echo "FAILED: the stand-in does not build"; sed 's/^/    /' "$tmp/build.out"; exit 1; }
for via in plain grpc slot qthread; do
  TSAN_OPTIONS=halt_on_error=1:suppressions=$here/../tsan.supp "$tmp/standin" "$via" >"$tmp/$via.out" 2>&1
  rc=$?
  if [ $rc -eq 0 ] || ! grep -q 'WARNING: ThreadSanitizer: data race' "$tmp/$via.out" ||
     ! grep -q 'OurRacyCode' "$tmp/$via.out"; then
    echo "FAILED $via: our race went unreported (exit $rc)"; sed 's/^/    /' "$tmp/$via.out" | head -n 40; status=1
  else
    echo "ok $via: our race is reported"
  fi
done
exit $status
