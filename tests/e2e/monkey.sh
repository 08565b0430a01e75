#!/usr/bin/env bash
# Monkey test: random key presses, pointer moves, drags, clicks, resizes and
# fullscreen toggles sent to the real program in a real window for a while,
# through all three modes. The program must stay alive, keep its resident
# memory flat, and still end on "1" once keys have brought it back to a
# lesson. Every wait is for a condition, with a generous deadline.
#
#   monkey.sh PROGRAM [SECONDS] [SEED]
set -euo pipefail
program=${1:?usage: monkey.sh PROGRAM [SECONDS] [SEED]}
seconds=${2:-30}
RANDOM=${3:-$$}
# shellcheck source=tests/e2e/x_session.sh
. "$(dirname "$0")/x_session.sh"

start_xvfb 1600x1200

"$program" 2>"$work/stderr" &
prog_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --class kaiten | head -1)
xdotool windowfocus --sync "$wid"

rss() { awk '/VmRSS/ {print $2}' "/proc/$prog_pid/status"; }
# Alive and not a zombie waiting to be reaped.
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$prog_pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# The program's CPU time in clock ticks.
cpu() { awk '{print $14 + $15}' "/proc/$prog_pid/stat"; }
# Whether the program has handled what it was sent: no CPU time used for
# 200 ms.
settled() {
  local before
  before=$(cpu)
  sleep 0.2
  [ "$(cpu)" = "$before" ]
}

# Keys a pupil may press; "1" (and the keypad's 1) would end the program.
keys=(Left Right Up Down plus minus KP_Add KP_Subtract 3 4 5 6 9 a A s S d D t T
      2 7 8 0 b x space Return Escape Tab BackSpace F1 F5 Home Page_Up KP_5 KP_7
      exclam question equal comma period slash)

batch() {
  local args=() n=$((20 + RANDOM % 30)) i
  for ((i = 0; i < n; i++)); do
    case $((RANDOM % 12)) in
      0|1|2|3|4) args+=(key --delay 3 "${keys[RANDOM % ${#keys[@]}]}") ;;
      5|6) args+=(mousemove $((RANDOM % 1600)) $((RANDOM % 1200))) ;;
      7) args+=(mousedown 1 mousemove $((RANDOM % 1600)) $((RANDOM % 1200))
                mousemove $((RANDOM % 1600)) $((RANDOM % 1200)) mouseup 1) ;;
      8) args+=(click $((1 + RANDOM % 3))) ;;
      9) args+=(key --delay 3 plus plus plus plus) ;;
      10) args+=(key --delay 3 minus minus minus) ;;
      11) args+=(sleep 0.0$((RANDOM % 5))) ;;
    esac
  done
  n_last=$n
  xdotool "${args[@]}" 2>/dev/null || true
}
n_last=0

# Warm up: the largest window and fullscreen once, so the window surface has
# had its largest size before memory is first read.
settle() { wait_until 30 "the program settles ($1)" settled || { echo "monkey: still busy after $1"; exit 1; }; }
settle "start"
xdotool windowsize "$wid" 1600 1200
settle "the largest window"
xdotool key F11
settle "fullscreen"
xdotool key F11
batch
settle "the warm-up"
rss_start=$(rss)
events=0
end=$((SECONDS + seconds))
round=0
while [ $SECONDS -lt $end ]; do
  batch
  events=$((events + n_last))
  round=$((round + 1))
  if ((round % 25 == 0)); then
    case $((RANDOM % 3)) in
      0) xdotool windowsize "$wid" $((640 + RANDOM % 960)) $((445 + RANDOM % 755)) ;;
      1) xdotool key F11 ;;
      2) xdotool key alt+Return ;;
    esac
  fi
  alive || { echo "monkey: the program died"; cat "$work/stderr"; exit 1; }
done
rss_end=$(rss)

# Back to a lesson and out: "-" steps the morph back to triangle mode from
# any of its steps, "9" restarts in triangle mode from square mode, and "1"
# ends either lesson. The key queue keeps every key the monkey typed faster
# than the lesson takes them (up to 4096; each square set-up alone pauses
# 1.5 s), and the program works through all of them first: a minute or more
# on a loaded machine. The round is sent again until the program ends.
back_and_end() {
  start_end=$(date +%s%N)
  xdotool key --delay 20 $(printf 'minus %.0s' $(seq 32)) 9 1
  while [ $(($(date +%s%N) - start_end)) -lt 5000000000 ]; do
    ended "$prog_pid" && return 0
    sleep 0.05
  done
  return 1
}
wait_until 300 "keys bring the program back to a lesson and end it" back_and_end || {
  echo "monkey: still running 300 s after the keys back to a lesson and \"1\""
  exit 1
}
wait "$prog_pid" && status=0 || status=$?
prog_pid=""
end_ms=$((($(date +%s%N) - start_end) / 1000000))
growth=$((rss_end - rss_start))
echo "monkey: ${seconds}s, about ${events} input events; RSS ${rss_start} kB -> ${rss_end} kB; ended ${end_ms} ms after the last round of keys with status $status"
[ "$status" -eq 0 ] || { echo "monkey: exit status $status"; cat "$work/stderr"; exit 1; }
[ "$growth" -lt 4096 ] || { echo "monkey: resident memory grew by ${growth} kB"; exit 1; }
echo "monkey: passed"
