#!/usr/bin/env bash
# The README's "Trying it" lines, taken from the README as they stand, pasted into a fresh shell
# (no variables but HOME and the system's PATH) in a clone's folder, against the demo's project
# left running as `scripts/demo.sh --keep` leaves it: the simulated exchange and tavrix-service
# set up as the demo does (number 100, the demo project, announcements made with sox), the
# service started by hand in the foreground, build/demo.env written by the demo's own function.
# Then the example that ends `tavrix-phone --help`, the same way. Each call must end with exit 0,
# the message recorded and what the caller heard in the shell's working folder; the running log
# must name the run mode the README and `tavrix-service --help` say a start by hand takes.
# Arguments: the build's bin folder, its lib folder, the source folder.
set -euo pipefail
BIN=$(realpath "$1") LIB=$(realpath "$2") SRC=$(realpath "$3")
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$WORK"/log/TavrixService.log "$WORK"/call.out "$WORK"/data/demo/misc/*; do [ -f "$f" ] && { echo "--- $f"; sed 's/\r$//' "$f"; }; done; exit 1; }

# The lines between "**Trying it.**" and the next paragraph that are indented as commands.
COMMANDS=$(awk '/^\*\*Trying it\.\*\*/ { on = 1; next } on && /^(\*\*|#)/ { exit } on && /^    [^ ]/ { sub(/^    /, ""); print }' \
  "$SRC/README.md")
echo "$COMMANDS" | grep -q '^tavrix-phone call ' || fail "no tavrix-phone call under \"Trying it\" in README.md"
# The example that ends the phone's help: its lines indented as commands after "Beispiel".
HELP_COMMANDS=$("$BIN/tavrix-phone" --help | awk '/^Beispiel/ { on = 1; next } on && /^  tavrix-phone / { sub(/^  /, ""); print }')
echo "$HELP_COMMANDS" | grep -q '^tavrix-phone call ' || fail "no example call at the end of tavrix-phone --help"
MODE='in service mode unless told otherwise (the running log says "Run as service")'
tr '\n' ' ' < "$SRC/README.md" | grep -qF "$MODE" || fail "README.md does not say which run mode a start by hand takes"
MODE_HELP='im Dienstmodus, sofern nichts anderes eingestellt ist (das Laufprotokoll meldet "Run as service")'
"$BIN/tavrix-service" --help | tr '\n' ' ' | grep -qF "$MODE_HELP" ||
  fail "tavrix-service --help does not say which run mode a start by hand takes"

export TAVRIX_REGISTRY="$WORK/registry.db" TAVRIX_USER_REGISTRY="$WORK/user.db" TAVRIX_SECRETS="$WORK/secrets.db"
export TAVRIX_DATA="$WORK/data" TAVRIX_LOG="$WORK/log" TAVRIX_RUN="$WORK/run"
export TAVRIX_SHM_PREFIX="readme$$_" TAVRIX_CAPI_LIB="$LIB/libcapisim.so"
mkdir -p "$TAVRIX_LOG" "$TAVRIX_RUN" "$WORK/exchange"
echo '{"controllers":[{"preset":"bri"},{"preset":"bri"}]}' > "$WORK/exchange/config.json"
cd "$WORK/exchange"  # a folder of its own: what the caller records must not land here
"$BIN/tavrix-exchange" --config "$WORK/exchange/config.json" --capi "$WORK/exchange/capi.sock" \
  --control "$WORK/exchange/control.sock" > "$WORK/exchange.out" 2>&1 &
PIDS+=($!)
export TAVRIX_EXCHANGE="$WORK/exchange/capi.sock" TAVRIX_EXCHANGE_CONTROL="$WORK/exchange/control.sock"
for _ in $(seq 300); do [ -S "$TAVRIX_EXCHANGE_CONTROL" ] && break; sleep 0.1; done

REG="$BIN/tavrix-reg"
"$REG" set 'HKLM\Software\Morvane\ZELO32\MISC' CAPILIB libcapisim.so
"$REG" set 'HKLM\Software\Morvane\Tavrix\Libraries' zelo32.dll "$LIB/libzelo32.so"
S='HKLM\SOFTWARE\Morvane\TavrixServer'
"$REG" set "$S\\countdown" '' 1
"$REG" set "$S\\controllers" '' 2
"$REG" set "$S\\msns" '' 1
"$REG" set "$S\\msn1\\msn" '' 100
"$REG" set "$S\\msn1\\project" '' 'demo\demo.trx'
"$REG" set "$S\\msn1\\protocol" '' 1
mkdir -p "$TAVRIX_DATA"/{comdb,commisc,comwave,comsff,comglobs} "$TAVRIX_DATA/demo/wave"
cp "$SRC/service/lang/TavrixService.lng" "$TAVRIX_DATA/"
cp "$SRC/tests/data/demo/demo.trx" "$TAVRIX_DATA/demo/"
for tone in begruessung:440 menue:520 ansage1:660 ansage2:880; do
  sox -D -n -r 8000 -c 1 -e a-law "$TAVRIX_DATA/demo/wave/${tone%%:*}.wav" synth 1.5 sine "${tone##*:}" vol 0.5
done

"$BIN/tavrix-service" > "$WORK/service.out" 2>&1 &
PIDS+=($!)
listening() { "$BIN/tavrix-phone" json '{"cmd":"log","only":"LISTEN_REQ"}' | grep -o '"CIPMask":[1-9][0-9]*' | wc -l; }
for _ in $(seq 300); do [ "$(listening)" -ge 4 ] && break; sleep 0.1; done
[ "$(listening)" -ge 4 ] || fail "the service's lines do not listen"

# The clone's folder as the demo leaves it: the build's programs and libraries, and demo.env.
CLONE="$WORK/clone"
mkdir -p "$CLONE/build"
ln -s "$BIN" "$CLONE/build/bin"
ln -s "$LIB" "$CLONE/build/lib"
. "$SRC/scripts/demo_keep.sh"
demo_keep_env "$CLONE/build/demo.env" "$CLONE/build/bin" "$WORK"
fresh_shell() {  # folder, commands
  (cd "$1" && env -i HOME="$WORK/home" PATH=/usr/bin:/bin bash -euo pipefail -c "$2")
}
mkdir -p "$WORK/home" "$CLONE/help"

call() {  # what, folder, commands
  local msg="$TAVRIX_DATA/demo/wave/nachricht.wav"
  rm -f "$msg"
  fresh_shell "$2" "$3" > "$WORK/call.out" 2>&1 || fail "$1 exited with $?"
  grep -q 'keys 1$' "$WORK/call.out" || fail "$1: key 1 was not pressed"
  grep -q ' disconnected ' "$WORK/call.out" || fail "$1: the service's hang-up was not reported"
  [ -s "$msg" ] || fail "$1: no message was recorded"
  # '#' ends the message, long before the recording's own limit of 30 s.
  awk -v s="$(soxi -D "$msg")" 'BEGIN { exit !(s < 10) }' || fail "$1: the message was not ended by '#' ($(soxi -D "$msg") s)"
  [ -s "$2/heard.wav" ] || fail "$1: heard.wav is not in the caller's working folder"
  [ ! -e "$WORK/exchange/heard.wav" ] || fail "$1: heard.wav was written into the exchange's folder"
  echo "ok ($1): $(echo "$3" | tail -1)"
}
call "the README's lines" "$CLONE" "$COMMANDS"
call "the example of tavrix-phone --help" "$CLONE/help" ". ../build/demo.env
$HELP_COMMANDS"
sed 's/\r$//' "$TAVRIX_LOG/TavrixService.log" | grep -q '\] Run as service$' ||
  fail "the running log does not say \"Run as service\""
