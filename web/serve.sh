#!/usr/bin/env bash
# Builds the page and serves it on http://127.0.0.1:PORT/ (8000 unless
# given; 0 picks a free one) until Ctrl+C. An address as the second argument
# serves it there instead (0.0.0.0: every network the machine is on).
#   bash web/serve.sh [port] [address]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${LESSON_WEB_BUILD:-$here/../build-web}
bash "$here/build.sh"
exec node "$here/serve.mjs" "$out/site" "${1:-8000}" ${2:+"$2"}
