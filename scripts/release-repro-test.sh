#!/usr/bin/env bash
# The release is reproducible: clones the commit twice, into folders of
# different paths (and path lengths), makes the release in each with
# scripts/release.sh, one after the other, and compares every artifact byte
# for byte. On a difference it names the files and the first differing
# bytes, and keeps both clones for a look. In an unpacked source archive
# (no git) it copies the archive's files twice instead.
#   release-repro-test.sh [COMMIT]    (default: HEAD of this checkout)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/source.sh"
source_info "$top" || exit 1
if [ "$source_from" = git ]; then
  commit=$(git -C "$top" rev-parse --verify "${1:-HEAD}^{commit}")
else
  [ $# -eq 0 ] || { echo "repro: $top is a source archive: no commit to choose" >&2; exit 2; }
  commit=$source_commit
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kaiten-repro.XXXXXX")
keep=no
cleanup() { [ "$keep" = yes ] || rm -rf "$scratch"; }
trap cleanup EXIT

# --no-local: a real clone, not hard links into this repository (whose
# worktree branches a plain clone would not check out anyway).
clones=("$scratch/a" "$scratch/second-clone/with/a/much/longer/path")
for c in "${clones[@]}"; do
  if [ "$source_from" = git ]; then
    git clone -q --no-local --no-checkout "$top" "$c"
    git -C "$c" -c advice.detachedHead=false checkout -q "$commit"
  else
    source_export "$top" "$c"
  fi
  echo "repro: release in $c"
  bash "$c/scripts/release.sh" >"$scratch/$(basename "$c").log" 2>&1 ||
    { keep=yes; echo "repro: release failed in $c; log: $scratch/$(basename "$c").log"; tail -20 "$scratch/$(basename "$c").log"; exit 1; }
done

a=${clones[0]}/dist
b=${clones[1]}/dist
files_a=$(cd "$a" && find . -type f | sort)
files_b=$(cd "$b" && find . -type f | sort)
if [ "$files_a" != "$files_b" ]; then
  keep=yes
  echo "repro: the two releases hold different files:"
  diff <(echo "$files_a") <(echo "$files_b") || true
  exit 1
fi
[ -n "$files_a" ] || { echo "repro: the release is empty"; exit 1; }
differ=0
while read -r f; do
  if cmp -s "$a/$f" "$b/$f"; then
    echo "repro: same  $f ($(stat -c %s "$a/$f") bytes)"
  else
    differ=1
    echo "repro: DIFFERS $f: $(cmp "$a/$f" "$b/$f" 2>&1 | head -1), $(cmp -l "$a/$f" "$b/$f" 2>/dev/null | wc -l) bytes differ"
  fi
done <<<"$files_a"
if [ "$differ" -ne 0 ]; then
  keep=yes
  echo "repro: FAILED; both clones kept in $scratch"
  exit 1
fi
echo "repro: passed, $(echo "$files_a" | wc -l) files byte-identical for commit ${commit:0:12}"
