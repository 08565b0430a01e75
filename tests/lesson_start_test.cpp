#include <gtest/gtest.h>

#include "lesson/lesson.h"
#include "screen/headless.h"

TEST(Smoke, Starts) {
  screen::Headless h;
  screen::Screen s(h);
  lesson::Lesson l(s);
  try { l.Run(); } catch (const screen::ProgramEnd& e) { EXPECT_EQ(e.why(), screen::ProgramEnd::Why::kScriptDone); }
  EXPECT_FLOAT_EQ(l.state().DX, 440.0f);
}
