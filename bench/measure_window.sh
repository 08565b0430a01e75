#!/usr/bin/env bash
# Measures the program in a real window under an X server of its own (Xvfb):
# start-up time to the first picture on the screen (median of 5 runs),
# resident memory, CPU use when idle and with an arrow key held, threads,
# and, given a key and a picture pixel that the key changes, the delay from
# the key press to the changed picture on the screen.
#
#   bench/measure_window.sh [--kv] PROGRAM [KEYSYM PICTURE_X PICTURE_Y]
#   bench/measure_window.sh build/kaiten a 250 311
#
# The program reports its first picture itself when KAITEN_REPORT_FIRST_SHOW=1.
# The delay needs the latency tool, found beside the program or in $LATENCY.
# --kv prints key=value lines instead of the table.
set -euo pipefail

kv=no
if [[ ${1:-} == --kv ]]; then kv=yes; shift; fi
prog=${1:?usage: measure_window.sh [--kv] PROGRAM [KEYSYM PICTURE_X PICTURE_Y]}
key=${2:-}
px=${3:-0}
py=${4:-0}
latency=${LATENCY:-$(dirname "$prog")/bench/latency}
[[ -x $latency ]] || latency=$(dirname "$prog")/latency
if [[ -n $key && ! -x $latency ]]; then
  echo "measure_window: no latency tool (set LATENCY)" >&2
  exit 2
fi
[[ -x $prog ]] || { echo "measure_window: not a program: $prog" >&2; exit 2; }
for tool in Xvfb xdotool timeout getconf; do
  command -v "$tool" >/dev/null || { echo "measure_window: $tool is missing" >&2; exit 2; }
done

runs=5
idle_s=10
held_s=10
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
xvfb_pid=""
prog_pid=""

source "$(dirname "$0")/program_session.sh"

# -displayfd: the server picks a free display and writes its number when ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do
  [[ -s $work/display ]] && break
  sleep 0.05
done
[[ -s $work/display ]] || { echo "measure_window: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# Starts the program and waits for its first picture; sets first_ms to the
# reported time. Not in a subshell: prog_pid must stay set for the cleanup.
first_ms=""
start_program() {
  local err=$work/err.$1
  KAITEN_REPORT_FIRST_SHOW=1 "$prog" </dev/null >/dev/null 2>"$err" &
  prog_pid=$!
  for _ in $(seq 200); do
    if grep -q '^first-show ' "$err"; then
      first_ms=$(awk '/^first-show /{print $2; exit}' "$err")
      return 0
    fi
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "measure_window: no first picture reported (stderr: $(head -c 300 "$err"))" >&2
  exit 1
}

# utime + stime of the program, in clock ticks.
cpu_ticks() {
  local stat
  stat=$(<"/proc/$prog_pid/stat")
  # Fields after the name, which may hold spaces: utime and stime are the
  # 12th and 13th of them.
  awk '{print $12 + $13}' <<<"${stat##*) }"
}

now_ns() { date +%s%N; }

# CPU use over a stretch of time, as a per cent of one core.
cpu_percent_over() {
  local seconds=$1 t0 c0 t1 c1
  t0=$(now_ns)
  c0=$(cpu_ticks)
  sleep "$seconds"
  c1=$(cpu_ticks)
  t1=$(now_ns)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v ns="$((t1 - t0))" \
    'BEGIN {printf "%.2f", 100 * (c / hz) / (ns / 1e9)}'
}

status_field() { awk -v k="$1:" '$1 == k {print $2, $3}' "/proc/$prog_pid/status"; }

# (a) Start-up: median of the runs.
startups=()
for i in $(seq "$runs"); do
  start_program "$i"
  startups+=("$first_ms")
  stop_program
done
median=$(printf '%s\n' "${startups[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')

# (b)-(e) One run, left idle, then with Right held.
start_program measure
sleep 2
rss=$(status_field VmRSS)
hwm=$(status_field VmHWM)
threads=$(awk '$1 == "Threads:" {print $2}' "/proc/$prog_pid/status")
idle=$(cpu_percent_over "$idle_s")

wid=$(timeout 10 xdotool search --sync --onlyvisible --pid "$prog_pid" | head -n1)
[[ -n $wid ]] || { echo "measure_window: no window found" >&2; exit 1; }
timeout 10 xdotool windowfocus --sync "$wid"
timeout 5 xdotool keydown Right
held=$(cpu_percent_over "$held_s")
timeout 5 xdotool keyup Right
threads_after=$(awk '$1 == "Threads:" {print $2}' "/proc/$prog_pid/status")
lat_median=""
lat_worst=""
if [[ -n $key ]]; then
  sleep 0.5
  # The window's client area at the start shows the whole picture (640
  # pixels across) at a whole zoom.
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  zoom=$((WIDTH / 640))
  ((zoom >= 1)) || zoom=1
  lat=$("$latency" $((X + px * zoom + zoom / 2)) $((Y + py * zoom + zoom / 2)) "$key" 20)
  lat_median=$(awk '{print $2}' <<<"$lat")
  lat_worst=$(awk '{print $5}' <<<"$lat")
fi
alive=yes
kill -0 "$prog_pid" 2>/dev/null || alive=no
stop_program

if [[ $kv == yes ]]; then
  echo "startup_ms=$median"
  echo "rss_kb=${rss% *}"
  echo "hwm_kb=${hwm% *}"
  echo "idle_pct=$idle"
  echo "held_pct=$held"
  echo "threads=$threads"
  echo "latency_median_ms=$lat_median"
  echo "latency_worst_ms=$lat_worst"
  echo "alive=$alive"
  exit 0
fi
printf '%-34s %s\n' "measure" "value"
printf '%-34s %s\n' "----------------------------------" "--------------------"
printf '%-34s %s ms (runs: %s)\n' "start-up to first picture" "$median" "${startups[*]}"
printf '%-34s %s\n' "VmRSS after 2 s" "$rss"
printf '%-34s %s\n' "VmHWM after 2 s" "$hwm"
printf '%-34s %s %% of one core\n' "CPU, ${idle_s} s idle" "$idle"
printf '%-34s %s %% of one core\n' "CPU, ${held_s} s with Right held" "$held"
printf '%-34s %s (after the key: %s)\n' "threads" "$threads" "$threads_after"
printf '%-34s %s\n' "still running after the key" "$alive"
if [[ -n $key ]]; then
  printf '%-34s median %s ms, worst %s ms (20 presses of %s)\n' "key press to shown picture" \
    "$lat_median" "$lat_worst" "$key"
fi
