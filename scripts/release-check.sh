#!/usr/bin/env bash
# Checks a release that scripts/release.sh made, with each ecosystem's own
# tools: the checksums (sha256sum -c), the .deb (lintian, Debian 12's default
# profile: no error and no warning, and no info tag either), its AppStream
# metadata (appstreamcli validate --pedantic: no remark at all) and desktop
# entry (desktop-file-validate), and that every artifact names the one
# version and carries its licence notice.
#   release-check.sh [dist/kaiten-VERSION]   (default: the newest in dist/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/source.sh"
source_info "$top" || exit 1
dir=${1:-$(ls -d "$top"/dist/kaiten-* 2>/dev/null | sort -V | tail -1)}
[ -d "$dir" ] || { echo "release-check: no release in $top/dist (run scripts/release.sh)"; exit 1; }
dir=$(cd "$dir" && pwd)
version=${dir##*/kaiten-}
work=$(mktemp -d "${TMPDIR:-/tmp}/kaiten-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "release-check: FAIL: $*"; failed=1; }
ok() { echo "release-check: ok: $*"; }

want=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt" | head -1)
[ "$version" = "$want" ] || fail "the release is $version, CMakeLists.txt says $want"

# The checksums, and nothing in the folder that they leave out.
(cd "$dir" && sha256sum --strict -c SHA256SUMS) || fail "sha256sum -c"
listed=$(awk '{print $2}' "$dir/SHA256SUMS" | sort)
present=$(cd "$dir" && ls | grep -v '^SHA256SUMS$' | sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS lists: $(echo $listed); the folder holds: $(echo $present)"
for f in "kaiten-$version.html" "kaiten-site-$version.zip" "kaiten_${version}_amd64.deb" "kaiten-$version.tar.gz"; do
  [ -s "$dir/$f" ] || fail "missing $f"
done

# The .deb.
deb=$dir/kaiten_${version}_amd64.deb
lintian_rc=0
lintian_out=$(lintian --info --display-experimental --pedantic --fail-on error,warning "$deb" 2>&1) || lintian_rc=$?
lintian_out=$(echo "$lintian_out" | grep -v -x 'running with root privileges is not recommended!' || true)
[ "$lintian_rc" -eq 0 ] || fail "lintian ended with status $lintian_rc"
if [ -n "$lintian_out" ]; then fail "lintian has remarks:"; echo "$lintian_out"; else ok "lintian: no remark"; fi
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is $(dpkg-deb -f "$deb" Version)"
dpkg-deb -x "$deb" "$work/root"
shopt -s nullglob
metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
desktop=("$work"/root/usr/share/applications/*.desktop)
shopt -u nullglob
[ ${#metainfo[@]} -eq 1 ] || fail "the .deb holds ${#metainfo[@]} metainfo files, not one"
[ ${#desktop[@]} -eq 1 ] || fail "the .deb holds ${#desktop[@]} desktop entries, not one"
if [ ${#metainfo[@]} -eq 1 ] && [ ${#desktop[@]} -eq 1 ]; then
  id=$(basename "${metainfo[0]}" .metainfo.xml)
  [ "$(basename "${desktop[0]}")" = "$id.desktop" ] || fail "the desktop entry $(basename "${desktop[0]}") is not named after the id $id"
  grep -q "<id>$id</id>" "${metainfo[0]}" || fail "the metainfo's id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${metainfo[0]}" || fail "the metainfo launches no $id.desktop"
  grep -q "<release version=\"$version\" date=\"$(date -u -d "@$source_time" +%F)\"" "${metainfo[0]}" ||
    echo "release-check: note: the metainfo's release is not dated on this source's commit (a release of another commit?)"
  grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "the metainfo has no release $version"
  as_out=$(appstreamcli validate --pedantic --no-net "${metainfo[0]}" 2>&1) || fail "appstreamcli validate"
  echo "$as_out" | sed 's/^/  /'
  ! echo "$as_out" | grep -q -E '^[EWIP]: ' || fail "appstreamcli has remarks"
  desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate on the installed entry"
fi
desktop-file-validate "$top/packaging/kaiten.desktop" || fail "desktop-file-validate packaging/kaiten.desktop"
ok "appstreamcli and desktop-file-validate"

# The screenshots the metadata lists once docs/ is served over https: the
# same validation on metadata configured with an address.
cmake -S "$top" -B "$work/shots" -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF \
  -DLESSON_SCREENSHOT_URL=https://lesson.example.org/docs/ >/dev/null
shots=("$work"/shots/packaging/*.metainfo.xml)
[ "$(grep -c '<image type="source"' "${shots[0]}")" -eq 2 ] || fail "the metadata with an address lists no two screenshots"
grep -q '>https://lesson.example.org/docs/squares.png</image>' "${shots[0]}" || fail "a screenshot's address is wrong"
as_out=$(appstreamcli validate --pedantic --no-net "${shots[0]}" 2>&1) || fail "appstreamcli validate, with screenshots"
! echo "$as_out" | grep -q -E '^[EWIP]: ' || { fail "appstreamcli has remarks on the screenshots"; echo "$as_out"; }

# The page: the notice and the version in the one file and in the site.
html=$dir/kaiten-$version.html
head -c 4096 "$html" | grep -q "^図形の回転と合同 (kaiten) $version " || fail "kaiten-$version.html has no notice of $version"
head -c 4096 "$html" | grep -q 'Permission is hereby granted' || fail "kaiten-$version.html has no licence text"
unzip -q "$dir/kaiten-site-$version.zip" -d "$work/site"
site=$work/site/kaiten-site-$version
for f in index.html lesson.js lesson.wasm sw.js manifest.webmanifest LICENSE.txt NOTICES.txt teacher-guide.html; do
  [ -f "$site/$f" ] || fail "the site has no $f"
done
head -c 4096 "$site/index.html" | grep -q "^図形の回転と合同 (kaiten) $version " || fail "the site's index.html has no notice of $version"
grep -q "^const VERSION = '$version-[0-9a-f]\{16\}';" "$site/sw.js" || fail "the service worker's cache is not named after $version"
grep -q "\"version\": \"$version\"" "$site/manifest.webmanifest" || fail "the manifest does not name $version"
cmp -s "$site/LICENSE.txt" "$top/LICENSE" || fail "the site's LICENSE.txt is not LICENSE"
cmp -s "$site/teacher-guide.html" "$top/docs/teacher-guide.html" || fail "the site's teacher-guide.html is not docs/teacher-guide.html"
cmp -s "$work/root/usr/share/doc/kaiten/teacher-guide.html" "$top/docs/teacher-guide.html" ||
  fail "the .deb has no /usr/share/doc/kaiten/teacher-guide.html as in docs/"
# The guide stands alone, in a browser with no network and printed: no
# script, no style sheet or font from elsewhere, every image inline.
guide_refs=$(grep -o -i -E '<script|<link|<iframe|@import|url\([^)]*\)|(src|href)="[^"#][^"]*"' "$top/docs/teacher-guide.html" |
  grep -v -E '^(src|href)="data:' | sort -u || true)
[ -z "$guide_refs" ] || fail "docs/teacher-guide.html loads what is not in it: $(echo $guide_refs)"
ok "the page's notice and version"

# The source archive: the commit's files, with the licence and the notices.
tar -xzf "$dir/kaiten-$version.tar.gz" -C "$work"
for f in LICENSE NOTICES CHANGELOG.md CMakeLists.txt scripts/release.sh docs/teacher-guide.html; do
  [ -f "$work/kaiten-$version/$f" ] || fail "the source archive has no kaiten-$version/$f"
done
grep -q "^## \[$version\] - " "$work/kaiten-$version/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"
# It knows its commit without git (export-subst), for a release made from it.
stamp=$(grep -v '^#' "$work/kaiten-$version/scripts/source-commit" | tail -1)
if [[ ! "$stamp" =~ ^[0-9a-f]{40}\ [0-9]+$ ]]; then
  fail "the source archive's scripts/source-commit names no commit: $stamp"
elif [ "$stamp" != "$source_commit $source_time" ]; then
  echo "release-check: note: the source archive is of commit ${stamp:0:12}, this source of ${source_commit:0:12}"
fi

[ "$failed" -eq 0 ] || { echo "release-check: FAILED"; exit 1; }
echo "release-check: passed ($dir)"
