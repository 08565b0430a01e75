#include "app/first_show.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace app {
namespace {

// Milliseconds since this process started, or -1 where the kernel does not
// tell. The start is known to a clock tick (10 ms on most systems).
long long MsSinceProcessStart() {
#ifdef __linux__
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto paren = stat.rfind(')');  // the name may hold spaces and parens
  if (paren == std::string::npos) return -1;
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  // Field 22, the start in ticks since boot, is the 20th after the name.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  if (!fields) return -1;
  const long hz = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const long long start_ms = std::stoll(field) * 1000 / hz;
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - start_ms;
#else
  return -1;
#endif
}

}  // namespace

bool FirstShowWanted() {
  const char* report = std::getenv("KAITEN_REPORT_FIRST_SHOW");
  return report != nullptr && std::strcmp(report, "1") == 0;
}

void ReportFirstShow() {
  std::fprintf(stderr, "first-show %lld\n", MsSinceProcessStart());
  std::fflush(stderr);
}

}  // namespace app
