# Sourced by the shell tests that need a window: a scratch folder, an X
# server of their own, and, at exit, the program and the server stopped and
# the folder removed. Set prog_pid to the program's pid once it runs.
work=$(mktemp -d)
xvfb_pid=""
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The test's name in the wait log; a test sets it before it waits.
wait_test=${wait_test:-$(basename "$0" .sh)}
# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 50 ms until it
# succeeds, for at most SECONDS; fails if it never did. Every wait appends
# how long it took to the file KAITEN_WAIT_LOG names, if any:
# "<ms> <test> <what> ok" (or "timed-out"), for scripts/stress.sh.
wait_until() {
  local limit=$1 what=$2 start ms
  shift 2
  start=$(date +%s%N)
  while :; do
    if "$@"; then
      log_wait "$what" "$start" ok
      return 0
    fi
    ms=$((($(date +%s%N) - start) / 1000000))
    if [ "$ms" -ge $((limit * 1000)) ]; then
      log_wait "$what" "$start" timed-out
      return 1
    fi
    sleep 0.05
  done
}
# log_wait WHAT START_NS RESULT
log_wait() {
  [ -n "${KAITEN_WAIT_LOG:-}" ] || return 0
  local ms=$((($(date +%s%N) - $2) / 1000000))
  echo "$ms $wait_test ${1// /_} $3" >>"$KAITEN_WAIT_LOG"
}
# Whether process $1 has ended (gone or a zombie).
ended() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# start_xvfb WIDTHxHEIGHT [XVFB_ARGS...]: Xvfb on a display it picks itself;
# exports DISPLAY.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp "${@:2}" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_until 30 "Xvfb starts" test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
}
