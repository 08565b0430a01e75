#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/, in
# the encodings fuzz/queued_input.h (lesson) and fuzz/sdl_fuzz.cpp (sdl)
# describe; keys_fuzz gets typed texts. The seeds are the lesson's real
# sessions: the key and mouse sequences of the end-to-end tests in
# tests/e2e/e2e_test.cpp and of the unit tests, so the fuzzer starts from
# every state a pupil reaches rather than from noise.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)/corpus
rm -rf "$root/lesson" "$root/sdl" "$root/keys"
mkdir -p "$root/lesson" "$root/sdl" "$root/keys"

buf=""
byte() { buf+=$(printf '\\x%02x' $(( $1 & 255 ))); }
le() {  # value, bytes
  local v=$1 n=$2 i
  for ((i = 0; i < n; i++)); do byte $(( (v >> (8 * i)) & 255 )); done
}
seed() { printf '%b' "$buf" > "$root/$1"; buf=""; }
code_of() { printf '%d' "'$1"; }

plus11=+++++++++++
minus12=------------

# --- lesson_fuzz: QueuedInput's operations -------------------------------
l_keys() {  # ASCII keys, all in this batch; 255 at most per operation
  local s=$1 i
  byte 1; byte ${#s}
  for ((i = 0; i < ${#s}; i++)); do byte "$(code_of "${s:i:1}")"; done
}
l_type_hex() { byte 0; byte $#; local h; for h in "$@"; do byte $(( 16#$h )); done; }
right=0 left=1 up=2 down=3
l_press() { byte 2; byte $(( $1 | (($2 - 1) << 2) )); }  # arrow, 1..64 times at once
l_idle() { byte 3; byte $(( $1 - 1 )); }                  # end the batch, then n-1 empty ones
l_move() { byte 4; le "$1" 2; le "$2" 2; }
l_move_far() { byte 5; le "$1" 8; le "$2" 8; }
l_move_window() { byte 6; le "$1" 4; le "$2" 4; }
l_resize() { byte 7; le "$1" 4; le "$2" 4; }
l_button() { byte 8; byte $(( (($1 + 1) << 1) | $2 )); }
l_close() { byte 9; byte 0; }
l_busy() { byte 10; byte "$1"; }
# One key a batch, as a pupil types: each waits for the lesson to read it.
l_slow() {
  local s=$1 i
  for ((i = 0; i < ${#s}; i++)); do l_keys "${s:i:1}"; l_idle 1; done
}

# e2e RightArrowTurnsADE, then "1".
l_idle 1; for i in 1 2 3 4 5; do l_press $right 1; l_idle 1; done; l_slow 1
seed lesson/turn_right_and_end
# e2e TurnOutlineDrawAndEnd: five turns, "a", a drag along row 400.
for i in 1 2 3 4 5; do l_press $right 1; l_idle 1; done; l_slow a
l_move 470 400; l_button 0 1; l_idle 1
for ((x = 470; x <= 610; x += 2)); do l_move "$x" 400; l_idle 1; done
l_button 0 0; l_idle 2; l_slow 1
seed lesson/turn_outline_draw
# e2e Pen: the dot at (560, 420) after "4", then "3", in a small window.
l_resize 700 500; l_slow 43; l_move 560 420; l_button 0 1; l_idle 3; l_button 0 0; l_idle 1
l_slow 5556; l_move_window 600 480; l_button 0 1; l_idle 2; l_button 0 0; l_idle 1
seed lesson/pen
# A pupil's dots over the problem text on rows 1-3: the text stays whole
# over the ink.
l_move 100 20; l_button 0 1; l_idle 1; l_move 300 40; l_idle 1; l_button 0 0; l_idle 1
seed lesson/pen_over_text
# e2e TrianglesToSquaresAndBack, one key a batch.
l_slow "$plus11"; l_idle 64; l_idle 64; l_slow "$minus12"; l_slow 1
seed lesson/squares_and_back
# The same sequence queued all at once: the keys after the tenth "+" arrive
# during the square set-up's pause.
l_keys "$plus11$minus12"; l_idle 1
seed lesson/squares_and_back_queued
# "+" at the step-30 frame on the way back: step 33, then 36 (C above the
# figure area).
l_slow "$plus11"; l_idle 64; l_slow "-+"; l_idle 64; l_slow "-+"; l_idle 64; l_slow "--"; l_idle 1
seed lesson/past_step_thirty
# Unit tests: triangle keys, hints, outlines, switches, restart.
l_slow aAsSdDtT3; l_press $up 4; l_idle 1; l_press $down 2; l_idle 1; l_slow 9; l_idle 2
seed lesson/triangle_keys
# Morph: arrows act as "+" and "-", the hint triangle, keys without meaning.
l_slow "+++-++-"; l_press $up 1; l_idle 1; l_slow "93DT4x5"; l_type_hex e3 81 82; l_idle 1
l_slow "+a++sS"; l_press $right 3; l_idle 1; l_press $left 9; l_idle 1
seed lesson/morph
# Square mode: arrows, hints, outlines, pen keys, then restart.
l_slow "3$plus11"; l_idle 64; l_idle 64; l_press $right 4; l_idle 1; l_press $up 5; l_idle 1
l_slow aAsS3; l_move 320 240; l_button 0 1; l_idle 4; l_slow 456; l_button 0 0; l_slow 9; l_idle 2
seed lesson/squares
# A flood: more keys than the queue holds, with the pen down and the
# display busy.
l_button 0 1; l_busy 7; l_press $right 64; l_press $left 64; l_keys "4444455555666666"; l_idle 1
l_idle 8; l_button 0 0; l_idle 1
seed lesson/flood
# Typed text: empty, malformed, full-width, kana, the ideographic space.
l_type_hex; l_type_hex ff fe; l_type_hex e3 81 82; l_type_hex ef bc a1; l_type_hex e3 80 80
l_type_hex c0 80; l_type_hex ed a0 80; l_type_hex ef bc 8b; l_type_hex ef bc 8d; l_idle 2
seed lesson/typed_text
# Window sizes and far pointers.
l_resize 0 0; l_move_window 10 10; l_idle 1; l_resize -5 -7; l_move_window -100 -100; l_idle 1
l_resize 1920 1080; l_move_window 520 296; l_button 0 1; l_idle 2
l_resize 100000 90000; l_move_window 70000 60000; l_idle 1
l_move_far 5000000000 -5000000000; l_idle 1; l_move -32768 32767; l_idle 1; l_button 0 0
seed lesson/window
# e2e ClosingEnds: a close in each state, the pause included.
l_idle 1; l_close; seed lesson/close_in_triangles
l_slow +++; l_close; seed lesson/close_in_morph
l_slow "$plus11"; l_idle 5; l_close; seed lesson/close_in_pause
l_slow "$plus11"; for i in $(seq 24); do l_idle 64; done; l_close; seed lesson/close_in_squares

# --- sdl_fuzz: window events ----------------------------------------------
# Scancodes, as SDL numbers them.
sc_right=79 sc_left=80 sc_down=81 sc_up=82 sc_f11=68 sc_return=40 sc_kp_1=89 sc_kp_4=92
sc_kp_end=89 kmod_num=4096
s_key() { byte 0; byte $(( ${3:-0} << 2 )); le "$1" 2; le "${2:-0}" 2; }  # scancode, mod, repeat
s_key_up() { byte 0; byte 1; le "$1" 2; le "${2:-0}" 2; }
s_keymap() { byte 1; }
s_text_hex() { byte 2; byte $#; local h; for h in "$@"; do byte $(( 16#$h )); done; }
s_motion() { byte 3; le "$1" 4; le "$2" 4; }
s_button() { byte 4; byte "$1"; byte "$2"; le "$3" 4; le "$4" 4; }  # SDL button, down, x, y
# Sizes from 320 to 831 as they are, to 1343 with the bit of the wider
# range, others (a multiple of 32 up to 32736) with the top bits that mark
# the whole range.
s_side() {
  if (($1 >= 320 && $1 <= 831)); then le $(($1 - 320)) 2
  elif (($1 >= 832 && $1 <= 1343)); then le $((0x400 | ($1 - 320))) 2
  else le $((0xFC00 | $1 / 32)) 2; fi
}
s_resize() { byte 5; s_side "$1"; s_side "$2"; }
s_window() {  # id, data1, data2; a close takes one more byte
  byte 6; byte "$1"; [ "$1" = 14 ] && byte 0; le "${2:-0}" 4; le "${3:-0}" 4
}
s_fullscreen() { byte 8; byte "$1"; }  # 0 F11, 1 Alt+Return; 2 repeat
s_quit() { byte 9; byte 0; }
s_idle() { byte 10; byte $(( $1 - 1 )); }
s_keypad() { byte 11; byte "$1"; }  # 0-9, 10 "+", 11 "-"
s_frame() { byte 12; }
s_typed() { local s=$1 i; for ((i = 0; i < ${#s}; i++)); do byte 13; byte "$(code_of "${s:i:1}")"; s_idle 1; done; }
s_arrow() { s_key "$1"; s_key_up "$1"; s_idle 1; }
size_changed=6 close=14 exposed=3

# e2e OpensAtTheLargestWholeZoom / RightArrowTurnsADE.
s_idle 1; s_frame; for i in 1 2 3 4 5; do s_arrow $sc_right; done; s_frame; s_idle 1; s_typed 1
seed sdl/turn_right_and_end
# e2e Resized: sizes with bars, the zoom growing and shrinking.
s_idle 1; s_resize 1280 1024; s_idle 1; s_frame; s_idle 1; s_resize 700 500; s_idle 1
s_resize 1920 1080; s_window $exposed; s_idle 1; s_frame; s_arrow $sc_left; s_frame; s_idle 1
s_resize 641 446; s_idle 1
seed sdl/resized
# Sizes below any surface and beyond one, then back to a small window for
# the rest: inputs grown from this one would otherwise paint megabytes of
# bars on every event. A seed of its own, as one input takes six changes.
s_idle 1; s_resize 0 0; s_idle 1; s_resize 32704 445; s_idle 1; s_resize 700 500; s_idle 1
s_window $size_changed 0 0; s_idle 1; s_window $size_changed -2147483648 2147483647; s_idle 1
seed sdl/resized_far
# e2e Fullscreen: F11 and Alt+Return, twice each, with a frame between.
s_idle 1; s_fullscreen 0; s_idle 1; s_frame; s_arrow $sc_up; s_fullscreen 0; s_idle 1
s_fullscreen 1; s_idle 1; s_frame; s_fullscreen 3; s_fullscreen 1; s_idle 1
seed sdl/fullscreen
# e2e EndsWith: "1" from the keypad, with NumLock and without.
s_idle 1; s_keypad 1; s_idle 1
seed sdl/end_keypad_one
s_idle 1; s_key $sc_kp_end; s_idle 1; s_typed 1
seed sdl/end_keypad_without_numlock
# e2e Pen: a dot at (560, 420), "4" from the keypad and as KP_Left.
s_idle 1; s_keypad 4; s_idle 1; s_key $sc_kp_4; s_idle 1; s_typed 43
s_motion 560 420; s_button 1 1 560 420; s_idle 3; s_button 1 0 560 420; s_idle 1
s_button 3 1 10 10; s_button 2 1 -5 -5; s_idle 1; s_button 3 0 10 10; s_idle 1
seed sdl/pen
# Dots over the problem text, in the window at its opening zoom.
s_idle 1; s_motion 100 20; s_button 1 1 100 20; s_idle 1; s_motion 300 40; s_idle 1
s_button 1 0 300 40; s_idle 1
seed sdl/pen_over_text
# e2e TurnOutlineDrawAndEnd: the drag along row 400.
for i in 1 2 3 4 5; do s_arrow $sc_right; done; s_typed a
s_motion 470 400; s_button 1 1 470 400; s_idle 1
for ((x = 470; x <= 610; x += 4)); do s_motion "$x" 400; s_idle 1; done
s_button 1 0 610 400; s_idle 1; s_frame; s_idle 1; s_typed 1
seed sdl/turn_outline_draw
# e2e TrianglesToSquaresAndBack, from the keypad and the arrows.
for i in 1 2 3 4 5 6; do s_keypad 10; s_idle 1; done
for i in 1 2 3 4 5; do s_arrow $sc_right; done; s_idle 64; s_idle 64; s_frame
s_keypad 11; s_idle 1; s_arrow $sc_left; s_typed "-------"; s_idle 1
seed sdl/squares_and_back
# A flood: more key-downs in one batch than the queue holds, during the
# set-up's pause too.
for i in $(seq 70); do s_key $sc_right; done; s_idle 2; s_typed "$plus11"
for i in $(seq 70); do s_key $sc_left; done; s_idle 3
seed sdl/flood
# Typed text as an input method delivers it: kana, full-width, bad bytes.
s_text_hex e3 81 82; s_idle 1; s_text_hex ef bc 8b; s_idle 1; s_text_hex ef bc 8d; s_idle 1
s_text_hex ff; s_text_hex c0 80; s_text_hex e3 80 80; s_text_hex 61 62; s_idle 1
s_key $sc_return 256; s_text_hex 0d; s_idle 1; s_keymap; s_typed "A+!"; s_key 41; s_key 42; s_key 43; s_idle 1
seed sdl/typed_text
# e2e ClosingEnds: the close button and the window manager's quit.
s_idle 1; s_window $close; s_idle 1; seed sdl/close_in_triangles
s_typed +++; s_window $close; s_idle 1; seed sdl/close_in_morph
s_typed "$plus11"; s_idle 5; s_quit; seed sdl/close_in_pause
s_typed "$plus11"; for i in $(seq 24); do s_idle 64; done; s_frame; s_quit; seed sdl/close_in_squares

# --- keys_fuzz: typed texts (mode 0) and key-downs (mode 1) --------------
k() { byte 0; local h; for h in "$@"; do byte $(( 16#$h )); done; }
k 61; seed keys/ascii
k 0d; seed keys/return
k ef bc 8b; seed keys/fullwidth_plus
k e3 80 80; seed keys/ideographic_space
k e3 81 82; seed keys/kana
k c0 80; seed keys/overlong
k ed a0 80; seed keys/surrogate
k f4 90 80 80; seed keys/beyond_unicode
k ef bd 9e ef bd 9f; seed keys/two_chars
kd() { byte "$1"; le "$2" 2; le "${3:-0}" 4; le "${4:-0}" 2; }  # mode, scancode, key, mod
kshift=1 kcaps=8192 kctrl=64
kd 1 $sc_right; seed keys/down_right
kd 1 46 0 $kshift; seed keys/down_shift_equals      # "+" on a US keyboard
kd 5 51 0 $kshift; seed keys/down_jis_shift_semicolon
kd 1 4 0 $kcaps; seed keys/down_caps_a
kd 1 30 0 $kshift; seed keys/down_shift_one
kd 1 $sc_kp_1; seed keys/down_keypad_one
kd 1 4 0 $kctrl; seed keys/down_ctrl_a
kd 3 4 233 0; seed keys/down_any_keycode
# A page's keydown (mode 9): flags (1 Shift, 2 key code 229, 4 key
# "Process"), the key code unless flag 2, the code's length and bytes, then
# the key.
bytes_of() { local s=$1 i; for ((i = 0; i < ${#s}; i++)); do byte "$(code_of "${s:i:1}")"; done; }
pk() { byte 9; byte "$1"; if (( ($1 & 2) == 0 )); then le "$2" 2; fi; byte ${#3}; bytes_of "$3"; buf+="$4"; }
pk 0 39 ArrowRight ArrowRight; seed keys/page_arrow
pk 6 0 Digit3 ""; seed keys/page_held_digit
pk 7 0 Semicolon ""; seed keys/page_held_shift_semicolon
pk 0 187 Equal '\xef\xbc\x8b'; seed keys/page_fullwidth_plus
