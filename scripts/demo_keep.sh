# Sourced by scripts/demo.sh and the README's test: what `scripts/demo.sh --keep` leaves for
# trying from another shell, and how `scripts/demo.sh --stop` ends it.

# demo_keep_env FILE BIN_DIR WORK PID...: writes FILE for a fresh shell to source: the programs'
# folder on PATH and the variables the demo's exchange and service run with; it also names the
# demo's folder and its processes (the service's first), which demo_stop ends.
demo_keep_env() {
  local file=$1 bin=$2 work=$3 v
  shift 3
  {
    echo "# Written by scripts/demo.sh --keep: source it ('. $file') to try the running demo;"
    echo "# scripts/demo.sh --stop ends the demo's exchange and service."
    printf 'export PATH=%q:"$PATH"\n' "$bin"
    for v in TAVRIX_EXCHANGE TAVRIX_EXCHANGE_CONTROL TAVRIX_REGISTRY TAVRIX_USER_REGISTRY TAVRIX_SECRETS \
      TAVRIX_DATA TAVRIX_LOG TAVRIX_RUN TAVRIX_SHM_PREFIX TAVRIX_CAPI_LIB; do
      if [ -n "${!v:-}" ]; then printf 'export %s=%q\n' "$v" "${!v}"; fi
    done
    printf 'TAVRIX_DEMO_WORK=%q\nTAVRIX_DEMO_PIDS=%q\n' "$work" "$*"
  } > "$file"
}

# demo_stop FILE: ends the processes FILE names, one after the other (the service gets SIGTERM
# and ends its calls before the exchange goes), removes the demo's folder and FILE.
demo_stop() {
  local file=$1 p
  if [ ! -f "$file" ]; then
    echo "no demo left running ($file is missing)"
    return 0
  fi
  local TAVRIX_DEMO_WORK= TAVRIX_DEMO_PIDS=
  eval "$(grep -E '^TAVRIX_DEMO_(WORK|PIDS)=' "$file")"
  local name
  for p in $TAVRIX_DEMO_PIDS; do
    # Only a process of the demo: the number may have been given to another one since.
    name=$(tr '\0' '\n' < "/proc/$p/cmdline" 2>/dev/null | head -1) || true
    case "$name" in */tavrix-*) ;; *) continue ;; esac
    kill -TERM "$p" 2>/dev/null || continue
    for _ in $(seq 200); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    echo "stopped ${name##*/} ($p)"
  done
  case "$TAVRIX_DEMO_WORK" in
    */tmp.*) rm -rf "$TAVRIX_DEMO_WORK" ;;
  esac
  rm -f "$file"
}
