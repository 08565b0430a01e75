#!/usr/bin/env bash
# The start-up report in a real window: with KAITEN_REPORT_FIRST_SHOW=1 the
# program prints one line "first-show <ms>" on stderr once its first picture
# is on the screen, and no more after keys that redraw; the milliseconds are
# no more than the time since it was launched. Unset or with any other value
# it prints no such line. Every wait is for a condition, with a deadline.
#
#   first_show.sh PROGRAM
set -euo pipefail
program=${1:?usage: first_show.sh PROGRAM}
# shellcheck source=tests/e2e/x_session.sh
. "$(dirname "$0")/x_session.sh"

start_xvfb 1024x768

# run VALUE: the program with the variable at VALUE ("-": unset), turned
# twice, the hints asked for, and ended with "1". Its stderr is left in
# $work/stderr; for VALUE 1, $seen_ms holds how long after the launch the
# report line was there.
run() {
  local launched
  launched=$(date +%s%N)
  if [ "$1" = - ]; then
    env -u KAITEN_REPORT_FIRST_SHOW "$program" 2>"$work/stderr" &
  else
    KAITEN_REPORT_FIRST_SHOW=$1 "$program" 2>"$work/stderr" &
  fi
  prog_pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --class kaiten | head -1)
  [ -n "$wid" ] || { echo "first_show: no window (value '$1')"; exit 1; }
  xdotool windowfocus --sync "$wid"
  if [ "$1" = 1 ]; then
    wait_until 30 "the first-show line" grep -q '^first-show ' "$work/stderr" || {
      echo "first_show: no report line"; cat "$work/stderr"; exit 1; }
    seen_ms=$((($(date +%s%N) - launched) / 1000000))
  fi
  xdotool key --delay 30 Right Right 3 1
  wait_until 30 "the program ends on 1" ended "$prog_pid" || {
    echo "first_show: still running after \"1\" (value '$1')"; exit 1; }
  local status=0
  wait "$prog_pid" || status=$?
  prog_pid=""
  [ "$status" -eq 0 ] || { echo "first_show: exit status $status (value '$1')"; cat "$work/stderr"; exit 1; }
}

run 1
lines=$(grep -c 'first-show' "$work/stderr" || true)
[ "$lines" -eq 1 ] || { echo "first_show: $lines report lines, not 1"; cat "$work/stderr"; exit 1; }
line=$(grep 'first-show' "$work/stderr")
[[ "$line" =~ ^first-show\ ([0-9]+)$ ]] || { echo "first_show: not a report line: '$line'"; exit 1; }
ms=${BASH_REMATCH[1]}
# The kernel gives the process's start to a 10 ms tick.
[ "$ms" -le $((seen_ms + 20)) ] || {
  echo "first_show: reported $ms ms, but the line was there $seen_ms ms after the launch"; exit 1; }
echo "first_show: first picture at $ms ms (line seen at $seen_ms ms)"

for value in - 0 "" yes; do
  run "$value"
  if grep -q 'first-show' "$work/stderr"; then
    echo "first_show: a report line with the variable '$value'"; cat "$work/stderr"; exit 1
  fi
done
echo "first_show: passed"
