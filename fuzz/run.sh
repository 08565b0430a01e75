#!/usr/bin/env bash
# Builds lesson_fuzz with clang and runs it for a bounded time from the seed
# corpus. Fails on any finding; the crashing input lands in the build
# folder's artifacts/ and the libFuzzer stats are printed at the end.
#   fuzz/run.sh [seconds] [extra libFuzzer flags...]
# Environment: BUILD_DIR (default build-fuzz), CXX (default clang++),
# JOBS (parallel fuzzing processes, default 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-1}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DLESSON_FUZZ=ON \
  -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF -DLESSON_SDL=OFF >/dev/null
cmake --build "$build" --target lesson_fuzz

# New inputs go to the build folder; the committed seeds stay as they are.
work=$build/fuzz-corpus
artifacts=$build/artifacts
mkdir -p "$work" "$artifacts"

flags=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2048
       -artifact_prefix="$artifacts/")
if [ "$jobs" -gt 1 ]; then
  flags+=(-fork="$jobs" -ignore_crashes=0)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
"$build/fuzz/lesson_fuzz" "${flags[@]}" "$@" "$work" "$root/fuzz/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "lesson_fuzz found a fault (exit $status); inputs in $artifacts:" >&2
  ls -1 "$artifacts" >&2 || true
  exit "$status"
fi
echo "lesson_fuzz: no finding in ${seconds}s"
