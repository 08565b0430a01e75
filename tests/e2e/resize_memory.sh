#!/usr/bin/env bash
# Memory after huge resizes: the real program's window sized to 8000 x 8000
# (a 256 MB picture, drawn whole), to the screen's size, as fullscreen
# does, and back to its own size, again and again,
# on an X server that shares memory with it (the window's pixels in shared
# memory) and on one that does not (in the program's heap, as on a remote
# display). Back at its own size, once it has handled the resize, the
# program's anonymous and shared memory each return to within MARGIN_KIB
# of their level there before the first resize.
#
#   resize_memory.sh PROGRAM [ROUNDS]
set -euo pipefail
program=${1:?usage: resize_memory.sh PROGRAM [ROUNDS]}
rounds=${2:-15}
margin_kib=128
huge=8000
# shellcheck source=tests/e2e/x_session.sh
. "$(dirname "$0")/x_session.sh"

# Resident anonymous and shared memory, KiB: "anon shmem".
memory() { awk '/^RssAnon/ {a = $2} /^RssShmem/ {s = $2} END {print a + 0, s + 0}' "/proc/$prog_pid/status"; }
total() { memory | awk '{print $1 + $2}'; }
cpu() { awk '{print $14 + $15}' "/proc/$prog_pid/stat"; }
# The program has handled what it was sent: no CPU time and no change of
# memory for 200 ms.
settled() {
  local cpu0 mem0
  cpu0=$(cpu)
  mem0=$(memory)
  sleep 0.2
  [ "$(cpu)" = "$cpu0" ] && [ "$(memory)" = "$mem0" ]
}
size_is() { [ "$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')" = "$1" ]; }
# The huge window's picture exists and is drawn: its 256 MB are resident.
huge_drawn() { [ "$(total)" -gt 200000 ]; }
small_again() { [ "$(total)" -lt 100000 ] && settled; }

failed=0
run() {
  local what=$1 before after
  shift
  start_xvfb 1920x1080 "$@"
  "$program" 2>"$work/stderr" &
  prog_pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$prog_pid" | head -1)
  [ -n "$wid" ] || { echo "$what: no window"; exit 1; }
  local own
  own=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
  wait_until 30 "the window settles" settled || { echo "$what: the program never settled"; exit 1; }
  before=$(memory)
  for ((r = 1; r <= rounds; r++)); do
    xdotool windowsize "$wid" "$huge" "$huge"
    wait_until 30 "the huge window is drawn" huge_drawn ||
      { echo "$what: round $r: the ${huge}x${huge} window was not drawn ($(memory))"; exit 1; }
    xdotool windowsize "$wid" 1920 1080
    wait_until 30 "the window fills the screen" size_is 1920x1080 || { echo "$what: round $r: not 1920x1080"; exit 1; }
    wait_until 30 "the screen-sized window is drawn" settled || { echo "$what: round $r: never settled"; exit 1; }
    xdotool windowsize "$wid" "${own%x*}" "${own#*x}"
    wait_until 30 "the window is back" size_is "$own" || { echo "$what: round $r: not back at $own"; exit 1; }
    wait_until 30 "the memory is back" small_again ||
      { echo "$what: round $r: still $(memory) KiB after the resize back"; exit 1; }
  done
  after=$(memory)
  echo "$what: anon, shmem KiB at $own: $before before, $after after $rounds resizes to ${huge}x${huge}"
  read -r a0 s0 <<<"$before"
  read -r a1 s1 <<<"$after"
  if [ $((a1 - a0)) -gt "$margin_kib" ] || [ $((s1 - s0)) -gt "$margin_kib" ]; then
    echo "FAIL $what: grew by more than $margin_kib KiB"
    failed=1
  fi
  if [ -s "$work/stderr" ]; then
    echo "FAIL $what: the program wrote to standard error:"
    cat "$work/stderr"
    failed=1
  fi
  kill "$prog_pid"
  wait "$prog_pid" 2>/dev/null || true
  prog_pid=""
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

run "shared memory"
run "no shared memory" -extension MIT-SHM
exit "$failed"
