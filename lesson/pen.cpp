// The marker pen: on every pass of a lesson loop with the left button down a
// dot is stamped under the pointer; "4" steps the colour, "5" and "6" the size.
#include "lesson/lesson.h"

namespace lesson {

void Lesson::PenSteps() {
  s_.LMOUSE = screen_.MouseButton(0);
  if (s_.LMOUSE == -1) {
    MarkerDot();
    s_.LMOUSE = 0;
  }
  if (KeyIs('4')) s_.IROIRO = s_.IROIRO + 1;
  if (s_.IROIRO == 8) s_.IROIRO = 1;
  if (KeyIs('5') && s_.HANKEI < s_.HAN) s_.HANKEI = s_.HANKEI + 1;
  if (KeyIs('6') && s_.HANKEI > 1) s_.HANKEI = s_.HANKEI - 1;
  // The standing lines of this pass are printed again and the dot is down:
  // the picture is whole and may go to the screen.
  screen_.Present();
}

void Lesson::MarkerDot() {
  s_.XICHI = screen_.MousePosition(0);
  s_.YICHI = screen_.MousePosition(1) * kVertical;
  screen_.DrawDot(s_.XICHI.value(), s_.YICHI.value(), s_.HANKEI.value(),
                  static_cast<int>(s_.IROIRO * 2 + 1));
}

}  // namespace lesson
