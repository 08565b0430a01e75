// The start-up measurement: with KAITEN_REPORT_FIRST_SHOW=1 in the
// environment the program prints one line "first-show <ms since process
// start>" to stderr when the first picture reaches the window
// (bench/measure_window.sh reads it). The process start comes from the
// kernel in 10 ms ticks.
#pragma once

namespace app {

// Whether the environment asks for the report.
bool FirstShowWanted();
// Prints the report line.
void ReportFirstShow();

}  // namespace app
