#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) and runs each for a
# bounded time from its seeds. Fails on any finding; the crashing input
# lands in the build folder's artifacts/<target>/ and the libFuzzer stats
# are printed at the end of each run.
#   fuzz/run.sh [seconds] [extra libFuzzer flags...]
# `seconds` is the whole run, shared among the targets: lesson_fuzz and
# sdl_fuzz 45 % each, keys_fuzz 10 %.
# Environment: BUILD_DIR (default build-fuzz), CXX (default clang++),
# JOBS (parallel fuzzing processes per target, default 1), TARGETS (default
# "lesson_fuzz sdl_fuzz keys_fuzz"), MAX_LEN (default 2048).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-1}
targets=${TARGETS:-lesson_fuzz sdl_fuzz keys_fuzz}
max_len=${MAX_LEN:-2048}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DLESSON_FUZZ=ON -DLESSON_FUZZ_COVERAGE=OFF \
  -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF -DLESSON_SDL=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --parallel 4 --target $targets

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in $targets; do
  case $target in
    lesson_fuzz) share=45 seeds=lesson ;;
    sdl_fuzz) share=45 seeds=sdl ;;
    keys_fuzz) share=10 seeds=keys ;;
    *) echo "unknown fuzz target $target" >&2; exit 2 ;;
  esac
  # An exact share when only one target runs.
  [ "$(wc -w <<<"$targets")" -eq 1 ] && share=100
  t=$(( seconds * share / 100 ))
  [ "$t" -lt 1 ] && t=1
  # New inputs go to the build folder; the committed seeds stay as they are.
  work=$build/fuzz-corpus/$seeds
  artifacts=$build/artifacts/$target
  mkdir -p "$work" "$artifacts"
  # Inputs of hundreds of operations, at every length from the start:
  # without a fixed limit libFuzzer would hold them near the seeds' length
  # (and in fork mode at the largest seed's). The targets cap the keys and
  # window changes of one input, which is what a run's time grows with.
  flags=(-max_total_time="$t" -print_final_stats=1 -timeout=60 -rss_limit_mb=2048
         -max_len="$max_len" -len_control=0 -artifact_prefix="$artifacts/")
  if [ "$jobs" -gt 1 ]; then
    flags+=(-fork="$jobs" -ignore_crashes=0)
  fi
  asan=abort_on_error=1:detect_leaks=1
  if [ "$target" = sdl_fuzz ]; then
    # sdl_fuzz makes SDL's allocations above 64 MiB fail (a window the
    # fuzzer makes huge would take gigabytes); any other as large fails too.
    asan+=:allocator_may_return_null=1:max_allocation_size_mb=64
    export SDL_VIDEODRIVER=dummy
  fi
  echo "== $target for ${t}s, $jobs job(s)"
  rc=0
  # The failed huge allocations each leave a warning line; they are no finding.
  ASAN_OPTIONS=${ASAN_OPTIONS:-$asan} \
    "$build/fuzz/$target" "${flags[@]}" "$@" "$work" "$root/fuzz/corpus/$seeds" \
    2> >(grep --line-buffered -v 'AddressSanitizer failed to allocate' >&2) || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "$target found a fault (exit $rc); inputs in $artifacts:" >&2
    ls -1 "$artifacts" >&2 || true
    status=$rc
  else
    echo "$target: no finding in ${t}s"
  fi
done
exit "$status"
