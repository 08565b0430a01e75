// Keys: the window's translation of key-downs into the lesson's characters
// on US, JIS, AZERTY and QWERTZ keyboards, its agreement with the text
// mapping the other backends use, and what Enter, Esc, Backspace and Tab do
// in the lessons.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "screen/sdl/sdl_keys.h"
#include "tests/support/support.h"

namespace {

using screen::KeyLayout;
using screen::KeyOfKeyDown;
using testing_support::Near;
using testing_support::SamePicture;
using testing_support::Started;
using lesson::Routine;

constexpr int kNothing = -1;

struct KeyDownCase {
  SDL_Scancode scancode;
  SDL_Keycode key;  // the keycode SDL reports: the key's unshifted character
  Uint16 mod;
  int gives;  // a character, or kNothing
};

std::string Describe(const KeyDownCase& c) {
  return std::string(SDL_GetScancodeName(c.scancode)) + " key " + std::to_string(c.key) +
         " mod 0x" + [&] {
           char buf[8];
           std::snprintf(buf, sizeof buf, "%x", c.mod);
           return std::string(buf);
         }();
}

void ExpectTable(const std::vector<KeyDownCase>& cases, KeyLayout layout) {
  for (const KeyDownCase& c : cases) {
    const auto got = KeyOfKeyDown(c.scancode, c.key, c.mod, layout);
    if (c.gives == kNothing) {
      EXPECT_FALSE(got.has_value()) << Describe(c) << " gave " << static_cast<int>(*got);
    } else {
      ASSERT_TRUE(got.has_value()) << Describe(c) << " gave nothing";
      EXPECT_EQ(static_cast<int>(*got), c.gives) << Describe(c);
    }
  }
}

constexpr Uint16 kNone = KMOD_NONE, kShift = KMOD_LSHIFT, kRShift = KMOD_RSHIFT, kCaps = KMOD_CAPS,
                 kNum = KMOD_NUM;

// What every layout has alike: letters, the keypad, the control keys and
// the arrows, and the keys and modifiers that give nothing.
std::vector<KeyDownCase> CommonCases() {
  return {
      // Letters take their case from Shift and Caps Lock together.
      {SDL_SCANCODE_A, SDLK_a, kNone, 'a'},
      {SDL_SCANCODE_A, SDLK_a, kShift, 'A'},
      {SDL_SCANCODE_A, SDLK_a, kRShift, 'A'},
      {SDL_SCANCODE_A, SDLK_a, kCaps, 'A'},
      {SDL_SCANCODE_A, SDLK_a, kShift | kCaps, 'a'},
      {SDL_SCANCODE_S, SDLK_s, kCaps | kNum, 'S'},
      {SDL_SCANCODE_T, SDLK_t, kNum, 't'},
      {SDL_SCANCODE_D, SDLK_d, kShift, 'D'},
      // A layout that moves letters (AZERTY's A is where Q is) is followed.
      {SDL_SCANCODE_Q, SDLK_a, kNone, 'a'},
      // Caps Lock changes no digit.
      {SDL_SCANCODE_3, SDLK_3, kCaps, '3'},
      {SDL_SCANCODE_1, SDLK_1, kNone, '1'},
      {SDL_SCANCODE_9, SDLK_9, kNone, '9'},
      // The keypad, with NumLock on or off and with Shift.
      {SDL_SCANCODE_KP_1, SDLK_KP_1, kNum, '1'},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, kNone, '1'},
      {SDL_SCANCODE_KP_3, SDLK_KP_3, kNum, '3'},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, kShift | kNum, '0'},
      {SDL_SCANCODE_KP_9, SDLK_KP_9, kNum, '9'},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, kNone, '+'},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, kShift, '+'},
      {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, kNum, '-'},
      {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, kNone, '*'},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, kNone, '/'},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, kNum, '.'},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, kNone, 13},
      // Control keys, Shift or not.
      {SDL_SCANCODE_RETURN, SDLK_RETURN, kNone, 13},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, kShift, 13},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, kNone, 27},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, kNone, 8},
      {SDL_SCANCODE_TAB, SDLK_TAB, kNone, 9},
      {SDL_SCANCODE_TAB, SDLK_TAB, kShift, 9},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, kNone, ' '},
      // Arrows, whatever is held.
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, kNone, 28},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, kShift, 29},
      {SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL, 30},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, kCaps | kNum, 31},
      // Shortcuts of the desktop and AltGr levels give nothing.
      {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, kNothing},
      {SDL_SCANCODE_1, SDLK_1, KMOD_RCTRL, kNothing},
      {SDL_SCANCODE_3, SDLK_3, KMOD_LALT, kNothing},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, kNothing},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_LGUI | kNum, kNothing},
      {SDL_SCANCODE_E, SDLK_e, KMOD_MODE, kNothing},
      // Keys without a character.
      {SDL_SCANCODE_F1, SDLK_F1, kNone, kNothing},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, kShift, kNothing},
      {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, kCaps, kNothing},
      {SDL_SCANCODE_HOME, SDLK_HOME, kNone, kNothing},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, kNone, kNothing},
      {SDL_SCANCODE_INSERT, SDLK_INSERT, kShift, kNothing},
      {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, kNone, kNothing},
      // A letter outside ASCII (a German layout's "ä") gives nothing.
      {SDL_SCANCODE_APOSTROPHE, 0xE4, kNone, kNothing},
  };
}

TEST(KeyDown, UsKeyboard) {
  std::vector<KeyDownCase> cases = CommonCases();
  const std::vector<KeyDownCase> us = {
      {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kNone, '='},
      {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kShift, '+'},
      {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kRShift | kCaps, '+'},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, kNone, '-'},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, kShift, '_'},
      // Shifted digits give their symbol, never the digit: Shift+"1" must
      // not end the lesson, nor Shift+"3" print the hint.
      {SDL_SCANCODE_1, SDLK_1, kShift, '!'},
      {SDL_SCANCODE_2, SDLK_2, kShift, '@'},
      {SDL_SCANCODE_3, SDLK_3, kShift, '#'},
      {SDL_SCANCODE_6, SDLK_6, kShift, '^'},
      {SDL_SCANCODE_9, SDLK_9, kShift, '('},
      {SDL_SCANCODE_0, SDLK_0, kShift, ')'},
      {SDL_SCANCODE_0, SDLK_0, kShift | kCaps, ')'},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, kNone, ';'},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, kShift, ':'},
      {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, kNone, '\''},
      {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, kShift, '"'},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, kShift, '{'},
      {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, kNone, '\\'},
      {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, kShift, '|'},
      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, kShift, '~'},
      {SDL_SCANCODE_SLASH, SDLK_SLASH, kShift, '?'},
      // Dvorak keeps the US pairs on other keys: the key SDL calls "Q"
      // types "'", and Shift makes it '"'.
      {SDL_SCANCODE_Q, SDLK_QUOTE, kShift, '"'},
      // A shifted character the US pairs do not know gives nothing.
      {SDL_SCANCODE_EQUALS, SDLK_CARET, kShift, kNothing},
  };
  cases.insert(cases.end(), us.begin(), us.end());
  ExpectTable(cases, KeyLayout::kUs);
}

// A JIS keyboard as SDL reports it under the X keymap "jp": the keycodes
// are the characters of its unshifted keys.
TEST(KeyDown, JisKeyboard) {
  std::vector<KeyDownCase> cases = CommonCases();
  const std::vector<KeyDownCase> jis = {
      // "+" is Shift+";", and "-" is unshifted with "=" over it.
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, kNone, ';'},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, kShift, '+'},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, kRShift | kCaps, '+'},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, kNone, '-'},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, kShift, '='},
      {SDL_SCANCODE_APOSTROPHE, SDLK_COLON, kNone, ':'},
      {SDL_SCANCODE_APOSTROPHE, SDLK_COLON, kShift, '*'},
      {SDL_SCANCODE_EQUALS, SDLK_CARET, kNone, '^'},
      {SDL_SCANCODE_EQUALS, SDLK_CARET, kShift, '~'},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_AT, kNone, '@'},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_AT, kShift, '`'},
      {SDL_SCANCODE_RIGHTBRACKET, SDLK_LEFTBRACKET, kShift, '{'},
      {SDL_SCANCODE_BACKSLASH, SDLK_RIGHTBRACKET, kShift, '}'},
      // The two backslash keys: "ろ" left of right Shift, and the yen key.
      {SDL_SCANCODE_INTERNATIONAL1, SDLK_BACKSLASH, kNone, '\\'},
      {SDL_SCANCODE_INTERNATIONAL1, SDLK_BACKSLASH, kShift, '_'},
      {SDL_SCANCODE_INTERNATIONAL3, SDLK_BACKSLASH, kShift, '|'},
      // Shifted digits: their JIS symbols.
      {SDL_SCANCODE_1, SDLK_1, kShift, '!'},
      {SDL_SCANCODE_2, SDLK_2, kShift, '"'},
      {SDL_SCANCODE_3, SDLK_3, kShift, '#'},
      {SDL_SCANCODE_6, SDLK_6, kShift, '&'},
      {SDL_SCANCODE_7, SDLK_7, kShift, '\''},
      {SDL_SCANCODE_9, SDLK_9, kShift, ')'},
      {SDL_SCANCODE_0, SDLK_0, kShift, '~'},
      // Zenkaku/Hankaku, the key left of "1", types nothing itself.
      {SDL_SCANCODE_GRAVE, SDLK_UNKNOWN, kNone, kNothing},
      {SDL_SCANCODE_INTERNATIONAL4, SDLK_UNKNOWN, kNone, kNothing},  // 変換
  };
  cases.insert(cases.end(), jis.begin(), jis.end());
  ExpectTable(cases, KeyLayout::kJis);
}

// A French AZERTY keyboard as SDL reports it under the X keymap "fr": SDL
// gives the digit row the keycodes of the digits, though its keys type
// "&", "é", '"', "'", "(", "-", "è", "_", "ç", "à" and the digits only
// with Shift. Letters move: "a" is where US keyboards have "q".
TEST(KeyDown, AzertyKeyboard) {
  std::vector<KeyDownCase> cases = CommonCases();
  // The common cases read the digit row unshifted as digits; on AZERTY it
  // gives its symbols there, which the rows below check.
  std::erase_if(cases, [](const KeyDownCase& c) {
    return c.scancode >= SDL_SCANCODE_1 && c.scancode <= SDL_SCANCODE_0 && c.gives != kNothing;
  });
  cases.insert(cases.end(), {
                                // The digit row: the digit with Shift (Caps Lock or not), its own
                                // symbol without, never the digit. "-" is the unshifted "6" key.
                                {SDL_SCANCODE_1, SDLK_1, kShift, '1'},
                                {SDL_SCANCODE_1, SDLK_1, kRShift | kCaps, '1'},
                                {SDL_SCANCODE_1, SDLK_1, kNone, '&'},
                                {SDL_SCANCODE_1, SDLK_1, kCaps, '&'},
                                {SDL_SCANCODE_2, SDLK_2, kNone, kNothing},  // "é"
                                {SDL_SCANCODE_2, SDLK_2, kShift, '2'},
                                {SDL_SCANCODE_3, SDLK_3, kNone, '"'},
                                {SDL_SCANCODE_3, SDLK_3, kShift, '3'},
                                {SDL_SCANCODE_4, SDLK_4, kNone, '\''},
                                {SDL_SCANCODE_4, SDLK_4, kShift, '4'},
                                {SDL_SCANCODE_5, SDLK_5, kNone, '('},
                                {SDL_SCANCODE_5, SDLK_5, kShift, '5'},
                                {SDL_SCANCODE_6, SDLK_6, kNone, '-'},
                                {SDL_SCANCODE_6, SDLK_6, kShift, '6'},
                                {SDL_SCANCODE_7, SDLK_7, kNone, kNothing},  // "è"
                                {SDL_SCANCODE_8, SDLK_8, kNone, '_'},
                                {SDL_SCANCODE_9, SDLK_9, kNone, kNothing},  // "ç"
                                {SDL_SCANCODE_9, SDLK_9, kShift, '9'},
                                {SDL_SCANCODE_0, SDLK_0, kNone, kNothing},  // "à"
                                {SDL_SCANCODE_0, SDLK_0, kShift, '0'},
                                // AltGr levels ("~", "#", "{" ...) give nothing.
                                {SDL_SCANCODE_3, SDLK_3, KMOD_MODE, kNothing},
                                {SDL_SCANCODE_3, SDLK_3, KMOD_MODE | kShift, kNothing},
                                // "+" is Shift+"=", on the key right of ")".
                                {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kNone, '='},
                                {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kShift, '+'},
                                {SDL_SCANCODE_MINUS, SDLK_RIGHTPAREN, kNone, ')'},
                                {SDL_SCANCODE_MINUS, SDLK_RIGHTPAREN, kShift, kNothing},  // "°"
                                // Letters where AZERTY puts them.
                                {SDL_SCANCODE_Q, SDLK_a, kShift, 'A'},
                                {SDL_SCANCODE_W, SDLK_z, kNone, 'z'},
                                {SDL_SCANCODE_SEMICOLON, SDLK_m, kShift, 'M'},
                                // The punctuation of the bottom row and its shifted forms.
                                {SDL_SCANCODE_M, SDLK_COMMA, kNone, ','},
                                {SDL_SCANCODE_M, SDLK_COMMA, kShift, '?'},
                                {SDL_SCANCODE_COMMA, SDLK_SEMICOLON, kShift, '.'},
                                {SDL_SCANCODE_PERIOD, SDLK_COLON, kShift, '/'},
                                {SDL_SCANCODE_SLASH, SDLK_EXCLAIM, kNone, '!'},
                                {SDL_SCANCODE_SLASH, SDLK_EXCLAIM, kShift, kNothing},  // "§"
                                {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, kShift, '>'},
                                {SDL_SCANCODE_RIGHTBRACKET, SDLK_DOLLAR, kNone, '$'},
                                {SDL_SCANCODE_BACKSLASH, SDLK_ASTERISK, kNone, '*'},
                                // Keys outside ASCII unshifted: nothing; shifted, their ASCII symbol.
                                {SDL_SCANCODE_APOSTROPHE, 0xF9, kNone, kNothing},  // "ù"
                                {SDL_SCANCODE_APOSTROPHE, 0xF9, kShift, '%'},
                                {SDL_SCANCODE_GRAVE, 0xB2, kNone, kNothing},  // "²"
                                {SDL_SCANCODE_GRAVE, 0xB2, kShift, '~'},
                            });
  ExpectTable(cases, KeyLayout::kAzerty);
}

// A German QWERTZ keyboard under the X keymap "de": the digits are
// unshifted as on US keyboards, "+" and "-" are keys of their own (right of
// "ü" and right of "."), and Shift gives other symbols than US ones.
TEST(KeyDown, QwertzKeyboard) {
  std::vector<KeyDownCase> cases = CommonCases();
  cases.insert(cases.end(), {
                                {SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, kNone, '+'},
                                {SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, kShift, '*'},
                                {SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, KMOD_MODE, kNothing},  // "~"
                                {SDL_SCANCODE_SLASH, SDLK_MINUS, kNone, '-'},
                                {SDL_SCANCODE_SLASH, SDLK_MINUS, kShift, '_'},
                                // Shifted digits: their German symbols, or nothing for "§".
                                {SDL_SCANCODE_1, SDLK_1, kShift, '!'},
                                {SDL_SCANCODE_2, SDLK_2, kShift, '"'},
                                {SDL_SCANCODE_3, SDLK_3, kShift, kNothing},
                                {SDL_SCANCODE_4, SDLK_4, kShift, '$'},
                                {SDL_SCANCODE_6, SDLK_6, kShift, '&'},
                                {SDL_SCANCODE_7, SDLK_7, kShift, '/'},
                                {SDL_SCANCODE_9, SDLK_9, kShift, ')'},
                                {SDL_SCANCODE_0, SDLK_0, kShift, '='},
                                {SDL_SCANCODE_0, SDLK_0, kShift | kCaps, '='},
                                // "z" and "y" swap places.
                                {SDL_SCANCODE_Y, SDLK_z, kNone, 'z'},
                                {SDL_SCANCODE_Z, SDLK_y, kShift, 'Y'},
                                {SDL_SCANCODE_BACKSLASH, SDLK_HASH, kNone, '#'},
                                {SDL_SCANCODE_BACKSLASH, SDLK_HASH, kShift, '\''},
                                {SDL_SCANCODE_COMMA, SDLK_COMMA, kShift, ';'},
                                {SDL_SCANCODE_PERIOD, SDLK_PERIOD, kShift, ':'},
                                {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, kShift, '>'},
                                // "ß" unshifted is no ASCII key; Shift makes it "?".
                                {SDL_SCANCODE_MINUS, 0xDF, kNone, kNothing},
                                {SDL_SCANCODE_MINUS, 0xDF, kShift, '?'},
                                // Umlauts give nothing, shifted or not.
                                {SDL_SCANCODE_LEFTBRACKET, 0xFC, kShift, kNothing},
                                {SDL_SCANCODE_SEMICOLON, 0xF6, kNone, kNothing},
                            });
  ExpectTable(cases, KeyLayout::kQwertz);
}

// What the lesson's own keys need on each layout, side by side: the key a
// pupil presses for "+", "-", "1" and "3", and a key that looks alike and
// must not act (Shift+"1" on US and JIS, the unshifted "1" key on AZERTY).
TEST(KeyDown, TheLessonsKeysOnEveryLayout) {
  struct Case {
    const char* layout_name;
    KeyLayout layout;
    KeyDownCase key;
  };
  const Case cases[] = {
      {"us +", KeyLayout::kUs, {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kShift, '+'}},
      {"us -", KeyLayout::kUs, {SDL_SCANCODE_MINUS, SDLK_MINUS, kNone, '-'}},
      {"us 1", KeyLayout::kUs, {SDL_SCANCODE_1, SDLK_1, kNone, '1'}},
      {"us 3", KeyLayout::kUs, {SDL_SCANCODE_3, SDLK_3, kNone, '3'}},
      {"us Shift+1", KeyLayout::kUs, {SDL_SCANCODE_1, SDLK_1, kShift, '!'}},
      {"jis +", KeyLayout::kJis, {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, kShift, '+'}},
      {"jis -", KeyLayout::kJis, {SDL_SCANCODE_MINUS, SDLK_MINUS, kNone, '-'}},
      {"jis 1", KeyLayout::kJis, {SDL_SCANCODE_1, SDLK_1, kNone, '1'}},
      {"jis 3", KeyLayout::kJis, {SDL_SCANCODE_3, SDLK_3, kNone, '3'}},
      {"jis Shift+1", KeyLayout::kJis, {SDL_SCANCODE_1, SDLK_1, kShift, '!'}},
      {"azerty +", KeyLayout::kAzerty, {SDL_SCANCODE_EQUALS, SDLK_EQUALS, kShift, '+'}},
      {"azerty -", KeyLayout::kAzerty, {SDL_SCANCODE_6, SDLK_6, kNone, '-'}},
      {"azerty 1", KeyLayout::kAzerty, {SDL_SCANCODE_1, SDLK_1, kShift, '1'}},
      {"azerty 3", KeyLayout::kAzerty, {SDL_SCANCODE_3, SDLK_3, kShift, '3'}},
      {"azerty & (the 1 key)", KeyLayout::kAzerty, {SDL_SCANCODE_1, SDLK_1, kNone, '&'}},
      {"qwertz +", KeyLayout::kQwertz, {SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, kNone, '+'}},
      {"qwertz -", KeyLayout::kQwertz, {SDL_SCANCODE_SLASH, SDLK_MINUS, kNone, '-'}},
      {"qwertz 1", KeyLayout::kQwertz, {SDL_SCANCODE_1, SDLK_1, kNone, '1'}},
      {"qwertz 3", KeyLayout::kQwertz, {SDL_SCANCODE_3, SDLK_3, kNone, '3'}},
      {"qwertz Shift+1", KeyLayout::kQwertz, {SDL_SCANCODE_1, SDLK_1, kShift, '!'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout_name);
    ExpectTable({c.key}, c.layout);
  }
}

// Each layout as SDL reports its keys, told apart; a layout none of the
// rules knows is read as US.
TEST(KeyDown, AzertyAndQwertzAreToldApart) {
  using Keys = std::map<SDL_Scancode, SDL_Keycode>;
  // The US keycodes of the keys the rules look at.
  const Keys us = {{SDL_SCANCODE_Q, SDLK_q},
                   {SDL_SCANCODE_W, SDLK_w},
                   {SDL_SCANCODE_Y, SDLK_y},
                   {SDL_SCANCODE_Z, SDLK_z},
                   {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE},
                   {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET}};
  const auto with = [&us](Keys changes) {
    Keys k = us;
    for (const auto& [scancode, key] : changes) k[scancode] = key;
    return k;
  };
  struct Case {
    const char* name;
    Keys keys;
    KeyLayout layout;
  };
  const Case cases[] = {
      {"us", us, KeyLayout::kUs},
      {"fr",
       with({{SDL_SCANCODE_Q, SDLK_a},
             {SDL_SCANCODE_W, SDLK_z},
             {SDL_SCANCODE_A, SDLK_q},
             {SDL_SCANCODE_APOSTROPHE, 0xF9},
             {SDL_SCANCODE_LEFTBRACKET, SDLK_CARET}}),
       KeyLayout::kAzerty},
      {"de",
       with({{SDL_SCANCODE_Y, SDLK_z},
             {SDL_SCANCODE_Z, SDLK_y},
             {SDL_SCANCODE_APOSTROPHE, 0xE4},
             {SDL_SCANCODE_LEFTBRACKET, 0xFC}}),
       KeyLayout::kQwertz},
      {"jp", with({{SDL_SCANCODE_APOSTROPHE, SDLK_COLON}, {SDL_SCANCODE_LEFTBRACKET, SDLK_AT}}),
       KeyLayout::kJis},
      // Only one of the two keys of a rule moved: no match.
      {"q moved alone", with({{SDL_SCANCODE_Q, SDLK_a}}), KeyLayout::kUs},
      {"y moved alone", with({{SDL_SCANCODE_Y, SDLK_z}}), KeyLayout::kUs},
      // Dvorak moves letters but none of these ways.
      {"dvorak",
       with({{SDL_SCANCODE_Q, SDLK_QUOTE},
             {SDL_SCANCODE_W, SDLK_COMMA},
             {SDL_SCANCODE_Y, SDLK_f},
             {SDL_SCANCODE_Z, SDLK_SEMICOLON},
             {SDL_SCANCODE_APOSTROPHE, SDLK_MINUS},
             {SDL_SCANCODE_LEFTBRACKET, SDLK_SLASH}}),
       KeyLayout::kUs},
  };
  for (const Case& c : cases) {
    const auto layout = screen::LayoutFrom([&](SDL_Scancode s) {
      const auto it = c.keys.find(s);
      return it == c.keys.end() ? SDLK_UNKNOWN : it->second;
    });
    EXPECT_EQ(layout, c.layout) << c.name;
  }
}

TEST(KeyDown, TheLayoutIsToldFromTheKeysThatDiffer) {
  using Keys = std::map<SDL_Scancode, SDL_Keycode>;
  struct Case {
    const char* name;
    Keys keys;  // what SDL reports where it differs from "unknown"
    KeyLayout layout;
  };
  const Case cases[] = {
      {"us",
       {{SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE}, {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET}},
       KeyLayout::kUs},
      {"jp",
       {{SDL_SCANCODE_APOSTROPHE, SDLK_COLON}, {SDL_SCANCODE_LEFTBRACKET, SDLK_AT}},
       KeyLayout::kJis},
      {"jp, one key remapped", {{SDL_SCANCODE_LEFTBRACKET, SDLK_AT}}, KeyLayout::kJis},
      {"de", {{SDL_SCANCODE_APOSTROPHE, 0xE4}, {SDL_SCANCODE_LEFTBRACKET, 0xFC}}, KeyLayout::kUs},
      {"nothing known", {}, KeyLayout::kUs},
  };
  for (const Case& c : cases) {
    const auto layout = screen::LayoutFrom([&](SDL_Scancode s) {
      const auto it = c.keys.find(s);
      return it == c.keys.end() ? SDLK_UNKNOWN : it->second;
    });
    EXPECT_EQ(layout, c.layout) << c.name;
  }
}

// The window and the backends that receive text give the lesson the same
// characters for the same keys.
TEST(KeyDown, AgreesWithTheTextMapping) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode key;
    const char* text;
  };
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, SDLK_RETURN, "\r"},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, "\x1b"},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "\b"},
      {SDL_SCANCODE_TAB, SDLK_TAB, "\t"},
      {SDL_SCANCODE_3, SDLK_3, "３"},
      {SDL_SCANCODE_A, SDLK_a, "ａ"},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, "－"},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, "＋"},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, "　"},
  };
  for (const Case& c : cases) {
    for (const KeyLayout layout : {KeyLayout::kUs, KeyLayout::kJis}) {
      const auto down = KeyOfKeyDown(c.scancode, c.key, KMOD_NONE, layout);
      const auto text = screen::KeyOfText(c.text);
      ASSERT_TRUE(down.has_value()) << SDL_GetScancodeName(c.scancode);
      ASSERT_TRUE(text.has_value()) << c.text;
      EXPECT_EQ(*down, *text) << SDL_GetScancodeName(c.scancode);
    }
  }
  // Other control characters are no keys.
  for (const char* text : {"\n", "\x01", "\x7f", "\r\n"}) {
    EXPECT_FALSE(screen::KeyOfText(text).has_value()) << static_cast<int>(text[0]);
  }
}

// --- The page's keydowns ----------------------------------------------------

struct PageCase {
  const char* key;   // KeyboardEvent.key
  const char* code;  // KeyboardEvent.code
  bool shift;
  unsigned long key_code;
  int gives;  // a character, or kNothing
};

// Checks what the page gives the lesson for one keydown.
void ExpectPageKey(const PageCase& c) {
  const auto got = screen::KeyOfKeyboardEvent(c.key, c.code, c.shift, c.key_code);
  const std::string at = std::string("key \"") + c.key + "\" code " + c.code +
                         (c.shift ? " shift" : "") + " key code " + std::to_string(c.key_code);
  if (c.gives == kNothing) {
    EXPECT_FALSE(got.has_value()) << at << " gave " << static_cast<int>(*got);
  } else {
    ASSERT_TRUE(got.has_value()) << at << " gave nothing";
    EXPECT_EQ(static_cast<int>(*got), c.gives) << at;
  }
}

// The page reads a keydown's key; while an input method holds the key
// ("Process", key code 229) it reads the key's place instead, on either
// layout.
TEST(PageKeyDown, KeyOrHeldKeyByItsPlace) {
  const PageCase cases[] = {
      // The key's name: arrows, one typed character, nothing else.
      {"ArrowRight", "ArrowRight", false, 39, screen::kRightCode},
      {"ArrowLeft", "ArrowLeft", true, 37, screen::kLeftCode},
      {"ArrowUp", "ArrowUp", false, 38, screen::kUpCode},
      {"ArrowDown", "ArrowDown", false, 40, screen::kDownCode},
      {"a", "KeyA", false, 65, 'a'},
      {"A", "KeyA", true, 65, 'A'},
      {"+", "Semicolon", true, 187, '+'},
      {"＋", "Equal", false, 0, '+'},
      {"３", "Digit3", false, 0, '3'},
      {"!", "Digit1", true, 49, '!'},
      {"Enter", "Enter", false, 13, kNothing},
      {"Shift", "ShiftLeft", true, 16, kNothing},
      {"F5", "F5", false, 116, kNothing},
      // Kana by their place (see OtherScripts); on a key with no Latin
      // letter or digit, nothing.
      {"あ", "IntlRo", false, 0, kNothing},
      {"é", "KeyE", false, 0, kNothing},
      {"", "", false, 0, kNothing},
      // Held by an input method: the code's key.
      {"Process", "KeyA", false, 229, 'a'},
      {"Process", "KeyZ", true, 229, 'Z'},
      {"Process", "Digit3", false, 229, '3'},
      {"Process", "Digit3", true, 229, kNothing},  // a symbol on every layout
      {"Process", "Numpad7", true, 229, '7'},
      {"Process", "NumpadAdd", false, 229, '+'},
      {"Process", "NumpadSubtract", false, 229, '-'},
      {"Process", "Minus", false, 229, '-'},
      {"Process", "Minus", true, 229, kNothing},
      {"Process", "Equal", true, 229, '+'},      // US: Shift with "="
      {"Process", "Semicolon", true, 229, '+'},  // JIS: Shift with ";"
      {"Process", "Equal", false, 229, kNothing},
      {"Process", "Semicolon", false, 229, kNothing},
      {"Process", "ArrowUp", false, 229, screen::kUpCode},
      {"Process", "Space", false, 229, kNothing},
      {"Process", "Key", false, 229, kNothing},
      {"Process", "KeyAB", false, 229, kNothing},
      {"Process", "Digit", false, 229, kNothing},
      {"Process", "Keya", false, 229, kNothing},
      // Key code 229 alone is enough, whatever the key says.
      {"a", "KeyB", false, 229, 'b'},
      {"Process", "KeyQ", false, 0, 'q'},
  };
  for (const PageCase& c : cases) ExpectPageKey(c);
}

// The page and the window give the lesson the same character for the
// same key.
TEST(PageKeyDown, AgreesWithTheWindow) {
  struct Case {
    const char* key;
    const char* code;
    SDL_Scancode scancode;
    SDL_Keycode sym;
  };
  const Case cases[] = {
      {"ArrowRight", "ArrowRight", SDL_SCANCODE_RIGHT, SDLK_RIGHT},
      {"ArrowDown", "ArrowDown", SDL_SCANCODE_DOWN, SDLK_DOWN},
      {"3", "Digit3", SDL_SCANCODE_3, SDLK_3},
      {"a", "KeyA", SDL_SCANCODE_A, SDLK_a},
      {"-", "Minus", SDL_SCANCODE_MINUS, SDLK_MINUS},
      {"+", "NumpadAdd", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS},
  };
  for (const Case& c : cases) {
    const auto window = KeyOfKeyDown(c.scancode, c.sym, KMOD_NONE, KeyLayout::kUs);
    for (const unsigned long key_code : {0UL, 229UL}) {
      const auto page = screen::KeyOfKeyboardEvent(key_code == 229 ? "Process" : c.key, c.code,
                                                   false, key_code);
      ASSERT_TRUE(window.has_value()) << c.key;
      EXPECT_EQ(page, window) << c.key << " key code " << key_code;
    }
  }
}

// --- Layouts of other scripts than Latin --------------------------------------

// One key on a layout whose letters are not Latin, as the window sees it
// (its scancode, the keycode SDL reports: the key's unshifted character, and
// the modifiers) and as the page does (KeyboardEvent key, code, shiftKey),
// and the lesson key both must give.
struct OtherScriptCase {
  const char* layout;
  SDL_Scancode scancode;
  SDL_Keycode sym;
  Uint16 mod;
  const char* key;
  const char* code;
  int gives;  // a character, or kNothing
};

// The letters the lesson reads (a, s, d, t, either case) are the Latin
// letters of their keys; Shift and Caps Lock give the case; digits, "+"
// and "-" are where a US layout has them. Keys whose US character is no
// letter give nothing for their letters.
TEST(OtherScripts, LettersByTheirPlaceDigitsAsTheyAre) {
  const OtherScriptCase cases[] = {
      // Russian (X keymap "ru").
      {"ru", SDL_SCANCODE_A, 0x444, kNone, "ф", "KeyA", 'a'},
      {"ru", SDL_SCANCODE_A, 0x444, kShift, "Ф", "KeyA", 'A'},
      {"ru", SDL_SCANCODE_S, 0x44B, kShift, "Ы", "KeyS", 'S'},
      {"ru", SDL_SCANCODE_S, 0x44B, kNone, "ы", "KeyS", 's'},
      {"ru", SDL_SCANCODE_D, 0x432, kShift, "В", "KeyD", 'D'},
      {"ru", SDL_SCANCODE_T, 0x435, kNone, "е", "KeyT", 't'},
      {"ru", SDL_SCANCODE_Q, 0x439, kNone, "й", "KeyQ", 'q'},
      {"ru", SDL_SCANCODE_1, SDLK_1, kNone, "1", "Digit1", '1'},
      {"ru", SDL_SCANCODE_1, SDLK_1, kShift, "!", "Digit1", '!'},
      {"ru", SDL_SCANCODE_3, SDLK_3, kNone, "3", "Digit3", '3'},
      {"ru", SDL_SCANCODE_9, SDLK_9, kNone, "9", "Digit9", '9'},
      {"ru", SDL_SCANCODE_EQUALS, SDLK_EQUALS, kShift, "+", "Equal", '+'},
      {"ru", SDL_SCANCODE_MINUS, SDLK_MINUS, kNone, "-", "Minus", '-'},
      // "ж" where US keyboards have ";": no letter there, and Shift with it
      // is no "+" (on US keyboards Shift+";" is ":" anyway).
      {"ru", SDL_SCANCODE_SEMICOLON, 0x436, kNone, "ж", "Semicolon", kNothing},
      {"ru", SDL_SCANCODE_SEMICOLON, 0x436, kShift, "Ж", "Semicolon", kNothing},
      {"ru", SDL_SCANCODE_GRAVE, 0x451, kNone, "ё", "Backquote", kNothing},
      // Ukrainian: "і" where US keyboards have "s".
      {"ua", SDL_SCANCODE_S, 0x456, kNone, "і", "KeyS", 's'},
      {"ua", SDL_SCANCODE_S, 0x456, kShift, "І", "KeyS", 'S'},
      {"ua", SDL_SCANCODE_A, 0x444, kNone, "ф", "KeyA", 'a'},
      {"ua", SDL_SCANCODE_D, 0x432, kNone, "в", "KeyD", 'd'},
      {"ua", SDL_SCANCODE_T, 0x435, kShift, "Е", "KeyT", 'T'},
      {"ua", SDL_SCANCODE_RIGHTBRACKET, 0x457, kNone, "ї", "BracketRight", kNothing},
      {"ua", SDL_SCANCODE_3, SDLK_3, kNone, "3", "Digit3", '3'},
      // Greek: where the layout types ASCII, that stays (";" on the "q" key).
      {"gr", SDL_SCANCODE_A, 0x3B1, kNone, "α", "KeyA", 'a'},
      {"gr", SDL_SCANCODE_A, 0x3B1, kShift, "Α", "KeyA", 'A'},
      {"gr", SDL_SCANCODE_S, 0x3C3, kShift, "Σ", "KeyS", 'S'},
      {"gr", SDL_SCANCODE_D, 0x3B4, kNone, "δ", "KeyD", 'd'},
      {"gr", SDL_SCANCODE_T, 0x3C4, kNone, "τ", "KeyT", 't'},
      {"gr", SDL_SCANCODE_W, 0x3C2, kNone, "ς", "KeyW", 'w'},
      {"gr", SDL_SCANCODE_Q, SDLK_SEMICOLON, kNone, ";", "KeyQ", ';'},
      {"gr", SDL_SCANCODE_1, SDLK_1, kNone, "1", "Digit1", '1'},
      // Hebrew and Japanese kana have no capitals: Shift gives the case.
      {"il", SDL_SCANCODE_A, 0x5E9, kNone, "ש", "KeyA", 'a'},
      {"jp kana", SDL_SCANCODE_A, 0x3061, kNone, "ち", "KeyA", 'a'},
      {"jp kana", SDL_SCANCODE_S, 0x3068, kShift, "と", "KeyS", 'S'},
      // Shortcuts stay shortcuts.
      {"ru", SDL_SCANCODE_A, 0x444, KMOD_LCTRL, nullptr, nullptr, kNothing},
      {"ru", SDL_SCANCODE_T, 0x435, KMOD_MODE, nullptr, nullptr, kNothing},
  };
  for (const OtherScriptCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + SDL_GetScancodeName(c.scancode) + " mod 0x" +
                 std::to_string(c.mod));
    ExpectTable({{c.scancode, c.sym, c.mod, c.gives}}, KeyLayout::kUs);
    if (c.key == nullptr) continue;  // the page keeps those keys for the browser
    const auto page = screen::KeyOfKeyboardEvent(c.key, c.code, (c.mod & KMOD_SHIFT) != 0, 0);
    if (c.gives == kNothing) {
      EXPECT_FALSE(page.has_value()) << "page: " << c.key << " gave " << static_cast<int>(*page);
    } else {
      ASSERT_TRUE(page.has_value()) << "page: " << c.key << " gave nothing";
      EXPECT_EQ(static_cast<int>(*page), c.gives) << "page: " << c.key;
    }
  }
}

// Caps Lock: the window has the unshifted key and the lock; the page has
// the letter the lock made, a capital, and no Shift.
TEST(OtherScripts, CapsLockGivesCapitals) {
  EXPECT_EQ(KeyOfKeyDown(SDL_SCANCODE_S, 0x44B, kCaps, KeyLayout::kUs), 'S');
  EXPECT_EQ(KeyOfKeyDown(SDL_SCANCODE_S, 0x44B, kCaps | kShift, KeyLayout::kUs), 's');
  EXPECT_EQ(screen::KeyOfKeyboardEvent("Ы", "KeyS", false, 0), 'S');
  EXPECT_EQ(screen::KeyOfKeyboardEvent("ы", "KeyS", true, 0), 's');  // Shift with Caps Lock
  EXPECT_EQ(screen::KeyOfKeyboardEvent("Σ", "KeyS", false, 0), 'S');
  EXPECT_EQ(screen::KeyOfKeyboardEvent("Ա", "KeyA", false, 0), 'A');  // Armenian
  EXPECT_EQ(screen::KeyOfKeyboardEvent("ա", "KeyA", true, 0), 'a');
}

// The page's digits of other scripts (Persian, Arabic, Devanagari layouts
// type them on the digit row): the digit of the key, never with Shift.
TEST(OtherScripts, PageDigitsOfOtherScripts) {
  const PageCase cases[] = {
      {"۱", "Digit1", false, 0, '1'},
      {"۳", "Digit3", false, 0, '3'},
      {"٣", "Digit3", false, 0, '3'},
      {"३", "Digit3", false, 0, '3'},
      {"۳", "Digit3", true, 0, kNothing},
      {"٣", "Numpad3", false, 0, '3'},
      {"ش", "KeyA", false, 0, 'a'},
      {"ؤ", "KeyA", true, 0, 'A'},
      // A letter of another script on a key of no letter or digit, or with
      // no code at all: nothing.
      {"ф", "", false, 0, kNothing},
      {"ф", "Key", false, 0, kNothing},
      {"ф", "KeyAB", false, 0, kNothing},
      {"ф", "Equal", true, 0, kNothing},
  };
  for (const PageCase& c : cases) ExpectPageKey(c);
}

// Latin letters outside ASCII stay what they were: nothing (a Turkish "ı",
// a Lithuanian "ą" on the digit row, a German "ä").
TEST(OtherScripts, LatinLettersOutsideAsciiStayNothing) {
  for (const char32_t cp : {U'ı', U'ą', U'ä', U'ß', U'ẞ', U'№', U'€', U'ａ'}) {
    EXPECT_FALSE(screen::OfOtherScript(cp)) << static_cast<unsigned>(cp);
  }
  EXPECT_FALSE(KeyOfKeyDown(SDL_SCANCODE_I, 0x131, kNone, KeyLayout::kUs).has_value());
  EXPECT_FALSE(screen::KeyOfKeyboardEvent("ı", "KeyI", false, 0).has_value());
  EXPECT_FALSE(screen::KeyOfKeyboardEvent("ą", "Digit1", false, 0).has_value());
  for (const char32_t cp : {U'ф', U'Ж', U'α', U'Ω', U'ש', U'ش', U'ち', U'ア', U'ｱ', U'한', U'ა'}) {
    EXPECT_TRUE(screen::OfOtherScript(cp)) << static_cast<unsigned>(cp);
  }
}

// --- Enter, Esc, Backspace and Tab in the lessons -------------------------

const char* const kControlKeys[] = {"\r", "\x1b", "\b", "\t"};

// In triangle and square mode they mean nothing: no redraw, nothing changes.
TEST(ControlKeys, MeanNothingInEitherLesson) {
  for (const bool squares : {false, true}) {
    for (const char* key : kControlKeys) {
      SCOPED_TRACE(std::string(squares ? "square mode, code " : "triangle mode, code ") +
                   std::to_string(key[0]));
      Started r;
      if (squares) r.ToSquares();
      const Routine mode = squares ? Routine::kSquareLesson : Routine::kTriangleLoop;
      ASSERT_EQ(r.lesson.current(), mode);
      r.MarkFigureArea();
      const screen::Picture before = r.picture();
      const lesson::State state = r.state();
      r.input.Type(key);
      r.Idle();
      EXPECT_EQ(r.lesson.current(), mode);
      EXPECT_FALSE(r.Redrawn());
      std::string where;
      EXPECT_TRUE(SamePicture(before, r.picture(), &where)) << where;
      EXPECT_EQ(testing_support::Changes(state, r.state()), "");
    }
  }
}

// In the morph any key draws the frame again, which clears the hint
// triangle an arrow key drew; these keys do too, and change no step.
TEST(ControlKeys, RedrawTheMorphFrameWithoutTheHint) {
  for (const char* key : kControlKeys) {
    SCOPED_TRACE("code " + std::to_string(key[0]));
    Started r;
    r.Keys("++++++");  // step 15
    const screen::Picture frame = r.picture();
    r.input.Press(screen::Arrow::kUp);
    r.Continue();
    const auto& s = r.state();
    const double hint_x = (s.DX1 + s.EX1) / 2, hint_y = (s.DY1 + s.EY1) / 2;
    ASSERT_TRUE(Near(r.picture(), hint_x, hint_y, 9)) << "no hint triangle";
    r.input.Type(key);
    r.Continue();
    EXPECT_EQ(r.lesson.current(), Routine::kMorph);
    EXPECT_FLOAT_EQ(s.PPAI, 15);
    EXPECT_FALSE(Near(r.picture(), hint_x, hint_y, 9, 0));
    std::string where;
    EXPECT_TRUE(SamePicture(frame, r.picture(), &where)) << where;
  }
}

}  // namespace
