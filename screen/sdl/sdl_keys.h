// The lesson's character of one SDL key-down. The window reads every key
// from its key-down with text input off, so no input method sees (and
// composes) the lesson's keys; this gives the character the key types.
//
// SDL reports the key's unshifted character (its keycode, from the layout)
// but not what Shift makes of it, and that depends on the layout: Shift+"="
// is "+" on a US keyboard, Shift+";" is "+" and "-" is unshifted on a
// Japanese (JIS) one. The shifted forms of each layout known here are in
// tables, keyed by the unshifted character, and the layout is told from
// what SDL reports for keys where the layouts differ. On French AZERTY SDL
// reports the digit row as digits, though the keys type "&", "é", '"', ...,
// "-", ... unshifted and the digits only with Shift: there the digit row
// goes by its place on the keyboard. Any other layout is read as US for its
// shifted forms; its unshifted keys and letters come from SDL as on every
// layout.
#pragma once

#include <SDL_keyboard.h>

#include <functional>
#include <optional>

namespace screen {

// US (and other QWERTY), Japanese JIS, French AZERTY, German QWERTZ.
enum class KeyLayout { kUs, kJis, kAzerty, kQwertz };

// The layout whose shifted forms apply, from the keycode SDL gives each
// scancode (SDL_GetKeyFromScancode in the program).
KeyLayout LayoutFrom(const std::function<SDL_Keycode(SDL_Scancode)>& key_of);

// The character of a key-down, or nothing:
// - arrows: codes 28 (right), 29 (left), 30 (up), 31 (down), whatever is held;
// - with Ctrl, Alt, the Windows key or AltGr held: nothing else;
// - Enter (the keypad's too), Esc, Backspace, Tab: 13, 27, 8, 9;
// - keypad digits, "+", "-", "*", "/", ".": their character, whatever
//   NumLock and Shift say;
// - letters: their case from Shift and Caps Lock; on a layout of another
//   script than Latin (Russian, Greek...), the Latin letter of the key's
//   place (the scancode's), its case as for any letter;
// - other keys: unshifted, the keycode's character; with Shift, the shifted
//   form of the layout, or nothing where the table has none (never the
//   unshifted character: Shift+"1" is "!", not "1");
// - on AZERTY the digit row: unshifted its symbol ("-" on the "6" key, or
//   nothing for a letter outside ASCII such as "é"), with Shift its digit.
std::optional<char> KeyOfKeyDown(SDL_Scancode scancode, SDL_Keycode key, Uint16 mod,
                                 KeyLayout layout);

}  // namespace screen
