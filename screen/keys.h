// What a key press gives the lesson: one character. The arrow keys give
// codes 28 to 31 (right 28, left 29, up 30, down 31); Enter, Esc, Backspace
// and Tab give the characters of codes 13, 27, 8 and 9; printable keys give
// their ASCII character, case kept. Full-width forms of ASCII characters, as
// a Japanese input method commits them, give the ASCII character.
// Everything else gives nothing.
//
// Every backend maps through here: the ones that receive text (the page,
// the headless runtime) with KeyOfText, the window with its key-down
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

// The key of one typed character (UTF-8): a printable ASCII character or
// its full-width form, or one of "\r", "\x1b", "\b" and "\t". Nothing when
// the text is not a single such character.
std::optional<char> KeyOfText(std::string_view utf8);

}  // namespace screen
