#!/usr/bin/env bash
# Builds the lesson as a web page into build-web/site: first the glyph tables
# with a host build (the cross build cannot run the font tool it would
# build), then the page with Emscripten.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
host=${LESSON_WEB_HOST_BUILD:-$top/build-web-host}
out=${LESSON_WEB_BUILD:-$top/build-web}

cmake -S "$top" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLESSON_SDL=OFF -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF >/dev/null
cmake --build "$host" --target font_data

emcmake cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLESSON_FONT_DATA_DIR="$host/generated" >/dev/null
cmake --build "$out"
echo "site: $out/site"
