#!/usr/bin/env bash
# Builds the release program and the measurement tools, then prints one
# table (Markdown): the in-process figures from the benchmark, and the
# whole-program figures in a real window under Xvfb for the lesson and, in
# the same run, for the bare SDL window that is the floor, with the ratio.
#
# The cost of an arrow key, of waiting and of memory (bench/measure_keys.sh)
# is measured for the lesson and for the bare window in both its modes (a
# full frame presented per key, and keys only counted), in a 1280 x 1024
# window and fullscreen at 1366 x 768 and 3840 x 2160; each the median of
# RUNS runs (3).
#
#   bash bench/run.sh            # BUILD=dir to use another build folder
set -euo pipefail
runs=${RUNS:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
"$top/scripts/install-deps.sh" --tests
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLESSON_TESTS=ON -DLESSON_BENCH=ON >/dev/null
cmake --build "$build" --parallel "${JOBS:-4}" --target kaiten lesson_bench bare_window latency >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Running the in-process benchmark..." >&2
"$build/bench/lesson_bench" --benchmark_min_time=0.5 >"$work/bench.txt" 2>/dev/null
# Console lines: name, time, unit, CPU time, unit, iterations, counters.
in_process() { awk -v n="$1" '$1 == n {printf "%s %s", $4, $5; exit}' "$work/bench.txt"; }
# The pixels a counter reports, as printed (e.g. 175.091k).
counter() { awk -v n="$1" -v c="$2" '$1 == n {for (i = 1; i <= NF; ++i) if (index($i, c "=") == 1) {print substr($i, length(c) + 2); exit}}' "$work/bench.txt"; }
trips_line=$(grep '^BM_RoundTrips' "$work/bench.txt")
trip_ms=$(awk '{printf "%.2f", $2 / 10000}' <<<"$trips_line")
before=$(grep -o 'rss_before_kB=[^ ]*' <<<"$trips_line" | cut -d= -f2)
after=$(grep -o 'rss_after_kB=[^ ]*' <<<"$trips_line" | cut -d= -f2)

echo "Measuring the lesson in a window..." >&2
bash "$top/bench/measure_window.sh" --kv "$build/kaiten" a 250 311 >"$work/lesson.kv"
echo "Measuring the bare window..." >&2
bash "$top/bench/measure_window.sh" --kv "$build/bench/bare_window" a 10 10 >"$work/bare.kv"

# name, then measure_keys.sh's arguments; RUNS runs each, interleaved so
# that a busy moment of the machine falls on all of them alike.
keys_runs=(
  "lesson --"
  "frame -- $build/bench/bare_window frame"
  "count -- $build/bench/bare_window count"
  "lesson1366 --size 1366x768 --full --"
  "frame1366 --size 1366x768 -- $build/bench/bare_window frame full"
  "count1366 --size 1366x768 -- $build/bench/bare_window count full"
  "lesson4k --size 3840x2160 --full --"
  "frame4k --size 3840x2160 -- $build/bench/bare_window frame full"
  "count4k --size 3840x2160 -- $build/bench/bare_window count full"
)
for run in $(seq "$runs"); do
  for measure in "${keys_runs[@]}"; do
    read -r name args <<<"$measure"
    echo "Keys and waiting: $name, run $run of $runs..." >&2
    # shellcheck disable=SC2086  # the arguments are words
    if [[ $name == lesson* ]]; then
      bash "$top/bench/measure_keys.sh" $args "$build/kaiten" >"$work/$name.$run.kv"
    else
      bash "$top/bench/measure_keys.sh" $args >"$work/$name.$run.kv"
    fi
  done
done
# The median over the runs of one figure.
med() {
  for f in "$work/$1".*.kv; do awk -F= -v k="$2" '$1 == k {print $2}' "$f"; done |
    sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

get() { awk -F= -v k="$2" '$1 == k {print $2}' "$work/$1.kv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 > 0) printf "%.2f×", a / b; else print "–"}'; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }

echo
echo "In process (Google Benchmark, $build/bench/lesson_bench):"
echo
echo "| measure | time |"
echo "|---|---|"
echo "| one pass without a key | $(in_process BM_PassWithoutKey) |"
echo "| one triangle redraw | $(in_process BM_TriangleRedraw) |"
echo "| one morph frame | $(in_process BM_MorphFrame) |"
echo "| one square redraw | $(in_process BM_SquareRedraw) |"
echo "| one pen dot | $(in_process BM_PenDot) |"
echo "| composing the shown picture after a redraw of every figure row | $(in_process BM_ComposeAfterRedraw) |"
for size in 1280/890 1366/768 3840/2160; do
  echo "| one arrow key redrawn, composed and its changed rectangles scaled into a ${size/\//×} window ($(counter "BM_TurnShownAt/$size" rects_per_key) rectangles, $(counter "BM_TurnShownAt/$size" px_per_key) screen pixels) | $(in_process "BM_TurnShownAt/$size") |"
done
echo "| scaling the whole picture into 1366×768 (zoom 1.73) | $(in_process "BM_ScalerRender/w:1366/h:768/whole:1") |"
echo "| scaling one 40×20 rectangle into 1366×768 | $(in_process "BM_ScalerRender/w:1366/h:768/whole:0") |"
echo "| scaling the whole picture into 3840×2160 (zoom 4.85) | $(in_process "BM_ScalerRender/w:3840/h:2160/whole:1") |"
echo "| one round trip triangles → squares → triangles | ${trip_ms} ms |"
echo "| resident memory before / after 10,000 round trips | ${before} / ${after} kB |"
echo
echo "Whole program in a real window under Xvfb (1280×1024), lesson and bare SDL window:"
echo
row "measure" "lesson" "bare window" "ratio"
row "---" "---" "---" "---"
row "start-up to first shown picture (median of 5)" "$(get lesson startup_ms) ms" \
  "$(get bare startup_ms) ms" "$(ratio "$(get lesson startup_ms)" "$(get bare startup_ms)")"
row "resident memory (VmRSS)" "$(get lesson rss_kb) kB" "$(get bare rss_kb) kB" \
  "$(ratio "$(get lesson rss_kb)" "$(get bare rss_kb)")"
row "CPU, 10 s idle" "$(get lesson idle_pct) %" "$(get bare idle_pct) %" \
  "$(ratio "$(get lesson idle_pct)" "$(get bare idle_pct)")"
row "CPU, 10 s with → held (auto-repeat)" "$(get lesson held_pct) %" "$(get bare held_pct) %" \
  "$(ratio "$(get lesson held_pct)" "$(get bare held_pct)")"
row "key press to shown picture (median / worst of 20)" \
  "$(get lesson latency_median_ms) / $(get lesson latency_worst_ms) ms" \
  "$(get bare latency_median_ms) / $(get bare latency_worst_ms) ms" \
  "$(ratio "$(get lesson latency_median_ms)" "$(get bare latency_median_ms)")"
row "threads" "$(get lesson threads)" "$(get bare threads)" "$(ratio "$(get lesson threads)" "$(get bare threads)")"

row5() { printf '| %s | %s | %s | %s | %s | %s |\n' "$@"; }
echo
echo "Keys, waiting and memory beside the bare window, medians of $runs runs (bench/measure_keys.sh):"
echo
row5 "measure" "lesson" "bare, full frame a key" "bare, keys counted" "lesson ÷ full frame" "lesson ÷ counted"
row5 "---" "---" "---" "---" "---" "---"
keys_row() {  # label, figure, unit, suffix of the run names
  local l f c
  l=$(med "lesson$4" "$2"); f=$(med "frame$4" "$2"); c=$(med "count$4" "$2")
  row5 "$1" "$l $3" "$f $3" "$c $3" "$(ratio "$l" "$f")" "$(ratio "$l" "$c")"
}
keys_row "CPU per arrow key, 1280×1024 window (200 presses)" key_cpu_us µs ""
keys_row "X server CPU per key, 1280×1024 window" key_x_cpu_us µs ""
keys_row "CPU per arrow key, 1366×768 fullscreen (zoom 1.73)" key_cpu_us µs 1366
keys_row "X server CPU per key, 1366×768 fullscreen" key_x_cpu_us µs 1366
keys_row "CPU per arrow key, 3840×2160 fullscreen (zoom 4.85)" key_cpu_us µs 4k
keys_row "X server CPU per key, 3840×2160 fullscreen" key_x_cpu_us µs 4k
keys_row "CPU, 10 s idle" idle_pct % ""
keys_row "wake-ups per second, idle" idle_wakeups_per_s "" ""
keys_row "X server CPU, 10 s idle" idle_x_pct % ""
keys_row "resident memory (VmRSS), 1280×1024 window" rss_kb kB ""
keys_row "resident memory (VmRSS), 3840×2160 fullscreen" rss_kb kB 4k
