# Sourced by the window measurements: stopping the measured program and
# cleaning up the X server and the work folder on exit. Expects `work`,
# `xvfb_pid` and `prog_pid` to be set by the script that sources it.

stop_program() {
  [[ -n $prog_pid ]] || return 0
  # SDL turns SIGTERM into a quit, so the program ends as if closed.
  kill -TERM "$prog_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$prog_pid" 2>/dev/null || true
  wait "$prog_pid" 2>/dev/null || true
  prog_pid=""
}

cleanup() {
  stop_program
  if [[ -n $xvfb_pid ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
