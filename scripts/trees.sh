# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: how the sanitizer build trees are
# configured (so that both scripts build into the same trees) and how their tests are run.
#   build-asan: ASan+UBSan, clang 14, coverage-instrumented; the threaded suites and the fuzz
#               targets (one tree for both saves CI a whole build of the libraries).
#   build-tsan: TSan, clang 14; the threaded suites.
# -O1 and line tables only: the sanitizers need no more, and the trees build much faster.

configure_tree() {
  local kind=$1 flags="-O1 -g1" opt
  case "$kind" in
    asan) opt=-DTAVRIX_FUZZ=ON ;;  # implies ASan+UBSan; assertions stay on for the fuzzers
    tsan) opt=-DTAVRIX_TSAN=ON; flags="$flags -DNDEBUG" ;;
    *) echo "unknown build tree $kind" >&2; return 2 ;;
  esac
  cmake -S . -B "build-$kind" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
    -DTAVRIX_TEST_HOOKS=ON -DTAVRIX_BUILD_BENCH=OFF -DTAVRIX_WERROR=ON $opt >/dev/null
}

# test_tree DIR LABELS JOBS: the tests of a tree whose labels match, each in its own process
# within its time-out (a test's TIMEOUT property, else 600 s). A time-out fails the run like
# any failure and is never tried again: a hang is a fault (a deadlock the sanitizers' slowness
# brings out), not bad luck. A test that is merely slow under the sanitizers gets a longer
# TIMEOUT of its own.
test_tree() {
  ctest --test-dir "$1" -L "$2" --no-tests=error --output-on-failure --timeout 600 -j"$3"
}
