#!/usr/bin/env bash
# Source coverage of the fuzz targets over their corpora: builds them for
# llvm-cov (no sanitizers), runs every input of the corpora once, and prints
# llvm-cov's per-file report with a line and region total for each folder.
#   fuzz/coverage.sh [corpus root]
# The corpus root holds lesson/, sdl/ and keys/ (default: the build folder
# of fuzz/run.sh, build-fuzz/fuzz-corpus); the committed seeds are added.
# Environment: BUILD_DIR (default build-cov), CXX (default clang++),
# LLVM_SUFFIX (default -14: llvm-profdata-14, llvm-cov-14).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/build-fuzz/fuzz-corpus}
build=${BUILD_DIR:-$root/build-cov}
suffix=${LLVM_SUFFIX--14}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DLESSON_FUZZ=ON -DLESSON_FUZZ_COVERAGE=ON \
  -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF -DLESSON_SDL=OFF >/dev/null
cmake --build "$build" --parallel 4 --target lesson_fuzz sdl_fuzz keys_fuzz

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
export SDL_VIDEODRIVER=dummy
for target in lesson sdl keys; do
  dirs=("$root/fuzz/corpus/$target")
  [ -d "$corpus/$target" ] && dirs+=("$corpus/$target")
  # Every input once; %p keeps the profiles of forked runs apart.
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" \
    "$build/fuzz/${target}_fuzz" -runs=0 -max_len=16384 -timeout=120 -rss_limit_mb=4096 \
    "${dirs[@]}" >"$profiles/$target.log" 2>&1
done
"llvm-profdata$suffix" merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"

report() {  # the files of one folder
  "llvm-cov$suffix" report "$build/fuzz/lesson_fuzz" -object "$build/fuzz/sdl_fuzz" \
    -object "$build/fuzz/keys_fuzz" -instr-profile="$profiles/all.profdata" "$@"
}
report "$root/screen" "$root/lesson"
for folder in screen screen/sdl lesson; do
  files=$(find "$root/$folder" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h' | sort)
  # shellcheck disable=SC2086
  echo "$folder: $(report $files | awk '/^TOTAL/ {print "regions", $4, "lines", $10}')"
done
