#!/usr/bin/env bash
# Builds the release program and the measurement tools, then prints one
# table (Markdown): the in-process figures from the benchmark, and the
# whole-program figures in a real window under Xvfb for the lesson and, in
# the same run, for the bare SDL window that is the floor, with the ratio.
#
#   bash bench/run.sh            # BUILD=dir to use another build folder
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
"$top/scripts/install-deps.sh" --tests
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLESSON_TESTS=ON -DLESSON_BENCH=ON >/dev/null
cmake --build "$build" --target kaiten lesson_bench bare_window latency >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Running the in-process benchmark..." >&2
"$build/bench/lesson_bench" --benchmark_min_time=0.5 >"$work/bench.txt" 2>/dev/null
# Console lines: name, time, unit, CPU time, unit, iterations, counters.
in_process() { awk -v n="$1" '$1 == n {printf "%s %s", $4, $5; exit}' "$work/bench.txt"; }
trips_line=$(grep '^BM_RoundTrips' "$work/bench.txt")
trip_ms=$(awk '{printf "%.2f", $2 / 10000}' <<<"$trips_line")
before=$(grep -o 'rss_before_kB=[^ ]*' <<<"$trips_line" | cut -d= -f2)
after=$(grep -o 'rss_after_kB=[^ ]*' <<<"$trips_line" | cut -d= -f2)

echo "Measuring the lesson in a window..." >&2
bash "$top/bench/measure_window.sh" --kv "$build/kaiten" a 250 311 >"$work/lesson.kv"
echo "Measuring the bare window..." >&2
bash "$top/bench/measure_window.sh" --kv "$build/bench/bare_window" a 10 10 >"$work/bare.kv"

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
