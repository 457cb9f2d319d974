#!/usr/bin/env bash
# Runs one built libFuzzer target for a fixed time (scripts/fuzz.sh runs each target with it).
# New inputs go to a scratch folder, the kept corpus is read only; a failing input lands beside
# the kept corpus as crash-*, leak-*, timeout-* or oom-* and is shown. Ends 0 when the target
# ran its time without a fault and left nothing in its own temporary folder (TMPDIR, a fresh
# folder beside the scratch folder): a target that leaves files there fails the run.
#   scripts/fuzz_target.sh PROGRAM CORPUS SCRATCH LOG SECONDS
set -uo pipefail
program=$1 corpus=$2 scratch=$3 log=$4 seconds=$5
name=$(basename "$program")
tmpdir=$scratch.tmp
rm -rf "$tmpdir"
mkdir -p "$corpus" "$scratch" "$tmpdir"
# Names what the target left in its temporary folder; fails when it left anything.
check_tmpdir() {
  local left
  left=$(cd "$tmpdir" && find . -mindepth 1 | sed 's|^\./||' | sort)
  if [ -n "$left" ]; then
    echo "== fuzz $name FAILED: it left in its temporary folder $tmpdir:"
    printf '%s\n' "$left" | head -n 20 | sed 's/^/     /'
    return 1
  fi
  rmdir "$tmpdir"
}
# The targets are built with UBSan in recover mode, which reports and goes on: halting on the
# first report makes it a crash, so libFuzzer keeps the input and the run fails.
if TMPDIR=$tmpdir UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   "$program" "$scratch" "$corpus" -max_total_time="$seconds" -timeout=20 \
     -rss_limit_mb=2048 -artifact_prefix="$corpus/" -print_final_stats=1 >"$log" 2>&1; then
  rmdir "$corpus" 2>/dev/null || true
  check_tmpdir || exit 1
  # A target that ended before fuzzing (exit() in its initialisation) also exits 0: only the
  # closing statistics prove inputs ran.
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | cut -d' ' -f2 | tail -n 1)
  if [ "${runs:-0}" -gt 0 ]; then
    echo "== fuzz $name: $runs runs, no fault"
    exit 0
  fi
  echo "== fuzz $name FAILED: it ran no input"
  tail -n 60 "$log"
  exit 1
fi
echo "== fuzz $name FAILED"
check_tmpdir
tail -n 60 "$log"
for f in "$corpus"/crash-* "$corpus"/leak-* "$corpus"/timeout-* "$corpus"/oom-*; do
  [ -e "$f" ] || continue
  echo "== input kept as $f:"
  head -c 4096 "$f" | od -A x -t x1z
done
exit 1
