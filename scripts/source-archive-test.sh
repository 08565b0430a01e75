#!/usr/bin/env bash
# The source archive stands on its own: unpacked where there is no git, it
# names its commit (scripts/source-commit), the format check covers exactly
# its C++ files and fails on one badly formatted file and on finding none,
# and the release made there passes release-check.sh and matches the
# release the archive came from: the same .deb, page and site byte for
# byte, and a source archive of the same files.
#   source-archive-test.sh [dist/kaiten-VERSION]   (default: the newest in dist/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$(ls -d "$top"/dist/kaiten-* 2>/dev/null | sort -V | tail -1)}
[ -d "$dir" ] || { echo "source-archive: no release in $top/dist (run scripts/release.sh)"; exit 1; }
dir=$(cd "$dir" && pwd)
version=${dir##*/kaiten-}
tarball=$dir/kaiten-$version.tar.gz
work=$(mktemp -d "${TMPDIR:-/tmp}/kaiten-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "source-archive: FAIL: $*"; failed=1; }
ok() { echo "source-archive: ok: $*"; }
if git -C "$work" rev-parse --git-dir >/dev/null 2>&1; then
  echo "source-archive: $work lies inside a git repository; set TMPDIR to a folder outside one"
  exit 1
fi

tar -xzf "$tarball" -C "$work"
src=$work/kaiten-$version
[ -d "$src" ] || { echo "source-archive: $tarball holds no kaiten-$version/"; exit 1; }
[ ! -e "$src/.git" ] || fail "the archive holds a .git"

# Its commit and time, as the release scripts read them.
(
  . "$src/scripts/source.sh"
  source_info "$src" || exit 1
  [ "$source_from" = archive ] || { echo "read as $source_from"; exit 1; }
  if git -C "$top" cat-file -e "$source_commit^{commit}" 2>/dev/null; then
    [ "$(git -C "$top" log -1 --format=%ct "$source_commit")" = "$source_time" ] ||
      { echo "commit ${source_commit:0:12} is not of time $source_time"; exit 1; }
  fi
  # What it lists as its files is what the archive holds.
  diff <(source_files "$src") <(tar -tzf "$tarball" | grep -v '/$' | sed "s,^kaiten-$version/,," | LC_ALL=C sort)
) && ok "the archive names its commit and lists its own files" || fail "the archive's commit or file list"

# The format check, on copies: as unpacked, with one file badly formatted,
# and with no C++ file at all. Rows: case, exit status, what it must print.
fmt_case() {  # fmt_case NAME: a fresh copy of the source in $work/fmt-NAME
  rm -rf "$work/fmt-$1"
  cp -R "$src" "$work/fmt-$1"
  echo "$work/fmt-$1"
}
want_files=$(tar -tzf "$tarball" | grep -E '\.(cpp|h)$' | grep -c -v -E '(^|/)font_data\.(h|cpp)$')
while read -r name status message; do
  copy=$(fmt_case "$name")
  case $name in
    bad) f=$(cd "$copy" && ls lesson/*.cpp | head -1); sed -i '1s/^/int   spaced_out ( ) ;\n/' "$copy/$f"
         message=${message//FILE/$f} ;;
    none) find "$copy" \( -name '*.cpp' -o -name '*.h' \) -delete ;;
  esac
  message=${message//COUNT/$want_files}
  rc=0
  out=$(bash "$copy/scripts/check-format.sh" 2>&1) || rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -q -F -- "$message" <<<"$out"; then
    fail "format check, $name: status $rc (want $status), printed: $out"
  else
    ok "format check, $name: status $rc, \"$message\""
  fi
done <<'EOF_CASES'
asis 0 All COUNT C++ files formatted.
bad 1 FILE
none 1 found no C++ file to check
EOF_CASES

# The release, made in the unpacked archive, checked there, and compared
# with the one the archive came from.
if ! (cd "$src" && bash scripts/release.sh) >"$work/release.log" 2>&1; then
  fail "release.sh in the unpacked archive:"; tail -30 "$work/release.log"
elif ! bash "$src/scripts/release-check.sh" >"$work/check.log" 2>&1; then
  fail "release-check.sh in the unpacked archive:"; tail -30 "$work/check.log"
else
  ok "release.sh and release-check.sh in the unpacked archive"
  again=$src/dist/kaiten-$version
  for f in "kaiten-$version.html" "kaiten-site-$version.zip" "kaiten_${version}_amd64.deb"; do
    cmp -s "$dir/$f" "$again/$f" && ok "same $f" || fail "$f differs from the release the archive came from"
  done
  mkdir -p "$work/a" "$work/b"
  tar -xzf "$tarball" -C "$work/a"
  tar -xzf "$again/kaiten-$version.tar.gz" -C "$work/b"
  diff -r "$work/a" "$work/b" >"$work/diff.log" && ok "the new source archive holds the same files" ||
    { fail "the new source archive differs:"; head -20 "$work/diff.log"; }
fi

[ "$failed" -eq 0 ] || { echo "source-archive: FAILED"; exit 1; }
echo "source-archive: passed ($tarball)"
