#!/usr/bin/env bash
# The demo: the service answers a call on the simulated exchange: its lines listen, a call from
# tavrix-phone is answered, greeted, steered by the DTMF menu, hung up and logged.
# Then one more call the same way, with Debian's libcapi20.so.3 as the service's CAPI library:
# its rcapi module reaches the exchange over TCP as it would reach a network ISDN box.
#
#   scripts/demo.sh           the demo; everything it started ends with it
#   scripts/demo.sh --keep    then leaves the exchange and the service running for trying, and
#                             writes BUILD/demo.env for another shell to source
#   scripts/demo.sh --stop    ends what --keep left running
set -euo pipefail
cd "$(dirname "$0")/.."
step() { echo "== $(date +%T) $*"; }
. scripts/demo_keep.sh
KEEP=0
case "${1:-}" in
  "") ;;
  --keep) KEEP=1 ;;
  --stop)
    demo_stop "$(realpath -m "${TAVRIX_BUILD_DIR:-build}")/demo.env"
    exit 0 ;;
  *) echo "usage: scripts/demo.sh [--keep | --stop]" >&2; exit 2 ;;
esac
step "installing the Debian packages the build needs (scripts/setup.sh)"
scripts/setup.sh >/dev/null
BUILD=$(realpath -m "${TAVRIX_BUILD_DIR:-build}")
# A clone in another folder reuses the objects of an earlier build on this machine.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
step "configuring the build in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DTAVRIX_TEST_HOOKS=ON >/dev/null
# Only what the demo runs: the test programs are the test command's business.
DEMO_TARGETS=(tavrix-service tavrix-reg tavrix-exchange tavrix-phone capisim zelo32 tavrix-tts tavrix-asr)
step "building ${DEMO_TARGETS[*]} (the first build takes a few minutes)"
cmake --build "$BUILD" -j"$(nproc)" --target "${DEMO_TARGETS[@]}" |
  awk '/Linking|FAILED|error/ { print; fflush() }'  # one line per program or library done
step "built"
# A demo left running by --keep holds the sockets' names and the lines' shared block.
demo_stop "$BUILD/demo.env" >/dev/null

WORK=$(mktemp -d)
PIDS=()
KEPT=0
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  [ "$KEPT" = 1 ] && return
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
export TAVRIX_REGISTRY="$WORK/registry.db" TAVRIX_USER_REGISTRY="$WORK/user.db" TAVRIX_SECRETS="$WORK/secrets.db"
export TAVRIX_DATA="$WORK/data" TAVRIX_LOG="$WORK/log" TAVRIX_RUN="$WORK/run"
export TAVRIX_SHM_PREFIX="demo$$_" TAVRIX_CAPI_LIB="$BUILD/lib/libcapisim.so"
mkdir -p "$TAVRIX_LOG" "$TAVRIX_RUN"
REG="$BUILD/bin/tavrix-reg"
PHONE="$BUILD/bin/tavrix-phone"

step "the simulated exchange: two basic-rate controllers of two B channels, remote CAPI on a free port"
EX="$WORK/exchange"
mkdir -p "$EX"
echo '{"controllers":[{"preset":"bri"},{"preset":"bri"}]}' > "$EX/config.json"
# Kept running, it leaves this terminal's session so that closing the terminal does not end it.
DETACH=()
[ "$KEEP" = 1 ] && DETACH=(setsid)
"${DETACH[@]}" "$BUILD/bin/tavrix-exchange" --config "$EX/config.json" --capi "$EX/capi.sock" \
  --control "$EX/control.sock" --rcapi 0 > "$EX/exchange.out" 2>&1 < /dev/null &
EXCHANGE_PID=$!
PIDS+=("$EXCHANGE_PID")
export TAVRIX_EXCHANGE="$EX/capi.sock" TAVRIX_EXCHANGE_CONTROL="$EX/control.sock"
for _ in $(seq 100); do [ -S "$EX/control.sock" ] && break; sleep 0.1; done

step "the registry store: the CAPI library, number 100 bound to the demo project"
"$REG" set 'HKLM\Software\Morvane\ZELO32\MISC' CAPILIB libcapisim.so
"$REG" set 'HKLM\Software\Morvane\Tavrix\Libraries' zelo32.dll "$BUILD/lib/libzelo32.so"
S='HKLM\SOFTWARE\Morvane\TavrixServer'
"$REG" set "$S\\countdown" '' 2
"$REG" set "$S\\controllers" '' 2
"$REG" set "$S\\msns" '' 1
"$REG" set "$S\\msn1\\msn" '' 100
"$REG" set "$S\\msn1\\project" '' 'demo\demo.trx'
"$REG" set "$S\\msn1\\stdprotocol" '' 1
"$REG" set "$S\\msn1\\protocol" '' 1
"$REG" list "$S\\msn1"

step "the data directory: common folders, language file, the demo project and its announcements"
mkdir -p "$TAVRIX_DATA"/{comdb,commisc,comwave,comsff,comglobs} "$TAVRIX_DATA/demo/wave"
cp service/lang/TavrixService.lng "$TAVRIX_DATA/"
cp tests/data/demo/demo.trx "$TAVRIX_DATA/demo/"
speak() {  # text file: an 8 kHz A-law announcement
  local raw="$WORK/speak.wav"
  if command -v espeak-ng >/dev/null && espeak-ng -v de -w "$raw" "$1" 2>/dev/null; then
    sox -D "$raw" -r 8000 -c 1 -e a-law "$2"
  else
    sox -D -n -r 8000 -c 1 -e a-law "$2" synth 1.5 sine "$3" vol 0.5
  fi
}
speak "Willkommen beim Tavrix Demo." "$TAVRIX_DATA/demo/wave/begruessung.wav" 440
speak "Druecken Sie die Eins oder die Zwei." "$TAVRIX_DATA/demo/wave/menue.wav" 520
speak "Sie haben die Eins gewaehlt." "$TAVRIX_DATA/demo/wave/ansage1.wav" 660
speak "Sie haben die Zwei gewaehlt." "$TAVRIX_DATA/demo/wave/ansage2.wav" 880
ls "$TAVRIX_DATA/demo" "$TAVRIX_DATA/demo/wave"

step "tavrix-service in the foreground"
"$BUILD/bin/tavrix-service" &
SERVICE_PID=$!
PIDS+=("$SERVICE_PID")
listening() { "$PHONE" json '{"cmd":"log","only":"LISTEN_REQ"}' | grep -o '"CIPMask":[1-9][0-9]*' | wc -l; }
for _ in $(seq 200); do [ "$(listening)" -ge 4 ] && break; sleep 0.1; done
echo "CAPI applications registered by the service:"
"$PHONE" json '{"cmd":"apps"}'
echo "lines listening (LISTEN_REQ with a CIP mask): $(listening)"

step "tavrix-phone calls 100, listens to the greeting and the menu, presses 1 and leaves a message"
"$PHONE" json '{"cmd":"set","pacing":"realtime"}' >/dev/null
OFFER=$("$PHONE" dial 1 100 0301234)
echo "offered: $OFFER"
CALL=$(echo "$OFFER" | sed -n 's/.*"call":\([0-9]*\).*/\1/p')
menu_listens() { "$PHONE" json '{"cmd":"log","only":"FACILITY_REQ"}' | grep -q '"FacilitySelector":1'; }
if "$PHONE" wait b3_active "$CALL" 5000 | grep -q '"ok":true'; then
  echo "the service answered the call; the greeting plays"
  for _ in $(seq 300); do menu_listens && break; sleep 0.1; done
  echo "the menu listens for keys; the caller presses 1"
  "$PHONE" keys "$CALL" 1 >/dev/null
  # The branch's announcement is over when the line stops sending; then the recording runs.
  sent() { "$PHONE" record "$CALL" "$WORK/heard.wav" | grep -o '"bytes":[0-9]*'; }
  for _ in $(seq 60); do a=$(sent); sleep 0.5; [ "$a" = "$(sent)" ] && break; done
  # What the service itself shows for the menu and the branch taken: its status lines, which
  # the call's extended log holds as they come.
  echo "the service's status lines of the menu and the branch taken:"
  sed 's/\r$//' "$TAVRIX_DATA"/demo/misc/temp*.tmp | iconv -f cp1252 -t utf-8 | grep -E 'Menue|Ansage [12]' | sed 's/^ */  /' || true
  echo "the caller leaves a message and presses #"
  speak "Bitte rufen Sie mich zurueck." "$WORK/message.wav" 1000
  "$PHONE" play "$CALL" "$WORK/message.wav" >/dev/null
  "$PHONE" wait play_done "$CALL" 20000 >/dev/null
  "$PHONE" keys "$CALL" '#' >/dev/null
  # What the caller heard, taken until the service hangs up.
  while "$PHONE" record "$CALL" "$WORK/heard.wav" >/dev/null; do
    "$PHONE" wait disconnected "$CALL" 250 | grep -q '"ok":true' && break
  done
  echo "the service hung up: $("$PHONE" json '{"cmd":"log","only":"DISCONNECT_REQ"}' | grep -c DISCONNECT_REQ) DISCONNECT_REQ from the service"
  [ -f "$WORK/heard.wav" ] && echo "the caller heard: $(soxi -D "$WORK/heard.wav") s of announcements (greeting, menu, announcement 1)"
  MSG="$TAVRIX_DATA/demo/wave/nachricht.wav"
  [ -f "$MSG" ] && echo "the recorded message: demo/wave/nachricht.wav, $(soxi -D "$MSG") s, $(soxi -e "$MSG")"
else
  echo "the call was not answered (the running log below says why)"
  "$PHONE" hangup "$CALL" >/dev/null || true
fi

step "stopping the service (SIGTERM)"
kill -TERM "$SERVICE_PID"
wait "$SERVICE_PID" && echo "tavrix-service exited with 0"
echo "CAPI applications left: $("$PHONE" json '{"cmd":"apps"}')"
step "the service's running log"
if [ -s "$TAVRIX_LOG/TavrixService.log" ]; then
  sed 's/\r$//' "$TAVRIX_LOG/TavrixService.log"
else
  echo "(empty: the running log holds only what went wrong, and nothing did)"
fi
if ls "$TAVRIX_DATA"/commisc/SP*.LOG >/dev/null 2>&1; then
  step "the call log (caller;called;project;date;time;duration;result)"
  cat "$TAVRIX_DATA"/commisc/SP*.LOG
fi

step "once more over remote CAPI: Debian's libcapi20.so.3 and its rcapi module"
RCAPI_PORT=$("$PHONE" json '{"cmd":"rcapi"}' | sed -n 's/.*"port":\([0-9]*\).*/\1/p')
OWN_HOME=$HOME
export HOME="$WORK/rcapi-home"
mkdir -p "$HOME"
printf 'REMOTE rcapi 127.0.0.1 %s\nTRACELEVEL 0\n' "$RCAPI_PORT" > "$HOME/.capi20rc"
echo "$HOME/.capi20rc:"
cat "$HOME/.capi20rc"
unset TAVRIX_CAPI_LIB
"$REG" set 'HKLM\Software\Morvane\ZELO32\MISC' CAPILIB libcapi20.so.3
MARK=$("$PHONE" json '{"cmd":"log","only":"LISTEN_REQ"}' | grep -o '"last":[0-9]*' | grep -o '[0-9]*')
"$BUILD/bin/tavrix-service" &
SERVICE_PID=$!
PIDS+=("$SERVICE_PID")
remote_apps() { "$PHONE" json '{"cmd":"apps"}' | grep -o '"transport":"rcapi"' | wc -l; }
for _ in $(seq 200); do [ "$(remote_apps)" -ge 4 ] && break; sleep 0.1; done
echo "CAPI applications over remote CAPI: $(remote_apps)"
# The lines listen once the service's countdown has run and the projects are loaded.
listening_again() {
  "$PHONE" json "{\"cmd\":\"log\",\"only\":\"LISTEN_REQ\",\"since\":$MARK}" | grep -o '"CIPMask":[1-9][0-9]*' | wc -l
}
for _ in $(seq 200); do [ "$(listening_again)" -ge 4 ] && break; sleep 0.1; done
echo "lines listening over remote CAPI: $(listening_again)"
OFFER=$("$PHONE" dial 1 100 0301234)
CALL=$(echo "$OFFER" | sed -n 's/.*"call":\([0-9]*\).*/\1/p')
if "$PHONE" wait b3_active "$CALL" 5000 | grep -q '"ok":true'; then
  echo "the service answered call $CALL through libcapi20.so.3"
else
  echo "call $CALL was not answered over remote CAPI"
fi
"$PHONE" hangup "$CALL" >/dev/null || true
kill -TERM "$SERVICE_PID"
wait "$SERVICE_PID" && echo "tavrix-service exited with 0"
VIOLATIONS=$("$PHONE" json '{"cmd":"events","type":"violation"}' | grep -o '"type":"violation"' | wc -l || true)
echo "protocol violations the exchange logged: $VIOLATIONS"

if [ "$KEEP" = 1 ]; then
  step "left running for trying: the exchange and the service over libcapisim.so, as in the first call"
  export HOME=$OWN_HOME TAVRIX_CAPI_LIB="$BUILD/lib/libcapisim.so"
  "$REG" set 'HKLM\Software\Morvane\ZELO32\MISC' CAPILIB libcapisim.so
  MARK=$("$PHONE" json '{"cmd":"log","only":"LISTEN_REQ"}' | grep -o '"last":[0-9]*' | grep -o '[0-9]*')
  setsid "$BUILD/bin/tavrix-service" > "$WORK/service.out" 2>&1 < /dev/null &
  SERVICE_PID=$!
  for _ in $(seq 200); do [ "$(listening_again)" -ge 4 ] && break; sleep 0.1; done
  echo "lines listening: $(listening_again)"
  demo_keep_env "$BUILD/demo.env" "$BUILD/bin" "$WORK" "$SERVICE_PID" "$EXCHANGE_PID"
  KEPT=1
  PIDS=()
  echo "The programs are in $BUILD/bin. In another shell, from $PWD:"
  echo "    . ${BUILD#"$PWD"/}/demo.env"
  echo "    tavrix-phone call 1 100 0301234 quiet 1500 keys 1 @silence keys '#' @silence record heard.wav"
  echo "(README.md, \"Trying it\"); scripts/demo.sh --stop ends them."
fi
