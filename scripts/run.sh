#!/usr/bin/env bash
# Installs what is missing, builds the lesson and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Only the program: the tests and benchmarks need the packages that
# scripts/test.sh installs.
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF >/dev/null
cmake --build "$top/build" --target kaiten
exec "$top/build/kaiten"
