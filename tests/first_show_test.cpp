// The program's start-up report: asked for only by
// KAITEN_REPORT_FIRST_SHOW=1, one line "first-show <ms>" on stderr, the
// milliseconds since the process started (bench/measure_window.sh reads it).
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

#include "app/first_show.h"

namespace {

// As early as this process gets to run code of its own.
const auto kProcessRunning = std::chrono::steady_clock::now();

long long MsSinceRunning() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               kProcessRunning)
      .count();
}

// The report's line, and its milliseconds (-1 when it is not one line).
std::pair<std::string, long long> Report() {
  testing::internal::CaptureStderr();
  app::ReportFirstShow();
  const std::string line = testing::internal::GetCapturedStderr();
  std::smatch m;
  if (!std::regex_match(line, m, std::regex("first-show (-?[0-9]+)\n"))) return {line, -1};
  return {line, std::stoll(m[1])};
}

TEST(FirstShow, OnlyTheValueOneAsksForTheReport) {
  const struct {
    const char* value;  // nullptr: unset
    bool wanted;
  } cases[] = {{nullptr, false}, {"1", true},   {"", false},    {"0", false},
               {"11", false},    {"1 ", false}, {"yes", false}, {"true", false}};
  for (const auto& c : cases) {
    if (c.value != nullptr) {
      setenv("KAITEN_REPORT_FIRST_SHOW", c.value, 1);
    } else {
      unsetenv("KAITEN_REPORT_FIRST_SHOW");
    }
    EXPECT_EQ(app::FirstShowWanted(), c.wanted) << (c.value != nullptr ? c.value : "(unset)");
  }
  unsetenv("KAITEN_REPORT_FIRST_SHOW");
}

// The figure is the time since this process started, to the kernel's
// clock tick (10 ms): no less than the time it has run code, and no more
// than that plus what loading it took.
TEST(FirstShow, ReportsOneLineWithTheMillisecondsSinceTheProcessStarted) {
  const long long before = MsSinceRunning();
  const auto [line, ms] = Report();
  const long long after = MsSinceRunning();
  ASSERT_GE(ms, 0) << "not a report line: \"" << line << "\"";
  EXPECT_GE(ms, before - 20);
  EXPECT_LE(ms, after + 3000);
}

// The process's name is read from the kernel's line for it, where it may
// hold spaces and parentheses of its own.
TEST(FirstShow, AProcessNameWithParenthesesAndSpacesIsNoTrouble) {
  char name[17] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, name), 0);
  ASSERT_EQ(prctl(PR_SET_NAME, "k) 1 (2) 3 4 5"), 0);
  const long long before = MsSinceRunning();
  const auto [line, ms] = Report();
  const long long after = MsSinceRunning();
  prctl(PR_SET_NAME, name);
  ASSERT_GE(ms, 0) << "not a report line: \"" << line << "\"";
  EXPECT_GE(ms, before - 20);
  EXPECT_LE(ms, after + 3000);
}

}  // namespace
