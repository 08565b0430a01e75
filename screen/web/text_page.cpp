// The page's copy of the lesson's printed text: one paragraph per text row
// in the page's #lesson-text (lang="ja", visually hidden, a polite live
// region), so a device's reader reads the problem and the hint questions
// and announces new ones.
#include "screen/web/text_page.h"

#include <emscripten.h>

namespace screen {
namespace {

// JavaScript, which the formatter would take apart:
// clang-format off
EM_JS(void, web_text_row, (int row, const char* utf8), {
  const box = document.getElementById('lesson-text');
  if (!box) return;
  if (!box.rows) {
    box.rows = [];
    for (let r = 0; r < 24; r++) {
      const p = document.createElement('p');
      p.hidden = true;
      box.appendChild(p);
      box.rows.push(p);
    }
  }
  const p = box.rows[row];
  if (!p) return;
  p.textContent = UTF8ToString(utf8);
  p.hidden = p.textContent.length === 0;
});
// clang-format on

}  // namespace

void MirrorText(TextMirror& mirror, const Picture& picture) {
  mirror.Update(picture, [](int row, const std::string& text) { web_text_row(row, text.c_str()); });
}

}  // namespace screen
