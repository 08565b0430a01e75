#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are
# missing: scripts/packages.txt to build and run the lesson; with --release
# also scripts/packages-release.txt, what scripts/release.sh needs; with
# --tests those and scripts/packages-test.txt for the tests, benchmarks,
# fuzzing and the browser build. Runs apt-get through sudo when not root.
#   install-deps.sh [--tests | --release]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
tests=no
case "${1:-}" in
  --tests) tests=yes; lists+=("$here/packages-test.txt" "$here/packages-release.txt") ;;
  --release) lists+=("$here/packages-release.txt") ;;
esac
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The browser tests need npm. Debian ships it apart from nodejs; a machine
# whose Node.js came from elsewhere may have it already, and Debian's npm
# would not install beside that Node.js.
if [ "$tests" = yes ] && ! command -v npm >/dev/null; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
