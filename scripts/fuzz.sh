#!/usr/bin/env bash
# Builds every libFuzzer target (clang 14, ASan+UBSan, in the ASan tree of scripts/trees.sh)
# and runs each for a fixed time on its corpus in fuzz/corpus/<target>/ (seeds from the test
# fixtures; a target without a folder starts from nothing). Every target named fuzz_* or
# *_fuzz is picked up. A crash, leak or time-out fails the run; its input is kept in
# fuzz/corpus/<target>/ (commit it with the fix, so every later run replays it) and shown in
# the log.
#   scripts/fuzz.sh [target]...     (default: all)
# TAVRIX_FUZZ_SECONDS: time per target (default 30); TAVRIX_FUZZ_JOBS: targets run side by
# side and build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

SECONDS_EACH=${TAVRIX_FUZZ_SECONDS:-30}
JOBS=${TAVRIX_FUZZ_JOBS:-$(nproc)}
DIR=build-asan
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
source scripts/trees.sh
configure_tree asan
cmake --build "$DIR" -j"$JOBS" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$DIR/bin" -maxdepth 1 -type f -executable \
                           \( -name 'fuzz_*' -o -name '*_fuzz' \) -printf '%f\n' | sort)
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets built" >&2; exit 1; }

work=$DIR/fuzz-work
rm -rf "$work"
mkdir -p "$work"

# One target: new inputs go to a scratch folder, the kept corpus is read only; a failing
# input lands beside the kept corpus as crash-*, leak-* or timeout-*.
run_target() {
  local t=$1 corpus=fuzz/corpus/$1 scratch=$work/$1 log=$work/$1.log
  mkdir -p "$corpus" "$scratch"
  if "$DIR/bin/$t" "$scratch" "$corpus" -max_total_time="$SECONDS_EACH" -timeout=20 \
       -rss_limit_mb=2048 -artifact_prefix="$corpus/" -print_final_stats=1 >"$log" 2>&1; then
    echo "== fuzz $t: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | cut -d' ' -f2) runs, no fault"
    rmdir "$corpus" 2>/dev/null || true
    return 0
  fi
  echo "== fuzz $t FAILED"
  tail -n 60 "$log"
  for f in "$corpus"/crash-* "$corpus"/leak-* "$corpus"/timeout-* "$corpus"/oom-*; do
    [ -e "$f" ] || continue
    echo "== input kept as $f:"
    head -c 4096 "$f" | od -A x -t x1z
  done
  return 1
}

status=0
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$DIR/bin/$t" ]; then echo "fuzz: no target $t" >&2; status=1; continue; fi
  run_target "$t" &
  running=$((running + 1))
  if [ $running -ge "$JOBS" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
