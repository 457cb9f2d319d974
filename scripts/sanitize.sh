#!/usr/bin/env bash
# The threaded suites under AddressSanitizer+UBSan and under ThreadSanitizer, each in its own
# build directory. CI runs it after the test command; usable by hand the same way.
#   scripts/sanitize.sh [asan|tsan]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

TARGETS=(zelo32 capisim tavrix-exchange zelo32_driver
         zelo32_unit_test zelo32_e2e_test handc20_unit_test handc20_e2e_test
         handwave_unit_test handwave_e2e_test runtime_engine_loop_tests
         fake_zelo32 tavrix-service service_engine_tests service_engine_e2e_tests
         service_line_tests service_line_e2e_tests)
TESTS=(zelo32_unit_test zelo32_e2e_test handc20_unit_test handc20_e2e_test
       handwave_unit_test handwave_e2e_test runtime_engine_loop_tests
       service_engine_tests service_engine_e2e_tests service_line_tests service_line_e2e_tests)

run_kind() {
  local kind=$1 dir=build-$1 opt
  case "$kind" in
    asan) opt=-DTAVRIX_ASAN=ON ;;
    tsan) opt=-DTAVRIX_TSAN=ON ;;
    *) echo "sanitize: unknown kind $kind" >&2; return 2 ;;
  esac
  cmake -S . -B "$dir" -G Ninja -DTAVRIX_TEST_HOOKS=ON -DTAVRIX_BUILD_BENCH=OFF "$opt" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target "${TARGETS[@]}"
  local failed=0
  for t in "${TESTS[@]}"; do
    echo "== $kind: $t"
    # The library is unloaded while per-process tables of some units are still held by
    # design (they live as long as the process); leaks are not what this run looks for.
    if ! (cd "$dir" && TZ=Europe/Berlin ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "bin/$t"); then
      echo "== $kind: $t FAILED"; failed=1
    fi
  done
  return $failed
}

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)
status=0
for k in "${kinds[@]}"; do run_kind "$k" || status=1; done
exit $status
