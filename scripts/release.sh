#!/usr/bin/env bash
# Makes a release of the committed lesson (HEAD) in dist/kaiten-VERSION/:
#   kaiten-VERSION.html        the whole lesson in one file
#   kaiten-site-VERSION.zip    the site folder for any web server
#   kaiten_VERSION_amd64.deb   the Debian package
#   kaiten-VERSION.tar.gz      the source (git archive)
#   SHA256SUMS                 over the four
# Installs what is missing first. The artifacts are built from HEAD as
# exported by git archive, never from changes not yet committed, and are
# byte for byte the same for every run on the same commit, wherever the
# clone lives: every time in them is the commit's (SOURCE_DATE_EPOCH), the
# build folder's path is mapped out of the compiled code, and archives hold
# their files in one order with fixed owners and modes. In an unpacked
# source archive (no git) the same is made from its files, with the commit
# and time it carries (scripts/source-commit); only its own .tar.gz is
# packed by tar instead of git archive.
#   release.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${RELEASE_JOBS:-4}
"$top/scripts/install-deps.sh" --release

. "$top/scripts/source.sh"
source_info "$top" || { echo "release: cannot tell what to release" >&2; exit 1; }
if [ "$source_from" = git ] && [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "release: note: changes not committed are not in the release (it is made from HEAD)" >&2
fi
SOURCE_DATE_EPOCH=$source_time
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

# The committed tree, at a path that is mapped out of everything built.
work=$top/build-release
src=$work/src
rm -rf "$work"
mkdir -p "$src"
source_export "$top" "$src"
map="-ffile-prefix-map=$src=."

# --- The desktop program and its .deb, with Debian's hardening flags.
cd "$src"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) $map" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$src" -B "$src/build-deb" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$src/build-deb/CMakeCache.txt")
[ -n "$version" ] || { echo "release: no project version" >&2; exit 1; }
cmake --build "$src/build-deb" -j "$jobs" >"$work/build-deb.log" || { tail -40 "$work/build-deb.log" >&2; exit 1; }
(cd "$src/build-deb" && cpack -B "$src/build-deb/cpack" >/dev/null)

# --- The page: the site and the one file.
CXXFLAGS="$map" LDFLAGS="" LESSON_WEB_HOST_BUILD="$src/build-web-host" LESSON_WEB_BUILD="$src/build-web" \
  bash "$src/web/build.sh" >/dev/null

out=$top/dist/kaiten-$version
rm -rf "$out"
mkdir -p "$out"
cp "$src/build-deb/cpack/kaiten_${version}_amd64.deb" "$out/"
cp "$src/build-web/kaiten.html" "$out/kaiten-$version.html"

# The site, in a folder of its own with the licence, the notices and the
# teacher's guide (docs/teacher-guide.html, one file): every
# file and folder with the commit's time and a plain mode, in name order,
# with no owners or extra fields.
site=$work/zip/kaiten-site-$version
mkdir -p "$site"
cp -R "$src/build-web/site/." "$site/"
cp "$src/LICENSE" "$site/LICENSE.txt"
cp "$src/NOTICES" "$site/NOTICES.txt"
cp "$src/docs/teacher-guide.html" "$site/teacher-guide.html"
find "$site" -type d -exec chmod 755 {} +
find "$site" -type f -exec chmod 644 {} +
find "$site" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$work/zip" && find "kaiten-site-$version" -type f | sort |
   zip -q -X -D -9 "$out/kaiten-site-$version.zip" -@)

# The source, as committed (in an unpacked source archive: its files again).
source_archive "$top" "kaiten-$version/" | gzip -9n > "$out/kaiten-$version.tar.gz"

(cd "$out" && sha256sum "kaiten-$version.html" "kaiten-site-$version.zip" \
   "kaiten_${version}_amd64.deb" "kaiten-$version.tar.gz" > SHA256SUMS)
echo "release: $out (commit ${source_commit:0:12}, from the $source_from)"
(cd "$out" && ls -l --time-style=+ | tail -n +2 | awk '{print "  " $5 "\t" $NF}')
