// Hands the rows of the picture's text that changed to the page, as text a
// device's reader can read (text_mirror.h says which rows and how).
#pragma once

#include "screen/picture.h"
#include "screen/web/text_mirror.h"

namespace screen {

void MirrorText(TextMirror& mirror, const Picture& picture);

}  // namespace screen
