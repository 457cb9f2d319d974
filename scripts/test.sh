#!/usr/bin/env bash
# The test command: install what is needed, configure, build, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${TAVRIX_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DTAVRIX_TEST_HOOKS=ON "$@"
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600
