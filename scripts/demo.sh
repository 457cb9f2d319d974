#!/usr/bin/env bash
# The demo: shows the furthest step of the system that runs today.
# Today: the simulated exchange offers a call that a raw CAPI client answers, and the
# registry tool shows the library options store.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${TAVRIX_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DTAVRIX_TEST_HOOKS=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export TAVRIX_REGISTRY="$WORK/registry.db" TAVRIX_USER_REGISTRY="$WORK/user.db" TAVRIX_SECRETS="$WORK/secrets.db"

if [ -x "$BUILD/bin/tavrix-reg" ]; then
  echo "== registry store: library options =="
  "$BUILD/bin/tavrix-reg" set 'HKEY_LOCAL_MACHINE\Software\Morvane\ZELO32\MISC' CAPILIB libcapisim.so
  "$BUILD/bin/tavrix-reg" list 'HKEY_LOCAL_MACHINE\Software\Morvane\ZELO32'
fi
if [ -x "$BUILD/bin/tavrix-sim-demo" ]; then
  echo "== simulated exchange: a call answered over CAPI 2.0 =="
  "$BUILD/bin/tavrix-sim-demo" "$BUILD"
fi
