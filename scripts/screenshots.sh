#!/usr/bin/env bash
# Pictures of the desktop programs' windows for people to look at (not a test).
# Runs every desktop program that is built (and the kit's gallery) under Xvfb with
# --screenshots DIR; each writes DIR/<program>-<window>.png.
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, screenshots)
set -euo pipefail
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
