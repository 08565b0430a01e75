#!/usr/bin/env bash
# The .deb: builds it from a configured build folder, unpacks it into a
# scratch root, checks what it installs and what it depends on, then starts
# the installed program under its own Xvfb, sees the starting figure on the
# screen and ends it with "1".
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
# shellcheck source=tests/e2e/x_session.sh
. "$(dirname "$0")/x_session.sh"
fail() { echo "package: $*"; exit 1; }

(cd "$build" && cpack -B "$work/out" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $depends"
[[ $depends == *libsdl2-2.0-0* ]] || fail "does not depend on SDL2"
dpkg-deb -x "$deb" "$work/root"
desktop=usr/share/applications/org.example.kaiten.desktop
for f in usr/bin/kaiten "$desktop" usr/share/icons/hicolor/scalable/apps/kaiten.svg \
         usr/share/metainfo/org.example.kaiten.metainfo.xml usr/share/man/man1/kaiten.1.gz \
         usr/share/man/ja/man1/kaiten.1.gz usr/share/doc/kaiten/copyright usr/share/doc/kaiten/changelog.gz; do
  [ -e "$work/root/$f" ] || fail "missing $f"
done
grep -q '^Name\[ja\]=図形の回転と合同$' "$work/root/$desktop" ||
  fail "the desktop entry has no Japanese name"
grep -q '^Exec=kaiten$' "$work/root/$desktop" ||
  fail "the desktop entry does not start kaiten"
# The installed program needs no file of the build: no font path, nothing.
! strings "$work/root/usr/bin/kaiten" | grep -q "$build" || fail "the program refers to the build folder"

start_xvfb 1280x1024
"$work/root/usr/bin/kaiten" 2>"$work/stderr" &
prog_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$prog_pid" | head -1)
[ -n "$wid" ] || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$wid")"
# Zoom 2: A (350, 311.5), C (150, 311.5) and apex B (250, 138.3) in picture
# pixels. The middle of AC (horizontal) is white within a pixel or two up or
# down, the middle of CB (steep) within a pixel or two left or right.
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
is_white() { [[ $(pixel "$1" "$2") == *"255,255,255"* || $(pixel "$1" "$2") == white ]]; }
white=0
sides_seen() {
  import -window root "$work/shot.png"
  white=0
  for d in -2 -1 0 1 2; do is_white $((X + 500)) $((Y + 623 + d)) && { white=$((white + 1)); break; }; done
  for d in -2 -1 0 1 2; do is_white $((X + 400 + d)) $((Y + 450)) && { white=$((white + 1)); break; }; done
  [ "$white" -eq 2 ]
}
wait_until 30 "the starting figure appears" sides_seen ||
  fail "the starting figure is not on the screen ($white of 2 sides seen)"
xdotool windowfocus --sync "$wid"
xdotool key 1
wait_until 20 "1 ends the program" ended "$prog_pid" || fail "1 did not end the program within 20 s"
wait "$prog_pid" && status=0 || status=$?
prog_pid=""
[ "$status" -eq 0 ] || fail "the installed program ended with status $status"
echo "package: passed"
