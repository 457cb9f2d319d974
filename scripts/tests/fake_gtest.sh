#!/usr/bin/env bash
# A stand-in for a test program of the leak-checking tree: prints what a gtest program and the
# leak checker print in one of the ways a run ends. The first run ends as MODE says; every
# later run passes cleanly. Counts its runs in STATE.
#   fake_gtest.sh MODE STATE
set -u
mode=$1 state=$2
runs=$(( $(cat "$state" 2>/dev/null || echo 0) + 1 ))
echo "$runs" >"$state"

summary() {  # ran passed [failed]
  echo "[==========] $1 tests from 1 test suite ran. (5 ms total)"
  echo "[  PASSED  ] $2 tests."
  if [ $# -gt 2 ]; then
    echo "[  FAILED  ] $3 tests, listed below:"
    echo "[  FAILED  ] Fake.Second"
  fi
}
tracer() {
  echo "Tracer caught signal 11: addr=0x7f0000000000 pc=0x4a5b6c sp=0x7f0000001000" >&2
  echo "==4242==LeakSanitizer has encountered a fatal error." >&2
}

echo "[==========] Running 2 tests from 1 test suite."
echo "[ RUN      ] Fake.First"
echo "[       OK ] Fake.First (1 ms)"
if [ "$runs" -gt 1 ]; then
  echo "[ RUN      ] Fake.Second"
  echo "[       OK ] Fake.Second (1 ms)"
  summary 2 2
  exit 0
fi
case $mode in
  tracer-after-pass)   # the runtime's own fault after every test passed: the one case rerun
    echo "[ RUN      ] Fake.Second"; echo "[       OK ] Fake.Second (1 ms)"
    summary 2 2; tracer; exit 1 ;;
  tracer-late)         # the same, the tracer's lines written by a child after the program ended
    echo "[ RUN      ] Fake.Second"; echo "[       OK ] Fake.Second (1 ms)"
    summary 2 2
    # The child writes once the program has ended: it waits for the end of a pipe only the
    # program holds open.
    rm -f "$state.fifo" && mkfifo "$state.fifo"
    # Lines of the tracer's stacks first: they take the copier a while.
    ( cat "$state.fifo" >/dev/null; rm -f "$state.fifo"; seq -f '    #%g 0x4a5b6c in stack frame' 20000 >&2; tracer ) &
    exec 5>"$state.fifo"
    exit 1 ;;
  exit-mid-test)       # product code calling exit() inside a test: no summary at all
    echo "[ RUN      ] Fake.Second"; tracer; exit 3 ;;
  failed)              # a failed test
    echo "[ RUN      ] Fake.Second"; echo "[  FAILED  ] Fake.Second (1 ms)"
    summary 2 1 1; tracer; exit 1 ;;
  short-summary)       # a summary that does not cover every test it ran
    echo "[ RUN      ] Fake.Second"
    echo "[==========] 2 tests from 1 test suite ran. (5 ms total)"
    echo "[  PASSED  ] 1 test."
    tracer; exit 1 ;;
  leak)                # a leak report beside the tracer's lines
    echo "[ RUN      ] Fake.Second"; echo "[       OK ] Fake.Second (1 ms)"
    summary 2 2
    echo "==4242==ERROR: LeakSanitizer: detected memory leaks" >&2
    tracer; exit 1 ;;
  *) echo "fake_gtest.sh: unknown mode $mode" >&2; exit 2 ;;
esac
