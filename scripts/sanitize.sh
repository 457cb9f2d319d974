#!/usr/bin/env bash
# The threaded suites under AddressSanitizer+UBSan and under ThreadSanitizer (clang 14), each
# kind in its own build directory (scripts/trees.sh); only these suites and what they link are
# built (the ASan tree also holds the fuzz targets, built by scripts/fuzz.sh). The suites run
# through ctest (time-out per test, one process per test). CI runs it after the test command.
#   scripts/sanitize.sh [asan|tsan]...   (default: both)
# TAVRIX_SANITIZE_JOBS sets the parallel build and test jobs (default: all cores);
# TAVRIX_SANITIZE_SUITES (see below) narrows the run to some suites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Every test program that runs threads or processes of its own or of the library. A new
# threaded suite is added here. The rcapi reruns (ctest label "rcapi") stay in the plain run:
# under the sanitizers' slowness their profile and manufacturer exchanges over TCP miss the
# library's waits, and TSan sees the library's release racing the rcapi module's socket.
SUITES=(
  platform_tests                     # semaphore, event, two writer processes
  desktopdb_tests                    # a reading and a writing process on one table and its indexes
  capi_trace_test                    # trace writers
  runtime_engine_loop_tests runtime_qt_tests runtime_script_tests
  runtime_oisdn32_tests runtime_oisdn32_qt_tests runtime_oisdn32_e2e_tests  # line objects
  zelo32_unit_test zelo32_e2e_test
  handc20_unit_test handc20_e2e_test
  handwave_unit_test handwave_e2e_test
  handdtmf_unit_test handdtmf_e2e_test handdtmf_wavetools_test  # switch-off timer, receive threads
  handsff_e2e_test                   # fax pumps on the receive threads
  supplementary_e2e_test supplementary_sms_test  # waits across receive threads, interconnect notes
  paging_e2e_test                    # paging answers on the receive threads, resends on the timer
  handeft_e2e_test                   # file transfer: client waits, server answers on receive threads
  sim_e2e_tests
  speech_e2e_test soundcard_unit_test engines_test  # recogniser threads, sound-card input thread
  service_config_tests service_engine_tests service_engine_e2e_tests service_program_tests
  service_line_tests service_line_e2e_tests service_line_soak_tests  # thirty lines under a stream of calls
  service_line_end_e2e_tests         # every way a call ends, then the next call on the line
  service_voice_e2e_tests service_elements_flow_e2e_tests  # elements over the exchange
  service_elements_flow_tests        # a folder list read on the assignment's worker
  service_status_lines_e2e_tests     # a call per status line over the exchange
  designer_speech_e2e_test           # a designer-made speech element speaking over the exchange
  service_element_kit_tests service_elements_call_tests service_elements_call_e2e_tests  # workers, programs
  service_shared_tests service_shared_e2e_tests  # ping and SQL locks, hand-over to the engine
  service_tcp_server_tests service_home_bus_tests service_home_bus_e2e_tests  # connection threads, the bus thread
  service_rpc_tests                  # gRPC handlers, callback stream, engine hand-over
  service_elements_speech_tests service_elements_speech_e2e_tests  # speech worker, recognition over the exchange
  service_elements_mail_tests        # mail workers, time-outs, late completions
  service_elements_net_tests         # HTTP and FTP workers, aborts, late completions
  service_elements_file_tests service_elements_file_e2e_tests  # file workers, stale completions
  service_elements_event_e2e_tests service_elements_readout_e2e_tests  # cross-line work and read-out over the exchange
  service_faximage_tests service_faxprint_tests service_elements_misc_tests service_elements_misc_e2e_tests  # decoder bounds, print and wait workers
  service_elements_transfer_e2e_tests  # transfer, park and conference over the exchange
  service_elements_sql_tests service_elements_sql_e2e_tests  # the lines' SQL threads, real servers
  service_elements_dll_tests service_elements_database_tests service_elements_database_e2e_tests  # DLL workers, record locks
  service_elements_bus_tests service_elements_bus_e2e_tests  # the bus thread, pop-ups to connection threads
  service_elements_fax_tests service_elements_fax_e2e_tests  # fax and paging calls over the exchange
  designer_undo_tests                # who owns what undo and the clipboard hold: no leak, no freed element
  designer_mdi_tests                 # windows, group windows and the models they show: no freed element
  admin_tests tools_tests            # the administration and tools programs' windows, in process
  pagora_tests                       # the fax viewer: forwarding by mail and HTTP (libcurl, TLS) to servers on loopback
  # Our programs as processes of their own, judged at their end (scripts/run_test.sh catches
  # a report of any process a test started): the service on the exchange (special files, kill -9,
  # stuck workers), the administration and tools programs beside it, the four programs as one
  # system, the settings tool, --help. (designer_shell_tests and gui_tests, whose few second
  # starts are judged in the plain run, would cost CI half an hour under ASan.)
  service_program_e2e_tests admin_exchange_tests suite_e2e_test gui_settings_tests program_help_test
)
# The suites whose own threads meet also run under ThreadSanitizer: platform, trace writers,
# engine loop, line objects, the library (calls, voice, DTMF), the exchange, the service's
# engine, lines, remote interface, TCP server and bus binding, and the recognisers (lines that
# open a decoder while others decode: pocketsphinx's process-wide state). The element suites'
# threads meet only through the engine, which these cover, so they run under ASan+UBSan alone.
TSAN_SUITES=(
  platform_tests capi_trace_test engines_test
  runtime_engine_loop_tests runtime_oisdn32_tests runtime_oisdn32_e2e_tests
  zelo32_unit_test zelo32_e2e_test handc20_unit_test handc20_e2e_test
  handwave_unit_test handwave_e2e_test handdtmf_unit_test handdtmf_e2e_test handdtmf_wavetools_test
  sim_e2e_tests
  service_config_tests service_engine_tests service_engine_e2e_tests service_program_tests
  service_shared_tests service_shared_e2e_tests
  service_line_tests service_line_e2e_tests service_line_soak_tests service_line_end_e2e_tests
  service_rpc_tests service_tcp_server_tests service_home_bus_tests service_home_bus_e2e_tests
  service_program_e2e_tests          # the service's own threads at a stop with workers stuck
  admin_tests                        # the administration program's RPC thread handing replies to its window
)

# Element suites that have not had a clean run under both sanitizers yet (some load Qt SQL,
# Qt printing or database client libraries, which TSan cannot see into). They join SUITES once
# `TAVRIX_SANITIZE_SUITES="..." scripts/sanitize.sh` passes for them, with any suppression
# they need in scripts/tsan.supp (TAVRIX_SANITIZE_SUITES=pending runs them all).
PENDING_SUITES=(
)

# TAVRIX_SANITIZE_SUITES="a b" runs only those (for working on one suite); "pending" runs the
# pending ones.
if [ "${TAVRIX_SANITIZE_SUITES:-}" = pending ]; then
  SUITES=("${PENDING_SUITES[@]}")
elif [ -n "${TAVRIX_SANITIZE_SUITES:-}" ]; then
  read -r -a SUITES <<<"$TAVRIX_SANITIZE_SUITES"
fi

# Leak checking at every test program's exit (TAVRIX_DETECT_LEAKS=0 turns it off).
DETECT_LEAKS=${TAVRIX_DETECT_LEAKS:-1}

JOBS=${TAVRIX_SANITIZE_JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
source scripts/trees.sh

run_kind() {
  local kind=$1 dir=build-$1 labels
  rm -f "$dir/failed-output.txt"
  configure_tree "$kind"
  local suites=() s
  for s in "${SUITES[@]}"; do
    # Debian's Qt is not built with TSan: its uninstrumented reference counts show as races.
    if [ "$kind" = tsan ] && [[ $s == *qt* ]]; then continue; fi
    if [ "$kind" = tsan ] && [ -z "${TAVRIX_SANITIZE_SUITES:-}" ] && [[ " ${TSAN_SUITES[*]} " != *" $s "* ]]; then
      continue
    fi
    suites+=("$s")
  done
  cmake --build "$dir" -j"$JOBS" --target "${suites[@]}"
  labels="^($(IFS='|'; echo "${suites[*]}"))\$"
  # In the ASan tree each program runs through scripts/lsan_retry.sh, which runs it once more
  # only when the leak checker's own tracer crashed at exit after the tests passed.
  # A test that hangs fails the run (scripts/trees.sh, test_tree). The test watchdog leaves a
  # hung test's stacks in $dir/hangs, printed after the run.
  rm -rf "$dir/hangs" && mkdir -p "$dir/hangs"
  echo "== $kind: ${#suites[@]} suites"
  local rc=0
  TAVRIX_TEST_HANG_DIR=$PWD/$dir/hangs \
  ASAN_OPTIONS=detect_leaks=$DETECT_LEAKS:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp \
    test_tree "$dir" "$labels" "$JOBS" || rc=$?
  for f in "$dir"/hangs/*.txt; do
    [ -e "$f" ] || continue
    echo "== $kind: a test hung; its stacks: $f"
    cat "$f"
  done
  [ $rc -eq 0 ] || keep_failures "$kind" "$dir"
  return $rc
}

# A failed test's output scrolls away under the next kind's run, and CI shows only the end of
# the log: keep the failed tests' names and the end of their output for the closing summary.
keep_failures() {
  local kind=$1 dir=$2 failed=$2/Testing/Temporary/LastTestsFailed.log name
  local out=$dir/failed-output.txt
  : >"$out"
  [ -s "$failed" ] || { echo "(no failed test recorded: the configure or build failed)" >"$out"; return; }
  while IFS= read -r name; do
    name=${name#*:}
    echo "---- $kind: $name" >>"$out"
    awk -v t="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " && substr($0, index($0, "Testing: ") + 9) == t { on = 1 }
      on { print }
      on && index($0, "\"" t "\" end time:") == 1 { on = 0 }
    ' "$dir/Testing/Temporary/LastTest.log" | tail -n 150 >>"$out"
  done <"$failed"
}

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)
status=0
failed_kinds=()
for k in "${kinds[@]}"; do
  # A subshell outside any condition keeps `set -e` working inside run_kind: a failed
  # configure or build ends that kind at once.
  set +e
  (set -e; run_kind "$k")
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then echo "== $k: FAILED" >&2; status=1; failed_kinds+=("$k"); fi
done
for k in "${failed_kinds[@]}"; do
  echo "== $k: FAILED; the failed tests and the end of their output:"
  cat "build-$k/failed-output.txt" 2>/dev/null || echo "(the configure or build failed)"
done
exit $status
