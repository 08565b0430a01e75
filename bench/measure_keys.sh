#!/usr/bin/env bash
# The cost of a key and of waiting, for one program in a real window under an
# X server of its own (Xvfb): CPU time per arrow key over a run of presses,
# the X server's CPU time per key, CPU and wake-ups per second while idle,
# and resident memory.
#
#   bench/measure_keys.sh [--full] [--size WxH] [--presses N] -- PROGRAM [ARGS...]
#
# --full presses F11 once the window is up (the lesson then covers the
# screen) and waits until the window covers the screen; a program that
# covers it by itself (bare_window full) needs no --full. CPU times come from
# /proc/PID/schedstat (nanoseconds on a CPU, not clock ticks), wake-ups from
# the voluntary and involuntary context switches of all the program's
# threads. Prints key=value lines.
set -euo pipefail

size=1280x1024
presses=200
full=no
while [[ $# -gt 0 ]]; do
  case $1 in
    --full) full=yes; shift ;;
    --size) size=$2; shift 2 ;;
    --presses) presses=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -ge 1 ]] || { echo "usage: measure_keys.sh [--full] [--size WxH] [--presses N] -- PROGRAM [ARGS...]" >&2; exit 2; }
for tool in Xvfb xdotool timeout; do
  command -v "$tool" >/dev/null || { echo "measure_keys: $tool is missing" >&2; exit 2; }
done

idle_s=10
# Between presses: longer than a frame at 60 Hz, so that no press waits for
# the frame pacing and every one is shown on its own.
delay_ms=25
work=$(mktemp -d)
xvfb_pid=""
prog_pid=""

source "$(dirname "$0")/program_session.sh"

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do
  [[ -s $work/display ]] && break
  sleep 0.05
done
[[ -s $work/display ]] || { echo "measure_keys: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

"$@" </dev/null >/dev/null 2>"$work/err" &
prog_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$prog_pid" | head -n1)
[[ -n $wid ]] || { echo "measure_keys: no window (stderr: $(head -c 300 "$work/err"))" >&2; exit 1; }
timeout 10 xdotool windowfocus --sync "$wid"
if [[ $full == yes ]]; then
  timeout 5 xdotool key F11
  for _ in $(seq 200); do
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [[ ${WIDTH}x${HEIGHT} == "$size" ]] && break
    sleep 0.05
  done
  [[ ${WIDTH}x${HEIGHT} == "$size" ]] || { echo "measure_keys: not fullscreen: ${WIDTH}x${HEIGHT}" >&2; exit 1; }
fi
eval "$(xdotool getwindowgeometry --shell "$wid")"
sleep 2

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
switches() {
  local n=0 f
  for f in /proc/"$prog_pid"/task/*/status; do
    n=$((n + $(awk '$1 ~ /^(non)?voluntary_ctxt_switches:$/ {s += $2} END {print s}' "$f")))
  done
  echo "$n"
}
now_ns() { date +%s%N; }

rss=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$prog_pid/status")
threads=$(awk '$1 == "Threads:" {print $2}' "/proc/$prog_pid/status")

# Idle.
t0=$(now_ns); c0=$(cpu_ns "$prog_pid"); s0=$(switches); x0=$(cpu_ns "$xvfb_pid")
sleep "$idle_s"
t1=$(now_ns); c1=$(cpu_ns "$prog_pid"); s1=$(switches); x1=$(cpu_ns "$xvfb_pid")
idle_pct=$(awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN {printf "%.3f", 100 * c / t}')
idle_wakeups=$(awk -v s=$((s1 - s0)) -v t=$((t1 - t0)) 'BEGIN {printf "%.1f", s / (t / 1e9)}')
idle_x_pct=$(awk -v c=$((x1 - x0)) -v t=$((t1 - t0)) 'BEGIN {printf "%.3f", 100 * c / t}')

# The presses: Right, then as many Left, so the figure turns and comes back
# and every press changes the picture.
half=$((presses / 2))
keys=()
for _ in $(seq "$half"); do keys+=(Right); done
for _ in $(seq $((presses - half))); do keys+=(Left); done
timeout 10 xdotool windowfocus --sync "$wid"
c0=$(cpu_ns "$prog_pid"); x0=$(cpu_ns "$xvfb_pid"); t0=$(now_ns)
timeout 120 xdotool key --delay "$delay_ms" "${keys[@]}"
# Let the last presses be drawn and shown.
sleep 0.5
c1=$(cpu_ns "$prog_pid"); x1=$(cpu_ns "$xvfb_pid"); t1=$(now_ns)
key_us=$(awk -v c=$((c1 - c0)) -v n="$presses" 'BEGIN {printf "%.1f", c / n / 1000}')
key_x_us=$(awk -v c=$((x1 - x0)) -v n="$presses" 'BEGIN {printf "%.1f", c / n / 1000}')
rss_after=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$prog_pid/status")
alive=yes
kill -0 "$prog_pid" 2>/dev/null || alive=no
stop_program
seen=$(awk '$1 == "keys" {print $2}' "$work/err")

echo "window=${WIDTH}x${HEIGHT}"
echo "rss_kb=$rss"
echo "rss_after_kb=$rss_after"
echo "threads=$threads"
echo "idle_pct=$idle_pct"
echo "idle_wakeups_per_s=$idle_wakeups"
echo "idle_x_pct=$idle_x_pct"
echo "key_cpu_us=$key_us"
echo "key_x_cpu_us=$key_x_us"
echo "keys_seen=${seen:-}"
echo "alive=$alive"
