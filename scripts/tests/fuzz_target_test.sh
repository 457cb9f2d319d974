#!/usr/bin/env bash
# scripts/fuzz_target.sh on stand-in targets built as cmake/Tavrix.cmake builds the fuzz
# targets (ASan+UBSan in recover mode, clang 14): an undefined-behaviour report fails the run
# and keeps its input like a crash's; a target without a fault passes and keeps nothing (its
# run starts without a corpus folder, as fuzz.sh's does for a target that has none); a target
# without a fault that leaves a file in its TMPDIR fails the run, which names what it left; a
# target that ends before its first input fails the run. No fuzz target of the project names
# a temporary folder of its own (the runner's check sees only TMPDIR).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAILED: $*"; sed 's/^/    /' "$tmp/$2.out"; status=1; }

for kind in fault clean tmpfile noinput; do
  defs=()
  [ $kind = fault ] && defs=(-DSTANDIN_FAULT)
  [ $kind = tmpfile ] && defs=(-DSTANDIN_LEAVE_TMP)
  [ $kind = noinput ] && defs=(-DSTANDIN_NO_INPUT)
  clang++-14 -O1 -g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link \
    "${defs[@]}" -c "$here/fuzz_standin.cpp" -o "$tmp/$kind.o" &&
    clang++-14 -fsanitize=fuzzer,address,undefined "$tmp/$kind.o" -o "$tmp/fuzz_$kind" ||
    { echo "FAILED: the stand-in does not build"; exit 1; }
  # The kept corpus holds an input that reaches the fault: found at the first pass, whatever
  # the machine's load.
  [ $kind != fault ] || { mkdir -p "$tmp/corpus-$kind" && printf 'x1' >"$tmp/corpus-$kind/seed"; }
  # The runner's own TMPDIR: a target given no folder of its own would leave its files here.
  mkdir -p "$tmp/outer-$kind"
  TMPDIR=$tmp/outer-$kind "$here/../fuzz_target.sh" "$tmp/fuzz_$kind" "$tmp/corpus-$kind" "$tmp/scratch-$kind" "$tmp/$kind.log" 5 \
    >"$tmp/$kind.out" 2>&1
  rc=$?
  if [ $kind = fault ]; then
    crashes=("$tmp/corpus-$kind"/crash-*)
    if [ $rc -eq 0 ]; then fail "an undefined-behaviour report passed the run" $kind
    elif ! grep -q 'runtime error: signed integer overflow' "$tmp/$kind.out"; then fail "the report is not shown" $kind
    elif [ ! -e "${crashes[0]}" ] || [ "$(head -c 1 "${crashes[0]}")" != x ]; then fail "no input kept" $kind
    elif [ "$(grep -c 'runtime error' "$tmp/$kind.log")" -ne 1 ]; then fail "the run went on after the first report" $kind
    else echo "ok: an undefined-behaviour report fails the run, its input kept as $(basename "${crashes[0]}")"
    fi
  elif [ $kind = tmpfile ]; then
    if [ $rc -eq 0 ]; then fail "a target that left a file in its TMPDIR passed the run" $kind
    elif ! grep -q "fuzz fuzz_tmpfile FAILED: it left in its temporary folder" "$tmp/$kind.out" ||
         ! grep -q 'standin-data/left.txt' "$tmp/$kind.out"; then fail "the run does not name what was left" $kind
    elif [ -n "$(ls -A "$tmp/outer-$kind")" ]; then fail "the target did not get its own TMPDIR" $kind
    else echo "ok: a target that leaves a file in its TMPDIR fails the run"
    fi
  elif [ $kind = noinput ]; then
    if [ $rc -eq 0 ]; then fail "a target that ran no input passed the run" $kind
    elif ! grep -q "fuzz fuzz_noinput FAILED: it ran no input" "$tmp/$kind.out"; then fail "the run does not say why" $kind
    else echo "ok: a target that runs no input fails the run"
    fi
  else
    if [ $rc -ne 0 ]; then fail "a target without a fault failed" $kind
    elif [ -e "$tmp/corpus-$kind" ]; then fail "a run without a fault left a corpus folder" $kind
    else echo "ok: a target without a fault passes"
    fi
  fi
done
# The project's fuzz targets make their folders under TMPDIR (tests/support/FuzzTemp.h).
root=$(cd "$here/../.." && pwd)
named=$(cd "$root" && grep -rlE --include='*.cpp' 'LLVMFuzzerTestOneInput' --exclude-dir='build*' --exclude-dir=scripts . |
  xargs -r grep -nE '"/(var/)?tmp[/"]')
if [ -n "$named" ]; then
  echo "FAILED: fuzz targets name a temporary folder of their own:"; printf '%s\n' "$named" | sed 's/^/    /'; status=1
else
  echo "ok: the fuzz targets use TMPDIR"
fi
exit $status
