#!/usr/bin/env bash
# The lesson's keys as a Japanese pupil's desktop delivers them: with a real
# input method (ibus with the Mozc engine, hiragana input on) or none, on a
# US, JIS, French AZERTY, German QWERTZ or Russian keyboard layout. Every key must
# act at once, straight from the key press: the key that looks like "1" but
# is not (Shift+"1", "!", on US, JIS and QWERTZ; the unshifted "1" key, "&",
# on AZERTY) does not end the lesson, "3" prints the hint questions, "a"
# outlines CAE, Right turns ADE, "+" and "-" step the morph, Return draws
# the morph's frame again without the hint triangle, "1" ends the lesson;
# "S", "D" and "t" switch the outline of BAD, the joining segments and the
# key help, on a Russian layout from the keys that type Cyrillic there;
# and nothing of the input method shows over it. xdotool presses each
# character with the keys the layout types it with ("3" is Shift+'"' on
# AZERTY, "-" its unshifted "6" key).
#
# With the input method on, a window that takes text through it (im_probe)
# shows first that Mozc composes hiragana ("a" gives "あ"), and again after
# the lesson, so the lesson's keys were typed with hiragana on. Mozc does
# nothing for root: the bus, the input method and the lesson run as
# "nobody", with a home and a runtime folder of their own in the scratch
# folder. Everything started here is stopped by its process id at exit.
# Every wait is for a condition, with a generous deadline (the suite runs
# in parallel on a loaded machine); KAITEN_WAIT_LOG collects their times.
#
#   input_method.sh PROGRAM PROBE LAYOUT INPUT_METHOD
#     LAYOUT us, jp, fr, de or ru; INPUT_METHOD mozc or none
set -euo pipefail
usage="usage: input_method.sh PROGRAM PROBE us|jp|fr|de|ru mozc|none"
program=${1:?$usage}
probe=${2:?$usage}
layout=${3:?$usage}
im=${4:?$usage}
name="keys ($im, $layout)"
wait_test="keys_${im}_${layout}"
# shellcheck source=tests/e2e/x_session.sh
. "$(dirname "$0")/x_session.sh"
out_dir=${KAITEN_E2E_OUT:-$work}

pupil_uid=65534
pupil_gid=65534
pupil=$work/pupil
probe_pid=""
probe_out=""
fail() {
  echo "$name: FAILED: $*"
  if [ -f "$work/shot.ppm" ] && [ "$out_dir" != "$work" ]; then
    convert "$work/shot.ppm" "$out_dir/input-method-$im-$layout.failed.png" 2>/dev/null &&
      echo "$name: last screenshot: $out_dir/input-method-$im-$layout.failed.png"
  fi
  if [ -n "$probe_out" ] && [ -s "$probe_out" ]; then
    echo "$name: the probe saw:"
    sed 's/^/    /' "$probe_out"
  fi
  if [ -s "$pupil/lesson.err" ]; then
    echo "$name: the lesson's stderr:"
    sed 's/^/    /' "$pupil/lesson.err"
  fi
  exit 1
}

# Every process started as the pupil carries this in its environment, and
# so do the ones the bus and the input method start for it; at exit they
# are stopped by their ids, before x_session.sh stops the X server.
marker="KAITEN_INPUT_METHOD_TEST=$work"
pupil_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(stat -c %u "$p" 2>/dev/null)" = "$pupil_uid" ] || continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "$marker" && echo "${p#/proc/}"
  done
  return 0
}
stop_pupil() {
  local pids p alive
  mapfile -t pids < <(pupil_pids)
  [ ${#pids[@]} -eq 0 ] && return 0
  kill "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 40); do
    alive=0
    for p in "${pids[@]}"; do
      [ -d "/proc/$p" ] && [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" != Z ] && alive=1
    done
    [ "$alive" -eq 0 ] && return 0
    sleep 0.05
  done
  kill -9 "${pids[@]}" 2>/dev/null || true
}
trap 'stop_pupil; cleanup' EXIT

for tool in setpriv xdotool import convert xkbcomp; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps.sh --tests"
done
if [ "$im" = mozc ]; then
  for tool in dbus-daemon ibus-daemon ibus; do
    command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps.sh --tests"
  done
  [ -x /usr/lib/ibus-mozc/ibus-engine-mozc ] ||
    fail "ibus-mozc is missing: bash scripts/install-deps.sh --tests"
fi

# The pupil's folders, and copies of the programs that the pupil can run
# whatever the permissions on the build folder.
chmod 755 "$work"
mkdir -p "$pupil/home" "$pupil/run" "$pupil/bin"
cp "$program" "$pupil/bin/kaiten"
cp "$probe" "$pupil/bin/im_probe"
chmod 755 "$pupil" "$pupil/bin" "$pupil/bin/kaiten" "$pupil/bin/im_probe"
chown -R "$pupil_uid:$pupil_gid" "$pupil/home" "$pupil/run"
chmod 700 "$pupil/run"
bus="unix:path=$pupil/run/bus"

# Each layout's symbols, and a key that shows the X server has them: the
# key, its unshifted and its shifted symbol.
case $layout in
  us) symbols="" check="AE12 equal plus" ;;              # "+" is Shift+"="
  jp) symbols="jp(106)" check="AC10 semicolon plus" ;;   # "+" is Shift+";"
  fr) symbols="fr(basic)" check="AE06 minus 6" ;;        # "-" is the "6" key
  de) symbols="de(basic)" check="AD12 plus asterisk" ;;  # "+" right of "Ü"
  ru) symbols="ru" check="AC01 Cyrillic_ef Cyrillic_EF" ;; # "ф" where US has "a"
  *) echo "$usage"; exit 2 ;;
esac
# Xvfb ignores keymaps set while it runs (setxkbmap and xkbcomp change
# nothing on it), so another layout than US starts it with that keymap in
# place of its default one, from a copy of the keymap folder where "us" is
# that layout.
if [ -n "$symbols" ]; then
  xkb=$work/xkb
  mkdir -p "$xkb/symbols"
  for d in compat geometry keycodes rules types; do ln -s "/usr/share/X11/xkb/$d" "$xkb/$d"; done
  for f in /usr/share/X11/xkb/symbols/*; do ln -s "$f" "$xkb/symbols/"; done
  rm "$xkb/symbols/us"
  printf 'default partial alphanumeric_keys\nxkb_symbols "basic" { include "%s" };\n' \
    "$symbols" >"$xkb/symbols/us"
  start_xvfb 1280x1024 -xkbdir "$xkb"
else
  start_xvfb 1280x1024
fi
keymap=$(xkbcomp -w 0 "$DISPLAY" - 2>/dev/null) || fail "xkbcomp could not read the keymap"
read -r check_key check_plain check_shifted <<<"$check"
tr '\n' ' ' <<<"$keymap" |
  grep -q "key <$check_key> *{[^}]*\[ *$check_plain, *$check_shifted[ ,]" ||
  fail "the X server's keymap is not the $layout layout"

# pupil_exec COMMAND...: becomes COMMAND run as the pupil, environment and
# all; in a subshell started with &, $! is then the command's own pid.
pupil_exec() {
  exec setpriv --reuid=$pupil_uid --regid=$pupil_gid --clear-groups -- \
    env -i PATH=/usr/bin:/bin HOME="$pupil/home" XDG_RUNTIME_DIR="$pupil/run" \
    XDG_CONFIG_HOME="$pupil/home/.config" XDG_CACHE_HOME="$pupil/home/.cache" \
    DISPLAY="$DISPLAY" LANG=C.UTF-8 NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS="$bus" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    "$marker" "$@"
}
as_pupil() (pupil_exec "$@")
im_env=()
[ "$im" = mozc ] && im_env=(SDL_IM_MODULE=ibus XMODIFIERS=@im=ibus GTK_IM_MODULE=ibus)

# --- The input method: a session bus, ibus with its XIM server, Mozc ------

if [ "$im" = mozc ]; then
  (exec >"$pupil/dbus.log" 2>&1; pupil_exec dbus-daemon --session --nofork --address="$bus") &
  wait_until 30 "the session bus starts" test -S "$pupil/run/bus" ||
    fail "the session bus did not start: $(cat "$pupil/dbus.log")"
  (exec >"$pupil/ibus.log" 2>&1
   pupil_exec ibus-daemon --xim --panel=disable --emoji-extension=disable --config=disable) &
  # ibus takes an engine once it is up: ask until it has.
  take_mozc() {
    as_pupil ibus engine mozc-jp >/dev/null 2>&1 || true
    [ "$(as_pupil ibus engine 2>/dev/null || true)" = mozc-jp ]
  }
  wait_until 60 "ibus takes the Mozc engine" take_mozc ||
    fail "ibus did not take the Mozc engine: $(tail -3 "$pupil/ibus.log")"
fi

# Whether a window of the input method (Mozc's suggestion box, its
# composition) is on the screen.
im_window_shown() { xdotool search --onlyvisible --class mozc_renderer >/dev/null 2>&1; }

# --- The probe: a text field under the input method ------------------------

probe_runs=0
start_probe() {
  probe_runs=$((probe_runs + 1))
  probe_out=$pupil/probe.$probe_runs.out
  (exec >"$probe_out" 2>&1; pupil_exec "${im_env[@]}" "$pupil/bin/im_probe") &
  probe_pid=$!
  local wid
  local start
  start=$(date +%s%N)
  wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$probe_pid" 2>/dev/null | head -1) ||
    fail "the probe's window did not appear"
  log_wait "the probe's window appears" "$start" ok
  xdotool windowfocus --sync "$wid"
}
stop_probe() {
  kill "$probe_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  probe_pid=""
}
# probe_types KEY WANT [quiet]: sends KEY and waits up to 20 s for the
# probe's line WANT; fails on any other line that says what the key did.
probe_types() {
  local lines line start
  lines=$(wc -l <"$probe_out")
  start=$(date +%s%N)
  xdotool key "$1"
  while [ $(($(date +%s%N) - start)) -lt 20000000000 ]; do
    while IFS= read -r line; do
      if [ "$line" = "$2" ]; then
        log_wait "the probe sees $1" "$start" ok
        return 0
      fi
      case $line in
        down*|text*|"edit "?*)
          log_wait "the probe sees $1" "$start" ok
          [ -n "${3:-}" ] || echo "$name: the probe saw \"$line\" for $1"
          return 1 ;;
      esac
    done < <(tail -n +$((lines + 1)) "$probe_out")
    sleep 0.05
  done
  log_wait "the probe sees $1" "$start" timed-out
  echo "$name: the probe saw nothing for $1"
  return 1
}
# Whether "a" typed into the probe is composed as "あ": hiragana input on.
composes() { probe_types a "edit あ" quiet; }
im_window_gone() { ! im_window_shown; }

if [ "$im" = mozc ]; then
  start_probe
  # A fresh Mozc starts in direct input; Zenkaku_Hankaku turns hiragana on,
  # once Mozc has handled it, in its own time on a busy machine: type "a"
  # until it composes, and press the key again (it toggles) only when "a"
  # has still come through as typed for a long while.
  if ! composes; then
    on=""
    for _ in 1 2 3; do
      xdotool key Zenkaku_Hankaku
      if wait_until 15 "Mozc turns hiragana on" composes; then on=1; break; fi
    done
    [ -n "$on" ] || fail "Mozc does not compose hiragana in a text field"
  fi
  probe_types Escape "edit " || fail "Escape did not cancel the composition"
  stop_probe
  wait_until 20 "Mozc's window goes" im_window_gone ||
    fail "Mozc's window stays on the screen after the probe"
  echo "$name: Mozc composes \"a\" as \"あ\" in a text field: hiragana input is on"
fi

# --- The lesson ------------------------------------------------------------

(exec 2>"$pupil/lesson.err"; pupil_exec "${im_env[@]}" "$pupil/bin/kaiten") &
prog_pid=$!
start=$(date +%s%N)
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$prog_pid" 2>/dev/null | head -1) ||
  fail "the lesson's window did not appear"
log_wait "the lesson's window appears" "$start" ok
eval "$(xdotool getwindowgeometry --shell "$wid")"
# On this screen the window shows the picture at a whole zoom.
zoom=$((WIDTH / 640 < HEIGHT / 445 ? WIDTH / 640 : HEIGHT / 445))
if [ "$zoom" -lt 1 ] || [ $((WIDTH % 640)) -ne 0 ]; then
  fail "the window is ${WIDTH}x$HEIGHT, not a whole zoom of the picture"
fi
ox=$((X + (WIDTH - 640 * zoom) / 2))
oy=$((Y + (HEIGHT - 445 * zoom) / 2))

shot() { import -window root "$work/shot.ppm"; }
# count COLOUR X0 Y0 X1 Y1: pixels of COLOUR (hex RRGGBB) in the picture box
# [X0, X1) x [Y0, Y1), in picture pixels, on the last screenshot.
count() {
  local w=$((($4 - $2) * zoom)) h=$((($5 - $3) * zoom))
  convert "$work/shot.ppm" -crop "${w}x${h}+$((ox + $2 * zoom))+$((oy + $3 * zoom))" +repage \
    -fill black +opaque "#$1" -fill white -opaque "#$1" -format '%[fx:round(mean*w*h)]' info:
}
# near COLOUR X Y: COLOUR within a picture pixel of (X, Y).
near() { [ "$(count "$1" $(($2 - 1)) $(($3 - 1)) $(($2 + 2)) $(($3 + 2)))" -gt 0 ]; }
# shows CHECK...: a screenshot, and whether CHECK holds on it.
shows() { shot && "$@"; }
# key KEYSYM WHAT CHECK...: presses the key and takes screenshots until CHECK
# holds, for at most 20 s; then the input method must show nothing.
key() {
  local keysym=$1 what=$2 start
  shift 2
  start=$(date +%s%N)
  xdotool key "$keysym"
  wait_until 20 "$keysym: $what" shows "$@" || fail "$keysym did not $what within 20 s"
  if im_window_shown; then fail "a window of the input method shows after $keysym"; fi
  echo "$name: $keysym: $what ($(( ($(date +%s%N) - start) / 1000000 )) ms)"
}
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$prog_pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# palette_hex INDEX: the colour the screen shows for a palette index, as the
# lesson's palette (screen/palette.h) has it.
palette_hex() {
  local rgb
  rgb=$(sed -n "s|^ *{\([0-9]*\), *\([0-9]*\), *\([0-9]*\)}, *// *$1 .*|\1 \2 \3|p" \
    "$(dirname "$0")/../../screen/palette.h")
  [ -n "$rgb" ] || fail "no colour $1 in screen/palette.h"
  # shellcheck disable=SC2086  # three numbers
  printf '%02X%02X%02X' $rgb
}
white=$(palette_hex 15)       # figure sides, labels, the hint questions
outline=$(palette_hex 13)     # the outline of CAE
light_blue=$(palette_hex 9)   # joining segments and hint triangles
# Picture pixels of the starting figure: A (350, 311.5), C (150, 311.5) on
# the base; the base runs on from A to D (440, 311.5).
figure() { near "$white" 250 311 && on_base; }
on_base() { near "$white" 425 311; }
wait_until 30 "the starting figure appears" shows figure || fail "the starting figure did not appear"
if im_window_shown; then fail "a window of the input method shows over the lesson"; fi
below_figure=$(count "$white" 0 300 640 445)
xdotool windowfocus --sync "$wid"

# The states the keys lead to, as the screen shows them.
questions() { alive && [ "$(count "$white" 0 300 640 445)" -gt $((below_figure + 1000)) ]; }
outlined() { [ "$(count "$outline" 0 70 640 445)" -gt 200 ]; }
# One step of 3 degrees takes D 4.7 pixels down: where the base ran 15
# pixels short of D, the side AD now runs 4 pixels lower.
turned() { ! on_base && near "$white" 425 315; }
# Past the first step: neither on the base nor one step on, where AD passes
# 4 pixels lower and AE runs up through (391, 241). (Twenty steps on, AE
# passes 4 pixels lower in its turn: the second point tells the two apart.)
one_step() { near "$white" 425 315 && near "$white" 391 241; }
turned_on() { ! on_base && ! one_step; }
# The morph's first frame has the label D under C, where triangle mode has
# nothing; at step 3 the side CD stands from C up to the new C.
label_d_under_c() { [ "$(count "$white" 150 323 166 337)" -gt 10 ]; }
side_cd() { near "$white" 150 300; }
morph_start() { label_d_under_c && ! side_cd; }
morph_step() { label_d_under_c && side_cd; }
hint_blue() { count "$light_blue" 0 70 640 445; }
hint_shown() { [ "$(hint_blue)" -gt $((frame_blue + 100)) ]; }
frame_again() { [ "$(hint_blue)" -eq "$frame_blue" ] && label_d_under_c; }
triangle_mode() { ! label_d_under_c && on_base; }

# The keys of the letters the lesson reads: on the Russian layout they type
# Cyrillic ("ф" on the key of "a"), and the lesson reads them by their place.
case $layout in
  ru) key_a=Cyrillic_ef key_S=Cyrillic_YERU key_D=Cyrillic_ve key_t=Cyrillic_ie ;;
  *) key_a=a key_S=S key_D=D key_t=t ;;
esac
yellow=$(palette_hex 11)      # the outline of BAD
bad_outlined() { [ "$(count "$yellow" 0 70 640 445)" -gt 200 ]; }
no_bad_outline() { [ "$(count "$yellow" 0 70 640 445)" -eq 0 ]; }
joins() { [ "$(count "$light_blue" 0 78 640 445)" -gt 100 ]; }
no_joins() { [ "$(count "$light_blue" 0 78 640 445)" -eq 0 ]; }
# The key help on text row 4, above the figure area, in the hint's white.
key_help() { [ "$(count "$white" 0 60 640 75)" -gt 100 ]; }

# The key that looks like "1" must not end the lesson: the hint key after
# it still acts.
not_one=exclam
[ "$layout" = fr ] && not_one=ampersand
xdotool key "$not_one"
key 3 "print the hint questions (and \"$not_one\" did not end the lesson)" questions
key "$key_a" "outline CAE" outlined
key "$key_S" "outline BAD" bad_outlined
key "$key_S" "take the outline of BAD away" no_bad_outline
key "$key_D" "hide the joining segments" no_joins
key "$key_D" "show the joining segments" joins
key "$key_t" "show the key help" key_help
key Right "turn ADE" turned
if label_d_under_c; then fail "the label D is under C before the morph"; fi
key plus "start the morph" morph_start
key plus "step the morph" morph_step
key minus "step the morph back" morph_start
frame_blue=$(hint_blue)
key Up "draw the hint triangle" hint_shown
key Return "draw the frame again without the hint triangle" frame_again
key minus "leave the morph for triangle mode" triangle_mode
# Held down, Right repeats: ADE turns on past its first step.
start=$(date +%s%N)
xdotool keydown Right sleep 1.5 keyup Right
wait_until 20 "Right held: turn ADE on" shows turned_on ||
  fail "Right held down did not turn ADE past its first step"
echo "$name: Right held: turn ADE on ($(( ($(date +%s%N) - start) / 1000000 )) ms)"
start=$(date +%s%N)
xdotool key 1
wait_until 20 "1: end the lesson" ended "$prog_pid" || fail "1 did not end the lesson within 20 s"
wait "$prog_pid" && status=0 || status=$?
prog_pid=""
[ "$status" -eq 0 ] || fail "1 did not end the lesson with status 0 (status $status)"
echo "$name: 1: end the lesson ($(( ($(date +%s%N) - start) / 1000000 )) ms)"

if [ "$im" = mozc ]; then
  start_probe
  # A new text field: Mozc composes in it once the field's input context
  # is up, without the mode key.
  wait_until 15 "hiragana is still on" composes || fail "hiragana input was not on after the lesson"
  probe_types Escape "edit " || fail "Escape did not cancel the composition"
  stop_probe
  echo "$name: Mozc still composes hiragana after the lesson"
fi
echo "$name: passed"
