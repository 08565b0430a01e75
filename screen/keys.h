// What a key press gives the lesson. The arrow keys give codes 28 to 31
// (right 28, left 29, up 30, down 31); typed text gives its character, case
// kept; full-width forms of ASCII characters give the ASCII character.
// Everything else gives nothing.
#pragma once

#include <optional>
#include <string_view>

namespace screen {

inline constexpr char kRightCode = 28;
inline constexpr char kLeftCode = 29;
inline constexpr char kUpCode = 30;
inline constexpr char kDownCode = 31;

enum class Arrow { kRight, kLeft, kUp, kDown };

char ArrowCode(Arrow a);

// The key of one typed character (UTF-8), or nothing when the text is not a
// single character with a printable ASCII form.
std::optional<char> KeyOfText(std::string_view utf8);

}  // namespace screen
