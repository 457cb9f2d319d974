#!/usr/bin/env bash
# Pictures of the desktop programs' windows for people to look at (not a test).
# Runs every desktop program that is built (and the kit's gallery) under Xvfb with
# --screenshots DIR; each writes DIR/<program>-<window>.png.
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, screenshots)
#   scripts/screenshots.sh suite [BUILD_DIR] [OUT_DIR]
# "suite" runs the end-to-end scenario of the four programs (suite_e2e_test) instead and
# keeps a picture after each step: DIR/suite-<step>.png.
set -euo pipefail
suite=0
if [ "${1:-}" = suite ]; then
  suite=1
  shift
fi
build=${1:-build}
out=${2:-screenshots}
programs=(tavrix-gui-gallery tavrix-designer tavrix-designer-canvas-shots tavrix-designer-dialog-shots tavrix-designer-browser-shots tavrix-designer-db-shots tavrix-designer-export-shots tavrix-admin tavrix-tools pagora)

command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run missing (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
# Fresh settings stores and data folder: the pictures show the programs as a new user sees them.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TAVRIX_REGISTRY="$scratch/machine.db" TAVRIX_USER_REGISTRY="$scratch/user.db" \
       TAVRIX_SECRETS="$scratch/secrets.db" TAVRIX_DATA="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" \
       TAVRIX_LOG="$scratch/log"
mkdir -p "$TAVRIX_DATA" "$XDG_RUNTIME_DIR" "$TAVRIX_LOG"
chmod 0700 "$XDG_RUNTIME_DIR"

if [ "$suite" = 1 ]; then
  exe="$build/bin/suite_e2e_test"
  [ -x "$exe" ] || { echo "screenshots: $exe not built" >&2; exit 1; }
  TAVRIX_SUITE_SHOTS="$out" xvfb-run -a -s "-screen 0 1280x1024x24" "$exe"
  ls -1 "$out"/suite-*.png
  exit 0
fi

status=0
ran=0
for p in "${programs[@]}"; do
  exe="$build/bin/$p"
  [ -x "$exe" ] || continue
  ran=$((ran + 1))
  echo "screenshots: $p"
  if ! xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" --screenshots "$out"; then
    echo "screenshots: $p failed" >&2
    status=1
  fi
done
[ "$ran" -gt 0 ] || { echo "screenshots: nothing built in $build/bin" >&2; exit 1; }
ls -1 "$out"/*.png
exit $status
