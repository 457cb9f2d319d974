#!/usr/bin/env bash
# The test command: install what is needed, configure, build, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${TAVRIX_BUILD_DIR:-build}
# Paths relative to the source root in ccache's keys: a clone in another folder on the same
# machine reuses the objects of the last build.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$BUILD" -G Ninja -DTAVRIX_TEST_HOOKS=ON "$@"
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600
