#!/usr/bin/env bash
# The demo: shows the furthest step of the system that runs today.
# Today: the simulated exchange offers a call that a raw CAPI client answers, the registry
# tool shows the library options store, and a small application on libzelo32.so answers a
# call placed by tavrix-phone, plays a greeting and records the caller's answer.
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
if [ -x "$BUILD/bin/zelo32-voice-demo" ] && [ -x "$BUILD/bin/tavrix-exchange" ] && [ -x "$BUILD/bin/tavrix-phone" ]; then
  echo "== libzelo32.so: a call from tavrix-phone answered, a greeting played, the answer recorded =="
  EX="$WORK/exchange"
  mkdir -p "$EX"
  "$BUILD/bin/tavrix-exchange" --capi "$EX/capi.sock" --control "$EX/control.sock" &
  EXCHANGE_PID=$!
  export TAVRIX_EXCHANGE="$EX/capi.sock" TAVRIX_EXCHANGE_CONTROL="$EX/control.sock"
  export TAVRIX_CAPI_LIB="$PWD/$BUILD/lib/libcapisim.so" TAVRIX_SHM_PREFIX="demo$$_"
  PHONE="$BUILD/bin/tavrix-phone"
  for _ in $(seq 50); do [ -S "$EX/control.sock" ] && break; sleep 0.1; done
  sox -D -n -r 8000 -c 1 -b 16 "$WORK/greeting.wav" synth 1 sine 440 vol 0.5
  sox -D -n -r 8000 -c 1 -b 16 "$WORK/caller.wav" synth 1.5 sine 600 vol 0.5 pad 0 2.5
  "$BUILD/bin/zelo32-voice-demo" "$WORK/greeting.wav" "$WORK/answer.wav" &
  APP_PID=$!
  for _ in $(seq 50); do "$PHONE" json '{"cmd":"apps"}' | grep -q '"appl"' && break; sleep 0.1; done
  CALL=$("$PHONE" dial 1 100 0301234 | sed -n 's/.*"call":\([0-9]*\).*/\1/p')
  echo "tavrix-phone: dialled, call $CALL"
  "$PHONE" wait b3_active "$CALL" >/dev/null
  sleep 1.5
  echo "tavrix-phone: speaks its answer"
  "$PHONE" play "$CALL" "$WORK/caller.wav" >/dev/null
  wait "$APP_PID" || true
  if [ -f "$WORK/answer.wav" ]; then
    echo "the recorded answer:"
    soxi "$WORK/answer.wav" | grep -E 'Channels|Sample Rate|Duration|Sample Encoding'
  fi
  kill "$EXCHANGE_PID" 2>/dev/null || true
  wait "$EXCHANGE_PID" 2>/dev/null || true
fi
