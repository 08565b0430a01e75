#!/usr/bin/env bash
# Builds the page and runs its tests: the server's, the end-to-end tests in
# headless Chromium (Debian's, found on PATH; playwright-core drives it), and
# the tests in all three engines, Chromium, Firefox ESR (puppeteer-core over
# WebDriver BiDi, headless) and WebKitGTK (WebKitWebDriver with MiniBrowser,
# under an Xvfb of their own). No tool downloads a browser. Needs the packages
# that scripts/install-deps.sh --tests installs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${LESSON_WEB_BUILD:-$here/../build-web}
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1
if ! command -v chromium >/dev/null && ! command -v chromium-browser >/dev/null; then
  echo "web/test.sh: chromium is not on PATH (apt-get install chromium)" >&2
  exit 1
fi
for tool in firefox-esr WebKitWebDriver Xvfb; do
  if ! command -v "$tool" >/dev/null; then
    echo "web/test.sh: $tool is not on PATH (bash scripts/install-deps.sh --tests)" >&2
    exit 1
  fi
done
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
bash "$here/build.sh"
cd "$here"
LESSON_WEB_SITE="$out/site" node --test tests/
