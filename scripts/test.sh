#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and
# end-to-end tests in a sanitizer build (ASan + UBSan) and in a release
# build, where the long checks (fuzzing, soak, monkey, browser) run too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh" --tests
bash "$top/scripts/check-format.sh"

echo "== sanitizer build"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLESSON_SANITIZE=ON -DLESSON_TESTS=ON -DLESSON_BENCH=OFF >/dev/null
cmake --build "$top/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build-asan" -LE long -j "$jobs" --output-on-failure

echo "== release build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLESSON_TESTS=ON -DLESSON_BENCH=ON >/dev/null
cmake --build "$top/build" -j "$jobs"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure

echo "== browser build and tests"
bash "$top/web/test.sh"

echo "== release: build, check, reproduce"
bash "$top/scripts/changelog-test.sh"
bash "$top/scripts/release.sh"
bash "$top/scripts/release-check.sh"
bash "$top/scripts/source-archive-test.sh"
bash "$top/scripts/release-repro-test.sh"
