#!/usr/bin/env bash
# Writes the golden pictures anew from the lesson as it now draws, for a
# change of the picture made on purpose: builds the unit tests and runs the
# golden test with KAITEN_UPDATE_GOLDENS=1. Look at every golden it changed
# (git status) before committing them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target unit_tests -j4
KAITEN_UPDATE_GOLDENS=1 "$build/tests/unit_tests" --gtest_filter='Golden.*'
git -C "$root" status --short -- tests/goldens
