#!/usr/bin/env bash
# Writes the seed inputs of lesson_fuzz into fuzz/corpus/, in the operation
# encoding lesson_fuzz.cpp describes. Each seed reaches one part of the
# lesson, so the fuzzer starts from there rather than from noise.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$out"

buf=""
byte() { buf+=$(printf '\\x%02x' $(( $1 & 255 ))); }
le() {  # value, bytes
  local v=$1 n=$2 i
  for ((i = 0; i < n; i++)); do byte $(( (v >> (8 * i)) & 255 )); done
}
keys() {  # ASCII, 31 at most per operation
  local s=$1
  while [ -n "$s" ]; do
    local part=${s:0:31}
    s=${s:31}
    byte 1; byte ${#part}
    local i
    for ((i = 0; i < ${#part}; i++)); do
      local code
      printf -v code '%d' "'${part:i:1}"
      byte "$code"
    done
  done
}
type_hex() {  # one typed text, as hex bytes: type_hex ef bc 8b
  byte 0; byte $#
  local h
  for h in "$@"; do byte $(( 16#$h )); done
}
right=0 left=1 up=2 down=3
press() { byte 2; byte $(( $1 | (($2 - 1) << 2) )); }   # arrow, 1..16 times
idle() { byte 3; byte $(( $1 - 1 )); }                    # 1..64 passes
move() { byte 4; le "$1" 2; le "$2" 2; }                  # int16 x, y
move_far() { byte 5; le "$1" 8; le "$2" 8; }              # int64 x, y
move_window() { byte 6; le "$1" 4; le "$2" 4; }
resize() { byte 7; le "$1" 4; le "$2" 4; }
button() { byte 8; byte $(( (($1 + 1) << 1) | $2 )); }    # button, down
close_window() { byte 9; }
seed() { printf '%b' "$buf" > "$out/$1"; buf=""; }

plus11=+++++++++++
minus12=------------

idle 1; keys aAsSdDtT3; press $up 4; press $down 2; press $right 3; press $left 1
keys 9; idle 1; keys 1
seed triangle_keys

press $right 16; press $up 16; press $down 16; press $left 16; keys t; press $up 3; idle 2
seed triangle_turns

keys +++++; press $up 2; press $down 1; keys as; press $right 2; press $left 1
keys ------; idle 1
seed morph

keys $plus11; idle 1; press $right 4; press $up 5; keys aAsS3; press $down 2; keys 9; idle 1
seed squares

keys "$plus11$minus12"; idle 1; keys "$plus11-+-"; keys $minus12; idle 1
seed round_trip

move 100 200; button 0 1; idle 4; keys 44444444555555555555; keys 66666666666
move 500 300; idle 3; button 0 0; button 1 1; idle 1; button 5 1; button -1 0; idle 1
seed pen

keys $plus11; move 320 240; button 0 1; idle 8; keys 456; button 0 0; idle 1
seed pen_squares

resize 0 0; move_window 10 10; idle 1; resize -5 -7; move_window -100 -100; idle 1
resize 1920 1080; move_window 520 296; button 0 1; idle 2
resize 100000 90000; move_window 70000 60000; idle 1
seed window

button 0 1; move_far 5000000000 -5000000000; idle 1; move_far -70000 70000; idle 1
move -32768 32767; idle 1; move 32767 -32768; idle 1
seed far_pointer

type_hex; type_hex ff fe; type_hex e3 81 82; type_hex ef bc a1; type_hex e3 80 80
type_hex c0 80; type_hex ed a0 80; type_hex ef bc 8b; idle 1; close_window
seed typed_text

keys +++; close_window; idle 1
seed close_in_morph

keys $plus11; idle 1; keys 1
seed end_in_squares
