// What a key press gives the lesson: one character. The arrow keys give
// codes 28 to 31 (right 28, left 29, up 30, down 31); Enter, Esc, Backspace
// and Tab give the characters of codes 13, 27, 8 and 9; printable keys give
// their ASCII character, case kept. Full-width forms of ASCII characters, as
// a Japanese input method commits them, give the ASCII character.
// Everything else gives nothing.
//
// Every backend maps through here: the page with KeyOfKeyboardEvent (its
// KeyboardEvent's key, or its code while an input method holds the key),
// the headless runtime with KeyOfText, the window with its key-down
// translation (screen/sdl/sdl_keys.*), which gives the same characters.
#pragma once

#include <optional>
#include <string_view>

namespace screen {

inline constexpr char kRightCode = 28;
inline constexpr char kLeftCode = 29;
inline constexpr char kUpCode = 30;
inline constexpr char kDownCode = 31;

inline constexpr char kBackspaceCode = 8;
inline constexpr char kTabCode = 9;
inline constexpr char kEnterCode = 13;
inline constexpr char kEscapeCode = 27;

enum class Arrow { kRight, kLeft, kUp, kDown };

char ArrowCode(Arrow a);

// Whether a character is a letter or digit of a script other than Latin
// (Greek, Cyrillic, Armenian, Hebrew, Arabic, the Indic scripts, Thai,
// Georgian, kana, Hangul...). A layout for such a script types it on a key
// where a US layout has a Latin letter or a digit, and the lesson reads the
// key as that letter or digit: "a" is the key "ф" on a Russian layout.
bool OfOtherScript(char32_t cp);

// For a letter of such a script, whether it is a capital, where the script
// has capitals (Greek, Cyrillic, Armenian); nothing for the others.
std::optional<bool> IsCapital(char32_t cp);

// The key of one typed character (UTF-8): a printable ASCII character or
// its full-width form, or one of "\r", "\x1b", "\b" and "\t". Nothing when
// the text is not a single such character.
std::optional<char> KeyOfText(std::string_view utf8);

// The arrow of a KeyboardEvent.key or .code name: "ArrowRight" and so on.
std::optional<char> ArrowOf(std::string_view name);

// The key of a KeyboardEvent.key name: an arrow's name, or one typed
// character as KeyOfText reads it ("a", "＋"); nothing for the names of
// other keys ("Shift", "F5", "Enter"), which the page keeps for itself.
std::optional<char> KeyOfName(std::string_view key);

// The character of a key held by an input method, from its place on the
// keyboard (KeyboardEvent.code names the key of a US layout there). Only
// the lesson's keys: arrows, letters, digits, "+" and "-". A shifted digit
// gives nothing (it is a symbol on every layout). "+" is Shift with "=" on
// a US layout and with ";" on a Japanese one; neither shifted key is a
// lesson key on the other layout, so both give "+".
std::optional<char> KeyOfCode(std::string_view code, bool shift);

// A page's keydown: its key, or, when an input method holds the key (key
// "Process", key code 229), its code. A letter or digit of another script
// than Latin gives the Latin letter or the digit of its key (code "KeyA" to
// "KeyZ", "Digit0" to "Digit9" or the keypad's): the letter a capital as the
// typed one is, or with Shift in a script without capitals; the digit never
// shifted (a symbol, as on every layout). On other keys it gives nothing.
std::optional<char> KeyOfKeyboardEvent(std::string_view key, std::string_view code, bool shift,
                                       unsigned long key_code);

}  // namespace screen
