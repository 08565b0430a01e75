#!/usr/bin/env bash
# Checks that every C++ source file is as clang-format 14 writes it with the
# repository's .clang-format, and lists the files that are not.
#   check-format.sh          check; exit 1 and list what differs
#   check-format.sh --fix    format those files in place
#   check-format.sh --list   print the files it covers
# It covers the tracked *.cpp and *.h files (git ls-files; in an unpacked
# source archive, its files), minus the generated ones below; a file under
# `// clang-format off` is covered too, only its fenced lines are left as
# written. Finding no file at all is a failure, not a pass.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# Generated sources, should any be checked in: the font tables fontgen
# writes (normally into the build folder).
generated='(^|/)font_data\.(h|cpp)$'

# Another version formats some lines differently, so the check asks for 14.
format=${CLANG_FORMAT:-}
if [ -z "$format" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
       "$candidate" --version | grep -q 'version 14\.'; then
      format=$candidate
      break
    fi
  done
fi
if [ -z "$format" ]; then
  echo "check-format.sh: clang-format 14 is missing (scripts/install-deps.sh --tests)" >&2
  exit 2
fi

. "$top/scripts/source.sh"
source_info "$top" || exit 2
mapfile -t files < <(source_files "$top" | grep -E '\.(cpp|h)$' | grep -v -E "$generated" || true)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format.sh: found no C++ file to check in $top ($source_from)" >&2
  exit 1
fi
case "${1:-}" in
  --list) printf '%s\n' "${files[@]}"; exit 0 ;;
  --fix) "$format" -i --style=file "${files[@]}"; exit 0 ;;
  "") ;;
  *) echo "usage: check-format.sh [--fix | --list]" >&2; exit 2 ;;
esac

unformatted=()
for f in "${files[@]}"; do
  if ! "$format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (${#unformatted[@]} of ${#files[@]} files;" \
       "bash scripts/check-format.sh --fix formats them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "All ${#files[@]} C++ files formatted."
