// The lesson's printed text as text: the rows of the picture's text layer
// as UTF-8 strings, and which of them changed since they were last handed
// on. The page keeps them beside the canvas as real text, in row order, so
// that a device's reader reads the problem and the hint questions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screen/picture.h"

namespace screen {

// Text row `row` of the picture as UTF-8, as a reader reads it: each
// character in the column it starts at, a space for each empty column
// between them, and no blanks (half- or full-width) at either end. Empty
// when the row shows no text.
std::string RowText(const Picture& picture, int row);

class TextMirror {
 public:
  // Calls send(row, utf8) for every row whose text is not what was sent
  // for it last (on the first call, for every row with text), in row order.
  // Rows whose text layer did not change are not read again.
  template <typename Send>
  void Update(const Picture& picture, Send&& send) {
    for (int row = 0; row < kRows; ++row) {
      const auto r = static_cast<std::size_t>(row);
      const std::uint64_t changes = picture.RowChanges(row);
      if (read_ && changes == changes_[r]) continue;
      changes_[r] = changes;
      std::string text = RowText(picture, row);
      if (text == sent_[r]) continue;
      sent_[r] = std::move(text);
      send(row, sent_[r]);
    }
    read_ = true;
  }

 private:
  bool read_ = false;
  std::array<std::uint64_t, kRows> changes_{};
  std::array<std::string, kRows> sent_{};
};

}  // namespace screen
