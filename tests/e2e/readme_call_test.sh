#!/usr/bin/env bash
# The README's "Trying it" lines, taken from the README as they stand, run against the demo's
# project: the simulated exchange and tavrix-service set up as scripts/demo.sh does (number 100,
# the demo project, announcements made with sox), the service started by hand in the
# foreground. The call must end with exit 0, the message recorded, and the running log must
# name the run mode the README says a start by hand takes.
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

# The lines between "**Trying it.**" and the next paragraph that are indented as a command.
COMMANDS=$(awk '/^\*\*Trying it\.\*\*/ { on = 1; next } on && /^\*\*/ { exit } on && /^    tavrix-phone / { sub(/^    /, ""); print }' \
  "$SRC/README.md")
[ "$(echo "$COMMANDS" | grep -c .)" -ge 2 ] || fail "no tavrix-phone commands under \"Trying it\" in README.md"
tr '\n' ' ' < "$SRC/README.md" | grep -q 'in service mode unless told otherwise (the running log says "Run as service")' ||
  fail "README.md does not say which run mode a start by hand takes"

export TAVRIX_REGISTRY="$WORK/registry.db" TAVRIX_USER_REGISTRY="$WORK/user.db" TAVRIX_SECRETS="$WORK/secrets.db"
export TAVRIX_DATA="$WORK/data" TAVRIX_LOG="$WORK/log" TAVRIX_RUN="$WORK/run"
export TAVRIX_SHM_PREFIX="readme$$_" TAVRIX_CAPI_LIB="$LIB/libcapisim.so"
mkdir -p "$TAVRIX_LOG" "$TAVRIX_RUN" "$WORK/exchange"
echo '{"controllers":[{"preset":"bri"},{"preset":"bri"}]}' > "$WORK/exchange/config.json"
cd "$WORK"  # the exchange writes a recording named without a folder into its own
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

PATH="$BIN:$PATH" bash -euo pipefail -c "$COMMANDS" > "$WORK/call.out" 2>&1 || fail "the README's commands exited with $?"
grep -q 'keys 1$' "$WORK/call.out" || fail "key 1 was not pressed"
[ -s "$TAVRIX_DATA/demo/wave/nachricht.wav" ] || fail "no message was recorded"
# '#' ends the message, long before the recording's own limit of 30 s.
awk -v s="$(soxi -D "$TAVRIX_DATA/demo/wave/nachricht.wav")" 'BEGIN { exit !(s < 10) }' ||
  fail "the message was not ended by '#' ($(soxi -D "$TAVRIX_DATA/demo/wave/nachricht.wav") s)"
[ -s "$WORK/heard.wav" ] || fail "heard.wav is missing"
sed 's/\r$//' "$TAVRIX_LOG/TavrixService.log" | grep -q '\] Run as service$' ||
  fail "the running log does not say \"Run as service\""
echo "ok: $(echo "$COMMANDS" | tail -1)"
