// The real program in a real window: each test starts its own X server
// (Xvfb), runs the program on it, drives it with xdotool and reads the
// screen back with XGetImage; the fullscreen tests add a window manager
// (openbox, and each of fluxbox, IceWM, xfwm4 and twm). Every wait has a
// bound, and the fixture kills
// whatever it started, so a broken program fails a test instead of hanging.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "screen/image.h"
#include "screen/palette.h"
#include "screen/picture.h"
#include "screen/viewport.h"
#include "tests/support/keys_to_squares.h"
#include "tests/support/support.h"

// After everything else: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kProgram = KAITEN_PROGRAM;
constexpr const char* kOutputDir = E2E_OUTPUT_DIR;
constexpr const char* kTitle = "図形の回転と合同";
// The X screen the tests run on unless a test asks for another.
constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr int kPictureW = 640, kPictureH = 445;
constexpr double kVertical = 0.899;  // plane y / kVertical = picture row

// The palette's colours as the screen shows them, 0xRRGGBB.
constexpr std::uint32_t Hex(int colour) {
  const screen::Rgb c = screen::kPalette[static_cast<std::size_t>(colour)];
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}
constexpr std::uint32_t kBlack = Hex(0), kWhite = Hex(15), kLightBlue = Hex(9), kGrey = Hex(7),
                        kYellow = Hex(11), kOrange = Hex(13);

// The keys from triangle mode to square mode.
const std::vector<std::string> kPlusToSquares(testing_support::kPlusesToSquares, "plus");

// --- Child processes -------------------------------------------------------

using EnvChange = std::pair<std::string, std::optional<std::string>>;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
            int out_fd = -1, int err_fd = -1, int close_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-safe-enough work before exec; this process has
  // one thread.
  if (close_fd >= 0) close(close_fd);
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  dup2(err_fd >= 0 ? err_fd : null_fd, 2);
  for (const auto& [name, value] : env) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The wait status once the child has exited, or nothing by the deadline.
std::optional<int> WaitExit(pid_t pid, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 || Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// Appends how long a wait took to the file KAITEN_WAIT_LOG names, if any,
// one line a wait: "<ms> e2e_tests <test> <what> ok" (or "timed-out").
// scripts/stress.sh reads them to find the waits a loaded machine makes long.
void LogWait(const std::string& what, Clock::time_point start, bool ok) {
  const char* path = std::getenv("KAITEN_WAIT_LOG");
  if (path == nullptr || *path == '\0') return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : "-";
  std::replace(test.begin(), test.end(), ' ', '_');
  std::ofstream(path, std::ios::app)
      << std::chrono::duration_cast<milliseconds>(Clock::now() - start).count() << " e2e_tests "
      << test << " " << what << (ok ? " ok" : " timed-out") << "\n";
}

// Polls `done` until it holds, for at most `limit` (generous: the whole
// suite runs in parallel on a loaded machine); whether it held.
bool Until(const std::string& what, const std::function<bool()>& done,
           Clock::duration limit = seconds(30)) {
  const auto start = Clock::now();
  for (;;) {
    if (done()) {
      LogWait(what, start, true);
      return true;
    }
    if (Clock::now() - start >= limit) {
      LogWait(what, start, false);
      return false;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

void Kill(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

struct ToolResult {
  bool finished = false;
  int status = -1;
  std::string out;
};

// Runs a tool to its end, or kills it at the deadline.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& display,
                   Clock::duration limit = seconds(10)) {
  int fds[2];
  ToolResult result;
  if (pipe(fds) != 0) return result;
  pid_t pid = Spawn(argv, {{"DISPLAY", display}}, fds[1], -1, fds[0]);
  close(fds[1]);
  const auto end = Clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (const auto status = WaitExit(pid, end - Clock::now() + milliseconds(100))) {
    result.finished = true;
    result.status = *status;
  } else {
    Kill(pid);
  }
  return result;
}

bool ExitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- Screenshots ----------------------------------------------------------

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
  std::uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000;  // no colour
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)];
  }
};

int Shift(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// How much of colour c a screen pixel shows over black: t where the pixel is
// t c + (1 - t) black (each channel within rounding), or 0 where it is not
// such a blend. A fractional zoom blends a picture pixel into the screen
// pixels it partly covers, so a one-pixel line may have no pixel of its
// own colour at all; the screen pixel holding the picture pixel's centre
// still shows at least half of it.
double Share(std::uint32_t pixel, std::uint32_t c) {
  const int ch[3] = {static_cast<int>(c >> 16) & 255, static_cast<int>(c >> 8) & 255,
                     static_cast<int>(c) & 255};
  const int px[3] = {static_cast<int>(pixel >> 16) & 255, static_cast<int>(pixel >> 8) & 255,
                     static_cast<int>(pixel) & 255};
  if ((pixel & 0xFF000000u) != 0) return 0;  // off the screen
  const int top = std::max({ch[0], ch[1], ch[2]});
  if (top == 0) return pixel == c ? 1.0 : 0.0;
  const int k = ch[0] == top ? 0 : ch[1] == top ? 1 : 2;
  const double t = static_cast<double>(px[k]) / top;
  if (t > 1.0) return 0;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(px[i] - t * ch[i]) > 2.5) return 0;
  }
  return t;
}

// Where the picture sits on the root window: the window's origin and the
// viewport the window computes for its size. Picture pixel i covers root
// columns [x + left + i sx, x + left + (i + 1) sx).
struct Layout {
  int x = 0, y = 0;  // window origin on the root
  screen::Viewport v;

  double Sx() const { return v.ScaleX(); }
  double Sy() const { return v.ScaleY(); }
  // Picture coordinates (pixel centres at whole numbers) to root pixels.
  double RootX(double px) const { return x + v.left + (px + 0.5) * Sx(); }
  double RootY(double py) const { return y + v.top + (py + 0.5) * Sy(); }
  double PictureX(double rx) const { return (rx - x - v.left) / Sx() - 0.5; }
  double PictureY(double ry) const { return (ry - y - v.top) / Sy() - 0.5; }
  // The root pixel under the centre of picture pixel (px, py), rounded.
  std::uint32_t At(const Image& img, double px, double py) const {
    return img.At(static_cast<int>(std::floor(RootX(std::round(px)))),
                  static_cast<int>(std::floor(RootY(std::round(py)))));
  }
  // Whether a root pixel shows colour c: exactly at a whole zoom, at least
  // half of it over black at a fractional one.
  bool Shows(std::uint32_t pixel, std::uint32_t c) const {
    return v.Whole() ? pixel == c : Share(pixel, c) >= 0.5;
  }
  // How strongly a root pixel shows colour c, for finding a line's centre.
  double Weight(std::uint32_t pixel, std::uint32_t c) const {
    return v.Whole() ? (pixel == c ? 1.0 : 0.0) : Share(pixel, c);
  }
  bool Is(const Image& img, double px, double py, std::uint32_t c) const {
    return Shows(At(img, px, py), c);
  }
  // Colour c within d picture pixels of (px, py).
  bool Near(const Image& img, double px, double py, std::uint32_t c, int d = 1) const {
    for (int dy = -d; dy <= d; ++dy) {
      for (int dx = -d; dx <= d; ++dx) {
        if (Is(img, px + dx, py + dy, c)) return true;
      }
    }
    return false;
  }
  // Root pixels showing colour c over picture columns [x0, x1) of rows
  // [y0, y1).
  int CountInBox(const Image& img, int x0, int x1, int y0, int y1, std::uint32_t c) const {
    int n = 0;
    const int rx0 = static_cast<int>(std::floor(x + v.left + x0 * Sx()));
    const int rx1 = static_cast<int>(std::ceil(x + v.left + x1 * Sx()));
    const int ry0 = static_cast<int>(std::floor(y + v.top + y0 * Sy()));
    const int ry1 = static_cast<int>(std::ceil(y + v.top + y1 * Sy()));
    for (int ry = ry0; ry < ry1; ++ry) {
      for (int rx = rx0; rx < rx1; ++rx) n += Shows(img.At(rx, ry), c);
    }
    return n;
  }
  int CountInRows(const Image& img, int y0, int y1, std::uint32_t c) const {
    return CountInBox(img, 0, kPictureW, y0, y1, c);
  }
};

// The layout the window is expected to use for its size, as the window
// backend computes it.
Layout ExpectedLayout(int win_x, int win_y, int w, int h) {
  Layout l;
  l.x = win_x;
  l.y = win_y;
  l.v = screen::Viewport::Fit(w, h);
  return l;
}

// --- The starting figure --------------------------------------------------

struct P {
  double x, y;
};

P FromPlane(double x, double y) { return {x, y / kVertical}; }
const double kSin60 = std::sqrt(3.0) / 2;
// The fixed triangle, its sides 200 plane units, and the turning one at 60
// degrees with sides 90.
const P kA = FromPlane(350, 280);
const P kC = FromPlane(150, 280);
const P kB = FromPlane(250, 280 - 200 * kSin60 * kVertical);
const P kD = FromPlane(440, 280);
const P kE = FromPlane(395, 280 - 90 * kSin60 * kVertical);

P Along(P a, P b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

bool FigureShown(const Image& img, const Layout& l) {
  return l.Near(img, Along(kA, kC, 0.5).x, Along(kA, kC, 0.5).y, kWhite) &&
         l.Near(img, Along(kC, kB, 0.5).x, Along(kC, kB, 0.5).y, kWhite) &&
         l.Near(img, Along(kB, kA, 0.5).x, Along(kB, kA, 0.5).y, kWhite);
}

// A straight side found on the screen: u = a v + b in root pixels, where
// (u, v) is (y, x) for a flat side and (x, y) for a steep one.
struct Fit {
  double a = 0, b = 0;
  int samples = 0, tried = 0;
};

// Follows a side from picture coordinate `from` to `to` along v, finding
// the centre of the white run near where the side should be.
Fit FollowSide(const Image& img, const Layout& l, P p, P q, bool flat, double from, double to) {
  Fit f;
  double sv = 0, su = 0, svv = 0, svu = 0;
  const double v0 = flat ? l.RootX(from) : l.RootY(from);
  const double v1 = flat ? l.RootX(to) : l.RootY(to);
  for (int v = static_cast<int>(v0); v <= static_cast<int>(v1); ++v) {
    ++f.tried;
    const double pv = flat ? l.PictureX(v + 0.5) : l.PictureY(v + 0.5);
    const double t = flat ? (pv - p.x) / (q.x - p.x) : (pv - p.y) / (q.y - p.y);
    const P e = Along(p, q, t);
    const double eu = flat ? l.RootY(e.y) : l.RootX(e.x);
    // The centre of the white run, each pixel weighted by how much white it
    // shows: exact at a whole zoom, to a fraction of a pixel at a blended one.
    double sum = 0, n = 0;
    const int reach = static_cast<int>(std::ceil(4 * std::max(l.Sx(), l.Sy())));
    for (int u = static_cast<int>(eu) - reach; u <= static_cast<int>(eu) + reach; ++u) {
      const double w = l.Weight(flat ? img.At(v, u) : img.At(u, v), kWhite);
      sum += w * (u + 0.5);
      n += w;
    }
    if (n < 0.5) continue;
    const double u = sum / n, vc = v + 0.5;
    ++f.samples;
    sv += vc;
    su += u;
    svv += vc * vc;
    svu += vc * u;
  }
  const double n = f.samples;
  const double den = n * svv - sv * sv;
  if (f.samples > 2 && den != 0) {
    f.a = (n * svu - sv * su) / den;
    f.b = (su - f.a * sv) / n;
  }
  return f;
}

// Where a flat side (y = a x + b) meets a steep one (x = a y + b).
P Meet(const Fit& flat, const Fit& steep) {
  const double y = (flat.a * steep.b + flat.b) / (1 - flat.a * steep.a);
  return {steep.a * y + steep.b, y};
}
// Where two steep sides meet.
P MeetSteep(const Fit& s1, const Fit& s2) {
  const double y = (s2.b - s1.b) / (s1.a - s2.a);
  return {s1.a * y + s1.b, y};
}

double Dist(P a, P b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Triangle ABC as measured on the screen, in root pixels.
struct Measured {
  P a, b, c;
  bool complete = false;
};

Measured MeasureTriangle(const Image& img, const Layout& l) {
  // Sample each side away from its ends, where labels and other lines are.
  const Fit ac = FollowSide(img, l, kC, kA, true, 170, 330);
  const Fit cb = FollowSide(img, l, kC, kB, false, 160, 280);
  const Fit ba = FollowSide(img, l, kA, kB, false, 160, 280);
  Measured m;
  m.complete = true;
  for (const Fit* f : {&ac, &cb, &ba}) {
    // A broken or misplaced side loses samples.
    if (f->samples < f->tried * 9 / 10) m.complete = false;
  }
  m.c = Meet(ac, cb);
  m.a = Meet(ac, ba);
  m.b = MeetSteep(cb, ba);
  return m;
}

// Measures triangle ABC on the screen and checks it is the starting one,
// equilateral on the screen.
void ExpectStartingTriangle(const Image& img, const Layout& l) {
  const Measured m = MeasureTriangle(img, l);
  ASSERT_TRUE(m.complete) << "a side of ABC is missing on the screen";
  const P a = m.a, b = m.b, c = m.c;
  const double tolerance = 1.5 * std::max(l.Sx(), l.Sy());
  EXPECT_NEAR(c.x, l.RootX(kC.x), tolerance);
  EXPECT_NEAR(c.y, l.RootY(kC.y), tolerance);
  EXPECT_NEAR(a.x, l.RootX(kA.x), tolerance);
  EXPECT_NEAR(a.y, l.RootY(kA.y), tolerance);
  EXPECT_NEAR(b.x, l.RootX(kB.x), tolerance);
  EXPECT_NEAR(b.y, l.RootY(kB.y), tolerance);
  const double ab = Dist(a, b), bc = Dist(b, c), ca = Dist(c, a);
  EXPECT_NEAR(ab, bc, 2.0) << "AB " << ab << " BC " << bc;
  EXPECT_NEAR(bc, ca, 2.0) << "BC " << bc << " CA " << ca;
  EXPECT_NEAR(ca, ab, 2.0) << "CA " << ca << " AB " << ab;
  EXPECT_NEAR(ca, 200.0 * l.Sx(), 2.0 * l.Sx());

  for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    for (const auto& [p, q, name] :
         {std::tuple{kA, kC, "AC"}, std::tuple{kC, kB, "CB"}, std::tuple{kB, kA, "BA"}}) {
      const P s = Along(p, q, t);
      EXPECT_TRUE(l.Near(img, s.x, s.y, kWhite)) << name << " at t=" << t;
    }
  }
}

void ExpectBarsBlack(const Image& img, const Layout& l, int w, int h) {
  int coloured = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= l.v.left && x < l.v.left + l.v.width && y >= l.v.top &&
                          y < l.v.top + l.v.height;
      if (!inside) coloured += img.At(l.x + x, l.y + y) != kBlack;
    }
  }
  EXPECT_EQ(coloured, 0) << "pixels in the bars that are not black";
}

// The picture as the window shows it fills the limiting side of a w x h
// window, keeps its proportions and stays inside it. The size and the
// proportions are measured on the screen, from where triangle ABC's sides
// cross: AC is 200 picture pixels across, B 200 sin 60° rows above it.
void ExpectFills(const Image& img, const Layout& l, int w, int h) {
  const screen::Viewport& v = l.v;
  EXPECT_GE(v.left, 0);
  EXPECT_GE(v.top, 0);
  EXPECT_LE(v.left + v.width, w) << "the picture runs off the window's right";
  EXPECT_LE(v.top + v.height, h) << "the picture runs off the window's bottom";
  const bool width_limits = 1.0 * w / kPictureW <= 1.0 * h / kPictureH;
  const int side = width_limits ? w : h;
  if (v.Whole()) {
    EXPECT_GE(width_limits ? v.width : v.height, 0.95 * side);
  } else {
    EXPECT_NEAR(width_limits ? v.width : v.height, side, 1.0);
  }
  const Measured m = MeasureTriangle(img, l);
  ASSERT_TRUE(m.complete) << "a side of ABC is missing on the screen";
  const double sx = (m.a.x - m.c.x) / 200.0;
  const double sy = ((m.a.y + m.c.y) / 2 - m.b.y) / (200.0 * kSin60);
  // The whole picture at the scale measured on its middle is as large as
  // the viewport says, to the accuracy a 200-pixel base gives, so on the
  // screen too it fills the limiting side.
  const double across = kPictureW * sx, down = kPictureH * sy;
  EXPECT_NEAR(across, v.width, v.width * 0.004)
      << "measured " << across << " x " << down << " in " << w << " x " << h;
  EXPECT_NEAR(down, v.height, v.height * 0.004)
      << "measured " << across << " x " << down << " in " << w << " x " << h;
  // True proportions: ABC equilateral on the screen, within a pixel. The
  // picture itself draws its sides to whole picture pixels, which leaves
  // the slanted ones about 0.3 of one shorter than AC; from zoom 3 on that
  // alone is more than a screen pixel, so the bound grows with the zoom.
  const double ab = Dist(m.a, m.b), bc = Dist(m.b, m.c), ca = Dist(m.c, m.a);
  const double within = std::max(1.0, 0.35 * std::max(l.Sx(), l.Sy()));
  EXPECT_NEAR(ab, ca, within) << "AB " << ab << " CA " << ca;
  EXPECT_NEAR(bc, ca, within) << "BC " << bc << " CA " << ca;
  EXPECT_NEAR(ab, bc, within) << "AB " << ab << " BC " << bc;
  ExpectBarsBlack(img, l, w, h);
}

// A pen dot of colour c, a disc, centred under the pointer at root pixel
// (rx, ry): the centre of the dot's colour around it, each pixel weighted
// by how much of c it shows, within half a picture pixel (where the pointer
// maps to) and half a screen pixel (the disc's own rounding) of the
// pointer's pixel centre; black further out.
void ExpectDotUnder(const Image& img, const Layout& l, int rx, int ry, std::uint32_t c) {
  const int reach = static_cast<int>(std::ceil(7 * std::max(l.Sx(), l.Sy())));
  double sx = 0, sy = 0, sw = 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const double w = Share(img.At(rx + dx, ry + dy), c);
      sx += w * (rx + dx + 0.5);
      sy += w * (ry + dy + 0.5);
      sw += w;
    }
  }
  ASSERT_GT(sw, 4.0) << "no dot at " << rx << "," << ry;
  EXPECT_TRUE(l.Shows(img.At(rx, ry), c)) << std::hex << img.At(rx, ry);
  EXPECT_NEAR(sx / sw, rx + 0.5, 0.5 * l.Sx() + 0.5) << "the dot is off the pointer across";
  EXPECT_NEAR(sy / sw, ry + 0.5, 0.5 * l.Sy() + 0.5) << "the dot is off the pointer down";
  // A disc of radius 3 plane units: black 8 picture pixels out.
  const double px = l.PictureX(rx + 0.5), py = l.PictureY(ry + 0.5);
  for (const auto& [dx, dy] : {std::pair{8, 0}, {-8, 0}, {0, 8}, {0, -8}}) {
    EXPECT_EQ(l.At(img, px + dx, py + dy), kBlack) << dx << "," << dy;
  }
  for (const auto& [dx, dy] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}}) {
    EXPECT_TRUE(l.Is(img, px + dx, py + dy, c)) << dx << "," << dy;
  }
}

// Test names from the cases' own names.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

// --- The fixture ----------------------------------------------------------

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

class InWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                   std::to_string(screen_w_) + "x" + std::to_string(screen_h_) + "x24", "-nolisten",
                   "tcp"},
                  {}, -1, -1, fds[0]);
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + seconds(30);
    while (number.find('\n') == std::string::npos && Clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    display_name_ = ":" + number.substr(0, number.find('\n'));
    XSetErrorHandler(IgnoreXErrors);
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    if (HasFailure() && display_ != nullptr && xvfb_ > 0) Save("failed");
    Kill(program_);
    if (window_manager_ > 0) {
      kill(-window_manager_, SIGTERM);
      if (!WaitExit(window_manager_, seconds(3))) kill(-window_manager_, SIGKILL);
      kill(-window_manager_, SIGKILL);  // what it started and left behind
      Kill(window_manager_);
    }
    if (!home_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(home_, ignored);
    }
    if (!stderr_path_.empty()) unlink(stderr_path_.c_str());
    if (display_ != nullptr) XCloseDisplay(display_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      if (!WaitExit(xvfb_, seconds(3))) Kill(xvfb_);
    }
  }

  // A window manager, by default openbox, which follows the desktop
  // conventions, for what only a window manager does: fullscreen. Its home
  // is a scratch folder, for the settings some write on their first run.
  void StartWindowManager(const std::vector<std::string>& argv = {"openbox", "--sm-disable"}) {
    home_ = std::string(kOutputDir) + "/wm-home-XXXXXX";
    ASSERT_NE(mkdtemp(home_.data()), nullptr);
    // In a session of its own, so that what it starts (xfwm4's session bus
    // and settings daemon) ends with it.
    std::vector<std::string> command = {"setsid"};
    command.insert(command.end(), argv.begin(), argv.end());
    window_manager_ = Spawn(command,
                            {{"DISPLAY", display_name_}, {"HOME", home_}, {"NO_AT_BRIDGE", "1"}});
    ASSERT_GT(window_manager_, 0);
    // A manager is ready once it frames a window. Not all of them name
    // themselves on the root window (twm does not), and openbox does so
    // before it is ready: on a freshly installed machine, with its font
    // cache still to be rebuilt, a window mapped in that moment stays
    // unmapped for good. So a window of our own is mapped, again and again,
    // until it is shown in a frame. It asks for its place, so that no
    // manager waits for a person to place it.
    const Window root = DefaultRootWindow(display_);
    const Window probe = XCreateSimpleWindow(display_, root, 10, 10, 10, 10, 0, 0, 0);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = hints.y = 10;
    hints.width = hints.height = 10;
    XSetWMNormalHints(display_, probe, &hints);
    const auto end = Clock::now() + seconds(30);
    for (;;) {
      XMapWindow(display_, probe);
      XSync(display_, False);
      XWindowAttributes a{};
      Window root_return = 0, parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      const bool framed = XQueryTree(display_, probe, &root_return, &parent, &children, &n) != 0 &&
                          parent != root;
      if (children != nullptr) XFree(children);
      if (framed && XGetWindowAttributes(display_, probe, &a) != 0 && a.map_state == IsViewable) {
        break;
      }
      const auto status = WaitExit(window_manager_, milliseconds(0));
      if (status) window_manager_ = -1;
      ASSERT_FALSE(status.has_value())
          << argv[0] << " ended; is it installed (scripts/packages-test.txt)?";
      ASSERT_LT(Clock::now(), end) << argv[0] << " did not show a window in a frame";
      std::this_thread::sleep_for(milliseconds(50));
    }
    XDestroyWindow(display_, probe);
    XSync(display_, False);
  }

  void Start(std::vector<EnvChange> env = {}) {
    stderr_path_ = std::string(kOutputDir) + "/kaiten-stderr-XXXXXX";
    const int err = mkstemp(stderr_path_.data());
    ASSERT_GE(err, 0);
    env.push_back({"DISPLAY", display_name_});
    env.push_back({"WAYLAND_DISPLAY", std::nullopt});
    env.push_back({"SDL_VIDEODRIVER", std::nullopt});
    program_ = Spawn({kProgram}, env, -1, err);
    close(err);
    ASSERT_GT(program_, 0);
    // xdotool can answer before it has read the window's pid, with nothing
    // on its output: ask again until the window is found.
    const auto start = Clock::now();
    const auto end = start + seconds(30);
    ToolResult found;
    for (;;) {
      found = RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                       std::to_string(program_)},
                      display_name_, seconds(30));
      ASSERT_TRUE(found.finished) << "the window did not appear";
      window_ = std::strtoul(found.out.c_str(), nullptr, 10);
      if (window_ != 0 || Clock::now() > end) break;
      std::this_thread::sleep_for(milliseconds(50));
    }
    LogWait("the window appears", start, window_ != 0);
    ASSERT_NE(window_, 0u) << found.out;
  }

  struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
  };
  Geometry WindowGeometry() {
    Geometry g;
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, window_, &a) == 0) return g;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
    g.w = a.width;
    g.h = a.height;
    return g;
  }
  // The frame openbox has put round the window (_NET_FRAME_EXTENTS), or none.
  struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  std::optional<Extents> FrameExtents() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Extents> e;
    if (XGetWindowProperty(display_, window_, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), 0,
                           4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 4) {
      const auto* v = reinterpret_cast<const long*>(data);
      e = Extents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                  static_cast<int>(v[3])};
    }
    if (data != nullptr) XFree(data);
    return e;
  }
  // The window's geometry once `ready` holds for it, or as it is at the
  // deadline.
  Geometry GeometryWhen(const std::function<bool(const Geometry&)>& ready,
                        Clock::duration limit = seconds(30)) {
    Geometry g;
    Until(
        "the window's geometry", [&] { return ready(g = WindowGeometry()); }, limit);
    return g;
  }
  Layout CurrentLayout() {
    const Geometry g = WindowGeometry();
    return ExpectedLayout(g.x, g.y, g.w, g.h);
  }

  std::string WindowTitle() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024,
                           False, XInternAtom(display_, "UTF8_STRING", False), &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      title.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return title;
  }

  // A text property as a client that follows the conventions decodes it:
  // STRING as Latin-1, COMPOUND_TEXT by its character sets.
  std::string TextProperty(Atom property) {
    XTextProperty text{};
    std::string decoded;
    if (XGetTextProperty(display_, window_, &text, property) == 0) return decoded;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) == Success && count > 0) {
      decoded = list[0];
    }
    if (list != nullptr) XFreeStringList(list);
    if (text.value != nullptr) XFree(text.value);
    return decoded;
  }

  Image Shot() {
    Image img;
    XImage* x = XGetImage(display_, DefaultRootWindow(display_), 0, 0,
                          static_cast<unsigned>(screen_w_), static_cast<unsigned>(screen_h_),
                          AllPlanes, ZPixmap);
    if (x == nullptr) return img;
    img.width = x->width;
    img.height = x->height;
    img.rgb.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    const int rs = Shift(x->red_mask), gs = Shift(x->green_mask), bs = Shift(x->blue_mask);
    // 32-bit pixels in this machine's byte order are read directly: XGetPixel
    // takes too long per pixel for a 3840 x 2160 screen polled for a change.
    const bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst &&
                        std::endian::native == std::endian::little;
    for (int y = 0; y < img.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(
          x->data + static_cast<std::ptrdiff_t>(y) * x->bytes_per_line);
      for (int xx = 0; xx < img.width; ++xx) {
        const unsigned long p = direct ? row[xx] : XGetPixel(x, xx, y);
        const auto r = static_cast<std::uint32_t>((p & x->red_mask) >> rs);
        const auto g = static_cast<std::uint32_t>((p & x->green_mask) >> gs);
        const auto b = static_cast<std::uint32_t>((p & x->blue_mask) >> bs);
        img.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                static_cast<std::size_t>(xx)] = (r << 16) | (g << 8) | b;
      }
    }
    XDestroyImage(x);
    return img;
  }

  // Screenshots until `ready` holds, for at most `limit`; the last one.
  Image ShotWhen(const std::function<bool(const Image&)>& ready, Clock::duration limit = seconds(30)) {
    Image img;
    Until(
        "the screen shows it", [&] { return ready(img = Shot()); }, limit);
    return img;
  }

  // A PNG of the screen in the build directory, for a human to look at.
  void Save(const std::string& what) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." + what;
    std::replace(name.begin(), name.end(), '/', '_');
    RunTool({"import", "-window", "root", std::string(kOutputDir) + "/" + name + ".png"},
            display_name_);
  }

  void Keys(const std::vector<std::string>& keysyms) {
    if (keysyms.empty()) return;
    ASSERT_TRUE(
        RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window_)}, display_name_).finished);
    // No --window: keys sent to a window are marked synthetic and SDL drops them.
    std::vector<std::string> argv = {"xdotool", "key"};
    argv.insert(argv.end(), keysyms.begin(), keysyms.end());
    const ToolResult r = RunTool(argv, display_name_);
    ASSERT_TRUE(r.finished && ExitedWith(r.status, 0));
  }

  void Tool(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "xdotool");
    const ToolResult r = RunTool(argv, display_name_);
    ASSERT_TRUE(r.finished && ExitedWith(r.status, 0)) << argv[1];
  }

  // What the close button does: WM_DELETE_WINDOW, as a window manager sends.
  void Close() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &e);
    XFlush(display_);
  }

  // Waits for the program to end; its wait status, or nothing.
  std::optional<int> Exit(Clock::duration limit = seconds(20)) {
    const auto start = Clock::now();
    const auto status = WaitExit(program_, limit);
    LogWait("the program ends", start, status.has_value());
    if (status) program_ = -1;
    return status;
  }

  std::string ProgramStderr() const { return ReadFile(stderr_path_); }

  // The key (by default "1") ends the program with status 0 and nothing on
  // standard error.
  void EndWith(const char* keysym = "1") {
    Keys({keysym});
    ASSERT_FALSE(HasFatalFailure());
    const auto status = Exit(seconds(20));
    ASSERT_TRUE(status.has_value()) << "still running 20 s after the key " << keysym;
    EXPECT_TRUE(ExitedWith(status, 0)) << "wait status " << *status;
    EXPECT_EQ(ProgramStderr(), "");
  }

  // Started, and showing the starting figure; its layout.
  Layout StartAndWaitForFigure() {
    Start();
    if (HasFatalFailure()) return {};
    const Layout l = CurrentLayout();
    ShotWhen([&](const Image& img) { return FigureShown(img, l); });
    return l;
  }

  // The X screen's size; a test sets it in its constructor to run on another.
  int screen_w_ = kScreenW, screen_h_ = kScreenH;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  pid_t window_manager_ = -1;
  std::string home_;  // the window manager's
  std::string display_name_;
  Display* display_ = nullptr;
  Window window_ = 0;
  std::string stderr_path_;
};

// --- Start-up -------------------------------------------------------------

TEST_F(InWindow, OpensAtTheLargestWholeZoomAndShowsTheEquilateralTriangle) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(WindowTitle(), kTitle);
  const int zoom = std::min(kScreenW / kPictureW, kScreenH / kPictureH);
  const Geometry g = WindowGeometry();
  EXPECT_EQ(g.w, kPictureW * zoom);
  EXPECT_EQ(g.h, kPictureH * zoom);
  const Layout l = ExpectedLayout(g.x, g.y, g.w, g.h);
  const Image img = ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  Save("start");
  ExpectStartingTriangle(img, l);

  // BD and CE join the two triangles in light blue.
  for (double t : {0.25, 0.5, 0.75}) {
    const P ce = Along(kC, kE, t), bd = Along(kB, kD, t);
    EXPECT_TRUE(l.Near(img, ce.x, ce.y, kLightBlue, 2)) << "CE at t=" << t;
    EXPECT_TRUE(l.Near(img, bd.x, bd.y, kLightBlue, 2)) << "BD at t=" << t;
  }
  // The task text, in grey, in text rows 1 to 4 (15 pixels a row).
  for (int row = 1; row <= 4; ++row) {
    EXPECT_GT(l.CountInRows(img, screen::RowTop(row), screen::RowTop(row) + 15, kGrey),
              50 * l.Sx() * l.Sy())
        << "text row " << row;
  }
}

// Tools that read WM_NAME (xprop, xdotool search --name, window lists)
// read the title as _NET_WM_NAME has it.
TEST_F(InWindow, TitleReadsTheSameInEveryProperty) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(WindowTitle(), kTitle);
  EXPECT_EQ(TextProperty(XA_WM_NAME), kTitle);
  EXPECT_EQ(TextProperty(XA_WM_ICON_NAME), kTitle);
  const ToolResult found = RunTool({"xdotool", "search", "--name", "図形"}, display_name_);
  ASSERT_TRUE(found.finished);
  EXPECT_EQ(std::strtoul(found.out.c_str(), nullptr, 10), window_) << found.out;
}

struct SizeCase {
  const char* name;
  int w, h;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class Resized : public InWindow, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Resized, KeepsTheFigureCentredWithBlackBars) {
  StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  const SizeCase& size = GetParam();
  Tool({"windowmove", "--sync", std::to_string(window_), "0", "0"});
  Tool({"windowsize", "--sync", std::to_string(window_), std::to_string(size.w),
        std::to_string(size.h)});
  ASSERT_FALSE(HasFatalFailure());
  const Geometry g = WindowGeometry();
  ASSERT_EQ(g.w, size.w);
  ASSERT_EQ(g.h, size.h);
  const Layout l = ExpectedLayout(g.x, g.y, g.w, g.h);
  const Image img = ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  Save(size.name);
  ExpectStartingTriangle(img, l);
  ExpectFills(img, l, g.w, g.h);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resized,
                         ::testing::Values(SizeCase{"Zoom2BarsAboveAndBelow", 1280, 1010},
                                           // 1 fills 660 to within 5 %: a whole zoom.
                                           SizeCase{"Zoom1BarsAllRound", 660, 460},
                                           SizeCase{"FractionalBarsAboveAndBelow", 1270, 1000},
                                           SizeCase{"FractionalSmall", 700, 500},
                                           SizeCase{"FractionalBarsLeftAndRight", 1000, 700}),
                         CaseName<SizeCase>);

// --- Ending ---------------------------------------------------------------

struct EndKey {
  const char* name;
  const char* keysym;
};
void PrintTo(const EndKey& c, std::ostream* os) { *os << c.name; }

class EndsWith : public InWindow, public ::testing::WithParamInterface<EndKey> {};

// "1" ends the lesson, from the main keys or the keypad with NumLock on or
// off (KP_End is the keypad's 1 without NumLock).
TEST_P(EndsWith, StatusZero) {
  StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  EndWith(GetParam().keysym);
}

INSTANTIATE_TEST_SUITE_P(Keys, EndsWith,
                         ::testing::Values(EndKey{"One", "1"}, EndKey{"KeypadOne", "KP_1"},
                                           EndKey{"KeypadEndWithoutNumLock", "KP_End"}),
                         CaseName<EndKey>);

// The rows of text the picture shows in each state the close must work in.
bool RowHasText(const Image& img, const Layout& l, int row) {
  return l.CountInRows(img, screen::RowTop(row), screen::RowTop(row) + 15, kGrey) > 0;
}

struct CloseCase {
  const char* name;
  std::vector<std::string> keys;
  // The picture shows that the lesson has reached the state.
  std::function<bool(const Image&, const Layout&)> reached;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ClosingEnds : public InWindow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingEnds, StatusZero) {
  const Layout l = StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  const CloseCase& c = GetParam();
  Keys(c.keys);
  ASSERT_FALSE(HasFatalFailure());
  const Image img = ShotWhen([&](const Image& i) { return c.reached(i, l); });
  ASSERT_TRUE(c.reached(img, l)) << "the lesson did not reach the state";
  Close();
  const auto status = Exit();
  ASSERT_TRUE(status.has_value()) << "still running 2 s after the close; stderr: " << ProgramStderr();
  EXPECT_TRUE(ExitedWith(status, 0)) << "wait status " << *status << "; stderr: " << ProgramStderr();
}

INSTANTIATE_TEST_SUITE_P(
    States, ClosingEnds,
    ::testing::Values(
        // The triangle loop polls for keys.
        CloseCase{"WhilePolling",
                  {},
                  [](const Image& i, const Layout& l) { return FigureShown(i, l); }},
        // The morph waits for a key; its first frame puts the label D
        // under C, where the triangle has nothing.
        CloseCase{"WhileWaitingForAKey",
                  {"plus"},
                  [](const Image& i, const Layout& l) {
                    const int x = static_cast<int>(kC.x), y = static_cast<int>(kC.y) + 12;
                    return l.CountInBox(i, x, x + 16, y, y + 14, kWhite) > 0;
                  }},
        // Ten more steps finish the morph; the square set-up clears the text
        // and pauses before the square lesson prints row 23 again.
        CloseCase{"DuringThePause", kPlusToSquares,
                  [](const Image& i, const Layout& l) {
                    return RowHasText(i, l, 0) && !RowHasText(i, l, 4) && !RowHasText(i, l, 23);
                  }}),
    CaseName<CloseCase>);

// --- The command line and the display ----------------------------------------

struct ProgramRun {
  std::optional<int> status;
  std::string out, err;
};

// The program with these arguments and environment changes (DISPLAY,
// WAYLAND_DISPLAY and SDL_VIDEODRIVER unset unless given), to its end.
ProgramRun RunProgram(const std::vector<std::string>& args, std::vector<EnvChange> env = {}) {
  ProgramRun run;
  std::string out_path = std::string(kOutputDir) + "/kaiten-out-XXXXXX";
  std::string err_path = std::string(kOutputDir) + "/kaiten-err-XXXXXX";
  const int out = mkstemp(out_path.data());
  const int err = mkstemp(err_path.data());
  if (out < 0 || err < 0) return run;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const bool given = std::any_of(env.begin(), env.end(),
                                   [&](const EnvChange& e) { return e.first == name; });
    if (!given) env.push_back({name, std::nullopt});
  }
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = Spawn(argv, env, out, err);
  close(out);
  close(err);
  run.status = WaitExit(pid, seconds(10));
  if (!run.status) Kill(pid);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return run;
}

// --help and --version print to standard output and end with status 0,
// with no display needed; any start of the long names does too.
TEST(CommandLine, HelpAndVersion) {
  for (const char* arg : {"--help", "-h", "--he"}) {
    SCOPED_TRACE(arg);
    const ProgramRun r = RunProgram({arg});
    ASSERT_TRUE(r.status.has_value()) << "still running";
    EXPECT_TRUE(ExitedWith(r.status, 0)) << "wait status " << *r.status;
    EXPECT_EQ(r.out.rfind("Usage: kaiten [OPTION]\n", 0), 0u) << r.out;
    for (const char* line :
         {"  -h, --help ", "  -V, --version ", "Exit status:", " 2  a wrong command line"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
    EXPECT_EQ(r.err, "");
  }
  for (const char* arg : {"--version", "-V", "--vers"}) {
    SCOPED_TRACE(arg);
    const ProgramRun r = RunProgram({arg});
    ASSERT_TRUE(r.status.has_value()) << "still running";
    EXPECT_TRUE(ExitedWith(r.status, 0)) << "wait status " << *r.status;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), std::string("kaiten ") + KAITEN_VERSION + "\n");
    EXPECT_NE(r.out.find("License: MIT"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // A full disk: a failed write is an error, not a silent success.
  if (access("/dev/full", W_OK) == 0) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    pid_t pid = Spawn({kProgram, "--help"}, {{"DISPLAY", std::nullopt}}, full);
    close(full);
    const auto status = WaitExit(pid, seconds(10));
    if (!status) Kill(pid);
    EXPECT_TRUE(ExitedWith(status, 1));
  }
}

// An unknown option or an argument is an error, before any window: the
// program's own line, the usage line and where to read more, on standard
// error, and status 2. The display need not be there.
TEST(CommandLine, WrongArgumentsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"--bogus"}, "kaiten: unrecognized option '--bogus'"},
      {{"--help=yes"}, "kaiten: option '--help' doesn't allow an argument"},
      {{"-x"}, "kaiten: invalid option -- 'x'"},
      {{"lesson.txt"}, "kaiten: extra operand 'lesson.txt'"},
      {{"--", "--help"}, "kaiten: extra operand '--help'"},
      {{"--bogus", "--help"}, "kaiten: unrecognized option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun r = RunProgram(c.args, {{"DISPLAY", ":999"}});
    ASSERT_TRUE(r.status.has_value()) << "still running";
    EXPECT_TRUE(ExitedWith(r.status, 2)) << "wait status " << *r.status;
    EXPECT_EQ(r.err, std::string(c.line) +
                         "\nUsage: kaiten [OPTION]\nTry 'kaiten --help' for more information.\n");
    EXPECT_EQ(r.out, "");
  }
}

// No display: status 1 and one line that names what is missing; "(is
// DISPLAY set?)" only where DISPLAY is unset or empty.
TEST(NoDisplay, OneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::vector<EnvChange> env;
    const char* line;
  };
  const Case cases[] = {
      {"DISPLAY unset", {}, "kaiten: cannot open a window: no display is named (is DISPLAY set?)\n"},
      {"DISPLAY empty",
       {{"DISPLAY", ""}},
       "kaiten: cannot open a window: no display is named (is DISPLAY set?)\n"},
      {"DISPLAY=:999",
       {{"DISPLAY", ":999"}},
       "kaiten: cannot open a window: cannot connect to the display :999\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = RunProgram({}, c.env);
    ASSERT_TRUE(r.status.has_value()) << "still running without a display";
    EXPECT_TRUE(ExitedWith(r.status, 1)) << "wait status " << *r.status;
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
  }
}

// The X server going away under the running lesson: status 1 and the
// program's own line naming the display, not a crash, a hang or only
// Xlib's words.
TEST_F(InWindow, DisplayGoingAwayEndsWithOneLineAndStatusOne) {
  StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  XCloseDisplay(display_);
  display_ = nullptr;
  kill(xvfb_, SIGTERM);
  ASSERT_TRUE(WaitExit(xvfb_, seconds(5)).has_value()) << "Xvfb did not end";
  xvfb_ = -1;
  const auto status = Exit(seconds(5));
  const std::string out = ProgramStderr();
  ASSERT_TRUE(status.has_value()) << "still running after the display went away";
  EXPECT_TRUE(ExitedWith(status, 1)) << "wait status " << *status << "; stderr: " << out;
  EXPECT_EQ(out, "kaiten: lost the connection to the display " + display_name_ + "\n");
}

// --- Input ----------------------------------------------------------------

// After n presses of Right, ADE has turned by 3n degrees about A.
P TurnedD(int presses) {
  const double angle = 3.0 * presses * std::numbers::pi / 180;
  return FromPlane(350 + 90 * std::cos(angle), 280 + 90 * std::sin(angle) * kVertical);
}

TEST_F(InWindow, RightArrowTurnsADE) {
  const Layout l = StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  const Image before = Shot();
  ASSERT_TRUE(FigureShown(before, l));
  // The base runs on from A to D before the turn.
  const P on_ad = Along(kA, kD, 0.6);
  ASSERT_TRUE(l.Near(before, on_ad.x, on_ad.y, kWhite));

  Keys({"Right", "Right", "Right", "Right", "Right"});
  ASSERT_FALSE(HasFatalFailure());
  const P d = TurnedD(5);
  const P on_new_ad = Along(kA, d, 0.6);
  const Image after = ShotWhen([&](const Image& i) {
    return l.Near(i, on_new_ad.x, on_new_ad.y, kWhite) && !l.Near(i, on_ad.x, on_ad.y, kWhite);
  });
  Save("turned");
  int changed = 0;
  for (int y = 75; y < kPictureH; ++y) {
    for (int x = 0; x < kPictureW; ++x) changed += l.At(before, x, y) != l.At(after, x, y);
  }
  EXPECT_GT(changed, 0) << "the figure area did not change";
  EXPECT_TRUE(l.Near(after, on_new_ad.x, on_new_ad.y, kWhite)) << "AD is not where it turned to";
  EXPECT_FALSE(l.Near(after, on_ad.x, on_ad.y, kWhite)) << "AD is still on the base";
  EXPECT_TRUE(l.Near(after, d.x, d.y, kWhite)) << "no D after the turn";
  ExpectStartingTriangle(after, l);  // ABC does not move
  EndWith("1");
}

// --- Keys through the square set-up's pause ---------------------------------

// The set-up ends in a pause of 1500 event pumps (1.5 s and more) that reads
// no key: every key typed meanwhile waits in the key queue. One xdotool run
// sends the pluses and then the presses of Right at the case's rate; the
// keys reach the queue in order, so the last plus ends the morph and every
// Right after it is square mode's, most of them typed during the pause.
struct PauseCase {
  const char* name;
  int delay_ms;  // between two keys
  int presses;
};
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class KeysThroughThePause : public InWindow, public ::testing::WithParamInterface<PauseCase> {
 protected:
  // Square mode after `presses` presses of Right, as the lesson draws it on
  // a headless screen, settled.
  static screen::Picture SquaresTurned(int presses) {
    testing_support::Started r;
    r.ToSquares();
    r.Arrows(screen::Arrow::kRight, presses);
    r.Idle(2);
    return r.picture();
  }
  // Pixels of the picture that the screen shows otherwise (at a whole zoom).
  static int Differences(const Image& img, const Layout& l, const screen::Picture& p) {
    int n = 0;
    for (int y = 0; y < kPictureH; ++y) {
      for (int x = 0; x < kPictureW; ++x) n += l.At(img, x, y) != Hex(p.At(x, y));
    }
    return n;
  }
  // How many presses the screen shows turned, of 0 to `most`, or -1.
  static int TurnsShown(const Image& img, const Layout& l, int most) {
    testing_support::Started r;
    r.ToSquares();
    for (int k = 0; k <= most; ++k) {
      r.Idle(2);
      if (Differences(img, l, r.picture()) == 0) return k;
      r.Arrows(screen::Arrow::kRight, 1);
    }
    return -1;
  }
};

TEST_P(KeysThroughThePause, EveryPressTurnsTheSquareOnce) {
  const PauseCase& c = GetParam();
  const Layout l = StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(l.v.Whole()) << "the comparison needs a whole zoom";
  ASSERT_TRUE(
      RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window_)}, display_name_).finished);
  std::vector<std::string> argv = {"xdotool", "key", "--delay", std::to_string(c.delay_ms)};
  argv.insert(argv.end(), kPlusToSquares.begin(), kPlusToSquares.end());
  argv.insert(argv.end(), static_cast<std::size_t>(c.presses), "Right");
  const auto sent = Clock::now();
  const ToolResult r = RunTool(argv, display_name_, seconds(60));
  ASSERT_TRUE(r.finished && ExitedWith(r.status, 0));
  const auto typing = std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count();
  const screen::Picture want = SquaresTurned(c.presses);
  const Image img = ShotWhen([&](const Image& i) { return Differences(i, l, want) == 0; });
  const int differ = Differences(img, l, want);
  if (differ != 0) Save("turned");
  EXPECT_EQ(differ, 0) << c.presses << " presses of Right in " << typing
                       << " ms; the screen shows the square turned by "
                       << TurnsShown(img, l, c.presses) << " of them (-1: none)";
  EndWith("1");
}

INSTANTIATE_TEST_SUITE_P(Rates, KeysThroughThePause,
                         ::testing::Values(
                             // A held key at a desktop's usual repeat rate.
                             PauseCase{"FiftyASecond", 20, 120},
                             // As fast as any keyboard's auto-repeat is set; all of them in the pause.
                             PauseCase{"HundredASecond", 10, 100},
                             PauseCase{"TwoHundredASecond", 5, 300}),
                         CaseName<PauseCase>);

struct PenCase {
  const char* name;
  std::vector<std::string> keys;  // before the dot
  int w, h;                       // the window's size, 0 to keep it
  std::uint32_t colour;           // of the dot
};
void PrintTo(const PenCase& c, std::ostream* os) { *os << c.name; }

class Pen : public InWindow, public ::testing::WithParamInterface<PenCase> {};

// The left button stamps a dot under the pointer; "4" steps its colour from
// light blue to yellow. A keypad 4 must step it once, with or without
// NumLock, though SDL reports it both as a key and as text.
TEST_P(Pen, DotUnderThePointer) {
  StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  const PenCase& c = GetParam();
  if (c.w > 0) {
    Tool({"windowmove", "--sync", std::to_string(window_), "0", "0"});
    Tool({"windowsize", "--sync", std::to_string(window_), std::to_string(c.w), std::to_string(c.h)});
    ASSERT_FALSE(HasFatalFailure());
  }
  const Layout l = CurrentLayout();
  ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  // "3" shows the hint in rows 20 to 22: once it is there, every key before
  // it has been read.
  std::vector<std::string> keys = c.keys;
  keys.push_back("3");
  Keys(keys);
  ASSERT_FALSE(HasFatalFailure());
  const Image hinted = ShotWhen([&](const Image& i) {
    return l.CountInRows(i, screen::RowTop(20), screen::RowTop(20) + 15, kWhite) > 0;
  });
  ASSERT_GT(l.CountInRows(hinted, screen::RowTop(20), screen::RowTop(20) + 15, kWhite), 0)
      << "no hint";

  const P at{560, 420};  // an empty part of the figure area, in picture pixels
  const int rx = static_cast<int>(l.RootX(at.x)), ry = static_cast<int>(l.RootY(at.y));
  Tool({"mousemove", std::to_string(rx), std::to_string(ry)});
  Tool({"mousedown", "1"});
  ASSERT_FALSE(HasFatalFailure());
  const Image dotted = ShotWhen([&](const Image& i) { return i.At(rx, ry) != kBlack; });
  Tool({"mouseup", "1"});
  Save("dot");
  ExpectDotUnder(dotted, l, rx, ry, c.colour);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Pen,
    ::testing::Values(PenCase{"NoKey", {}, 0, 0, kLightBlue}, PenCase{"Four", {"4"}, 0, 0, kYellow},
                      PenCase{"KeypadFour", {"KP_4"}, 0, 0, kYellow},
                      PenCase{"KeypadFourWithoutNumLock", {"KP_Left"}, 0, 0, kYellow},
                      PenCase{"SmallWindow", {}, 700, 500, kLightBlue},
                      PenCase{"FractionalWindow", {}, 1000, 700, kLightBlue},
                      PenCase{"FractionalWindowFour", {"4"}, 1270, 1000, kYellow}),
    CaseName<PenCase>);


// --- As a pupil uses it ------------------------------------------------------

// Arrow keys turn ADE, "a" outlines ACE, a drag with the button held leaves
// a trail of dots under the pointer's path, and "1" ends the program.
TEST_F(InWindow, TurnOutlineDrawAndEnd) {
  const Layout l = StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  Keys({"Right", "Right", "Right", "Right", "Right", "a"});
  ASSERT_FALSE(HasFatalFailure());
  // PP = 75: D at 15 degrees below the right of A.
  const double angle = 15 * std::numbers::pi / 180;
  const P d = FromPlane(350 + 90 * std::cos(angle), 280 + 90 * std::sin(angle) * kVertical);
  const P ca = Along(kC, kA, 0.5);
  const Image turned = ShotWhen([&](const Image& i) { return l.Near(i, ca.x, ca.y, kOrange); });
  Save("turned");
  EXPECT_TRUE(l.Near(turned, ca.x, ca.y, kOrange)) << "no outline over CA";
  for (double t : {0.3, 0.6, 0.9}) {
    const P ad = Along(kA, d, t);
    EXPECT_TRUE(l.Near(turned, ad.x, ad.y, kWhite)) << "AD at t=" << t;
  }
  // The old side AD, along the base, is gone beyond A.
  EXPECT_FALSE(l.Near(turned, 420, kA.y, kWhite, 0));

  // A drag along picture row 400, below the figure.
  std::vector<std::string> drag = {"mousemove", std::to_string(static_cast<int>(l.RootX(470))),
                                   std::to_string(static_cast<int>(l.RootY(400))), "mousedown", "1"};
  for (int x = 470; x <= 610; x += 2) {
    drag.insert(drag.end(), {"mousemove", std::to_string(static_cast<int>(l.RootX(x))),
                             std::to_string(static_cast<int>(l.RootY(400))), "sleep", "0.01"});
  }
  drag.insert(drag.end(), {"sleep", "0.05", "mouseup", "1"});
  Tool(drag);
  ASSERT_FALSE(HasFatalFailure());
  const Image trail = ShotWhen([&](const Image& i) { return l.Near(i, 610, 400, kLightBlue, 0); });
  Save("trail");
  for (int x = 470; x <= 610; x += 5) {
    EXPECT_TRUE(l.Near(trail, x, 400, kLightBlue)) << "no dot under the path at x=" << x;
  }
  EXPECT_FALSE(l.Near(trail, 470, 412, kLightBlue, 1)) << "dots far from the path";
  EXPECT_FALSE(l.Near(trail, 640 - 20, 400, kLightBlue, 1)) << "dots beyond the path";
  EndWith("1");
}

// Where a white line runs along a picture column or row: the first and last
// white pixel in [from, to).
std::pair<int, int> WhiteExtent(const Image& img, const Layout& l, bool column, int at, int from,
                                int to) {
  int first = -1, last = -1;
  for (int i = from; i < to; ++i) {
    const bool white = column ? l.Is(img, at, i, kWhite) : l.Is(img, i, at, kWhite);
    if (white) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return {first, last};
}

// "+" morphs the triangles into the squares, which look square on the
// screen; "-" goes back through the morph into a fresh triangle mode.
TEST_F(InWindow, TrianglesToSquaresAndBack) {
  const Layout l = StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  // The first pass of the loop prints the pen's help line on row 23 after
  // the set-up has shown the figure.
  const Image start = ShotWhen([&](const Image& i) { return RowHasText(i, l, 23); });
  Keys(kPlusToSquares);
  ASSERT_FALSE(HasFatalFailure());
  // The square set-up clears the screen and prints the square problem from
  // row 0 on (triangle mode leaves row 0 empty); after its pause the first
  // pass of square mode prints its standing line on row 4.
  const P a = FromPlane(350, 280), b = FromPlane(350, 100.2), c = FromPlane(150, 100.2),
          d = FromPlane(150, 280);
  const Image squares = ShotWhen(
      [&](const Image& i) {
        return l.CountInRows(i, screen::RowTop(0), screen::RowTop(0) + 15, kGrey) > 200 &&
               l.CountInRows(i, screen::RowTop(4), screen::RowTop(4) + 15, kGrey) > 200;
      },
      seconds(10));
  Save("squares");
  for (int row = 0; row <= 4; ++row) {
    EXPECT_GT(l.CountInRows(squares, screen::RowTop(row), screen::RowTop(row) + 15, kGrey), 50)
        << "text row " << row;
  }
  // ABCD: sides DC (left) and AB (right) run up from the base to the top
  // side CB; AD and CB run across. Measured on the screen, all four are
  // 200 pixels long, within a pixel.
  const auto left = WhiteExtent(squares, l, true, static_cast<int>(d.x), 90, 330);
  const auto top = WhiteExtent(squares, l, false, static_cast<int>(std::round(c.y)), 100, 400);
  const double height = left.second - left.first;
  const double width = top.second - top.first;
  EXPECT_NEAR(height, 200, 1.5) << left.first << ".." << left.second;
  EXPECT_NEAR(width, 200, 1.5) << top.first << ".." << top.second;
  EXPECT_NEAR(height, width, 1.0);
  for (double t : {0.25, 0.5, 0.75}) {
    const P ab = Along(a, b, t), ad = Along(a, d, t);
    EXPECT_TRUE(l.Near(squares, ab.x, ab.y, kWhite)) << "AB at t=" << t;
    EXPECT_TRUE(l.Near(squares, ad.x, ad.y, kWhite)) << "AD at t=" << t;
  }
  // AEFG at PP = 0: E 90 to the right of A, G 90 (on the screen) above it.
  const P e = FromPlane(440, 280), g = FromPlane(350, 280 - 90 * kVertical);
  // EF and FG each lose their end pixel at E and at G to the light-blue BE
  // and DG drawn over them, so they are compared with each other.
  const P f = FromPlane(440, 280 - 90 * kVertical);
  const auto ef = WhiteExtent(squares, l, true, static_cast<int>(e.x), 200, 330);
  const auto fg = WhiteExtent(squares, l, false, static_cast<int>(std::round(f.y)), 300, 460);
  EXPECT_NEAR(ef.second - ef.first, 90, 2.5) << "side EF";
  EXPECT_NEAR(fg.second - fg.first, 90, 2.5) << "side FG";
  EXPECT_NEAR(ef.second - ef.first, fg.second - fg.first, 1.0);
  EXPECT_TRUE(l.Near(squares, Along(a, g, 0.5).x, Along(a, g, 0.5).y, kWhite));
  // DG and BE in light blue.
  EXPECT_TRUE(l.Near(squares, Along(d, g, 0.5).x, Along(d, g, 0.5).y, kLightBlue, 2));
  EXPECT_TRUE(l.Near(squares, Along(b, e, 0.5).x, Along(b, e, 0.5).y, kLightBlue, 2));

  // From square mode: "-" back into the morph at step 30, ten back to step 0,
  // one past it into triangle mode.
  const std::vector<std::string> minus(kPlusToSquares.size() + 1, "minus");
  Keys(minus);
  ASSERT_FALSE(HasFatalFailure());
  const Image back = ShotWhen([&](const Image& i) {
    return FigureShown(i, l) &&
           l.CountInRows(i, screen::RowTop(0), screen::RowTop(0) + 15, kGrey) == 0 &&
           l.CountInRows(i, screen::RowTop(1), screen::RowTop(1) + 15, kGrey) > 200 &&
           RowHasText(i, l, 23);
  });
  Save("back");
  ExpectStartingTriangle(back, l);
  // The whole picture is the starting one again.
  int differ = 0;
  for (int y = 0; y < kPictureH; ++y)
    for (int x = 0; x < kPictureW; ++x) differ += l.At(back, x, y) != l.At(start, x, y);
  EXPECT_EQ(differ, 0);
  EndWith("1");
}

// --- Filling the screens schools have ---------------------------------------

struct ScreenCase {
  const char* name;
  int w, h;             // the X screen
  bool window_manager;  // openbox, or none as in a kiosk
  const char* keysym;   // the fullscreen key
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class FillsTheScreen : public InWindow, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  FillsTheScreen() {
    screen_w_ = GetParam().w;
    screen_h_ = GetParam().h;
  }
};

// The window opens at the largest whole zoom inside the screen; the key
// makes the picture fill the screen's limiting side, in true proportions,
// a pen dot lands under the pointer at the fractional zoom, and the key
// again brings the window back as it was.
TEST_P(FillsTheScreen, FullscreenAndBack) {
  const ScreenCase& c = GetParam();
  if (c.window_manager) {
    StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
  }
  const Layout start = StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  // The frame counts: the window opens at the largest whole zoom at which
  // it and its frame fit the screen, and all of the frame is on the screen.
  Extents f;
  if (c.window_manager) {
    ASSERT_TRUE(Until("openbox tells the frame", [&] { return FrameExtents().has_value(); }))
        << "no _NET_FRAME_EXTENTS on the window";
    f = *FrameExtents();
    EXPECT_GT(f.left + f.right + f.top + f.bottom, 0) << "openbox drew no frame";
  }
  const int zoom = std::max(1, std::min((c.w - f.left - f.right) / kPictureW,
                                        (c.h - f.top - f.bottom) / kPictureH));
  const auto on_screen = [&](const Geometry& g) {
    EXPECT_GE(g.x - f.left, 0) << "the window runs off the screen";
    EXPECT_GE(g.y - f.top, 0) << "the window runs off the screen";
    EXPECT_LE(g.x + g.w + f.right, c.w) << "the window runs off the screen";
    EXPECT_LE(g.y + g.h + f.bottom, c.h) << "the window runs off the screen";
  };
  const Geometry windowed = WindowGeometry();
  EXPECT_EQ(windowed.w, kPictureW * zoom);
  EXPECT_EQ(windowed.h, kPictureH * zoom);
  on_screen(windowed);
  ExpectStartingTriangle(Shot(), start);

  Keys({c.keysym});
  ASSERT_FALSE(HasFatalFailure());
  const Layout full = ExpectedLayout(0, 0, c.w, c.h);
  const Image img = ShotWhen(
      [&](const Image& i) {
        const Geometry g = WindowGeometry();
        return g.x == 0 && g.y == 0 && g.w == c.w && g.h == c.h && FigureShown(i, full);
      },
      seconds(15));
  Save("fullscreen");
  const Geometry g = WindowGeometry();
  ASSERT_EQ(g.x, 0);
  ASSERT_EQ(g.y, 0);
  ASSERT_EQ(g.w, c.w);
  ASSERT_EQ(g.h, c.h);
  ExpectStartingTriangle(img, full);
  ExpectFills(img, full, c.w, c.h);

  // The hint, for a person to look at, and to know the keys are read.
  Keys({"3"});
  ASSERT_FALSE(HasFatalFailure());
  const auto hint_shown = [&](const Image& i) {
    return full.CountInRows(i, screen::RowTop(20), screen::RowTop(20) + 15, kWhite) > 0;
  };
  ASSERT_TRUE(hint_shown(ShotWhen(hint_shown))) << "no hint after \"3\"";
  Save("hint");
  // The pen at this zoom, off every picture-pixel boundary's symmetry.
  const int rx = static_cast<int>(full.RootX(561.3)), ry = static_cast<int>(full.RootY(417.6));
  Tool({"mousemove", std::to_string(rx), std::to_string(ry), "mousedown", "1"});
  ASSERT_FALSE(HasFatalFailure());
  const Image dotted = ShotWhen([&](const Image& i) { return i.At(rx, ry) != kBlack; });
  Tool({"mouseup", "1"});
  Save("dot");
  ExpectDotUnder(dotted, full, rx, ry, kLightBlue);

  Keys({c.keysym});
  ASSERT_FALSE(HasFatalFailure());
  const Geometry back = GeometryWhen(
      [&](const Geometry& now) { return now.w != c.w || now.h != c.h; });
  EXPECT_EQ(back.w, windowed.w);
  EXPECT_EQ(back.h, windowed.h);
  on_screen(back);
  const Layout l = CurrentLayout();
  const Image restored = ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  Save("back");
  ExpectStartingTriangle(restored, l);
  ExpectFills(restored, l, back.w, back.h);
  EndWith("1");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FillsTheScreen,
    ::testing::Values(ScreenCase{"Desk1280x1024", 1280, 1024, true, "F11"},
                      ScreenCase{"Desk1280x1024AltEnter", 1280, 1024, true, "alt+Return"},
                      ScreenCase{"Desk1280x1024NoManager", 1280, 1024, false, "F11"},
                      ScreenCase{"Desk1280x1024NoManagerAltEnter", 1280, 1024, false, "alt+Return"},
                      ScreenCase{"Laptop1366x768", 1366, 768, true, "F11"},
                      ScreenCase{"Laptop1366x768AltEnter", 1366, 768, true, "alt+Return"},
                      ScreenCase{"Laptop1366x768NoManager", 1366, 768, false, "F11"},
                      ScreenCase{"Laptop1366x768NoManagerAltEnter", 1366, 768, false, "alt+Return"},
                      ScreenCase{"Projector1024x768", 1024, 768, true, "F11"},
                      ScreenCase{"Projector1024x768NoManager", 1024, 768, false, "alt+Return"},
                      ScreenCase{"Full1920x1080", 1920, 1080, true, "F11"},
                      ScreenCase{"Full1920x1080NoManager", 1920, 1080, false, "F11"},
                      ScreenCase{"Wide2560x1600", 2560, 1600, true, "F11"},
                      ScreenCase{"Wide2560x1600NoManager", 2560, 1600, false, "F11"},
                      ScreenCase{"Ultra3840x2160", 3840, 2160, true, "F11"},
                      ScreenCase{"Ultra3840x2160NoManager", 3840, 2160, false, "alt+Return"}),
    CaseName<ScreenCase>);

// --- Fullscreen under every window manager ----------------------------------

// The picture as the screen shows it, one colour per picture pixel: the
// screen pixel under each pixel's centre. From zoom 2 on, whole or not,
// that screen pixel lies inside the picture pixel, so it shows its colour
// unblended.
std::vector<std::uint32_t> Sampled(const Image& img, const Layout& l) {
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(kPictureW) * kPictureH);
  for (int y = 0; y < kPictureH; ++y) {
    for (int x = 0; x < kPictureW; ++x) out.push_back(l.At(img, x, y));
  }
  return out;
}

// Picture pixels of rows [y0, y1) that differ between two samplings.
int Differ(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int y0, int y1) {
  int n = 0;
  for (std::size_t i = static_cast<std::size_t>(y0) * kPictureW;
       i < static_cast<std::size_t>(y1) * kPictureW; ++i) {
    n += a[i] != b[i];
  }
  return n;
}

struct ManagerCase {
  const char* name;
  const char* program;            // its package is installed if this is
  std::vector<std::string> argv;  // none: no manager, as in a kiosk
};
void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }

// Whether a program is on PATH.
bool Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class UnderManager : public InWindow, public ::testing::WithParamInterface<ManagerCase> {
 protected:
  UnderManager() {
    screen_w_ = 1920;
    screen_h_ = 1080;
  }
};

// On a 1920 x 1080 screen the fullscreen key makes the picture fill the
// screen's height at the fraction the fit gives, the window's own pixels
// from the screen's corner (no title bar or frame left on the screen), and
// shows the same picture as the window did, down to the pen help on the
// bottom text row; the key again brings the window back.
TEST_P(UnderManager, FullscreenFillsTheScreen) {
  const ManagerCase& c = GetParam();
  if (!c.argv.empty()) {
    if (!Installed(c.program)) {
      GTEST_SKIP() << c.program << " is not installed (scripts/packages-test.txt lists it)";
    }
    StartWindowManager(c.argv);
    ASSERT_FALSE(HasFatalFailure());
  }
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const Geometry windowed = WindowGeometry();
  const Layout start = ExpectedLayout(windowed.x, windowed.y, windowed.w, windowed.h);
  // The settled start: the figure and the pen help on row 23.
  const int help = screen::RowTop(23);
  const Image before = ShotWhen([&](const Image& i) {
    return FigureShown(i, start) && start.CountInRows(i, help, help + 15, kGrey) > 0;
  });
  const std::vector<std::uint32_t> want = Sampled(before, start);
  ASSERT_GT(Differ(want, std::vector<std::uint32_t>(want.size(), kBlack), help, kPictureH), 100)
      << "no pen help on the bottom row in the window";

  Keys({"F11"});
  ASSERT_FALSE(HasFatalFailure());
  // Where the fit puts the picture on the whole screen, whatever the window
  // says of itself.
  const Layout full = ExpectedLayout(0, 0, screen_w_, screen_h_);
  ASSERT_FALSE(full.v.Whole()) << "the screen is meant to take a fractional zoom";
  ASSERT_EQ(full.v.height, screen_h_);
  const Image img = ShotWhen(
      [&](const Image& i) { return Differ(Sampled(i, full), want, 0, kPictureH) == 0; }, seconds(15));
  Save("fullscreen");
  const std::vector<std::uint32_t> shown = Sampled(img, full);
  EXPECT_EQ(Differ(shown, want, help, kPictureH), 0) << "the pen help on the bottom row is cut";
  EXPECT_EQ(Differ(shown, want, 0, kPictureH), 0) << "picture pixels unlike the window's";
  const Geometry g = WindowGeometry();
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.w, screen_w_);
  EXPECT_EQ(g.h, screen_h_);
  ExpectFills(img, full, screen_w_, screen_h_);

  Keys({"F11"});
  ASSERT_FALSE(HasFatalFailure());
  const Geometry back = GeometryWhen(
      [&](const Geometry& now) { return now.w == windowed.w && now.h == windowed.h; });
  EXPECT_EQ(back.w, windowed.w);
  EXPECT_EQ(back.h, windowed.h);
  EXPECT_GE(back.y, 0) << "the window runs off the screen";
  EXPECT_LE(back.y + back.h, screen_h_) << "the window runs off the screen";
  // The manager may still move the window by its border after the size is
  // back (twm): the layout is read again with every shot.
  Layout l = CurrentLayout();
  const Image restored = ShotWhen([&](const Image& i) {
    l = CurrentLayout();
    return Differ(Sampled(i, l), want, 0, kPictureH) == 0;
  });
  EXPECT_EQ(Differ(Sampled(restored, l), want, 0, kPictureH), 0) << "the window's picture, back";
  if (HasFailure()) Save("back");
  EndWith("1");
}

INSTANTIATE_TEST_SUITE_P(
    Managers, UnderManager,
    ::testing::Values(
        ManagerCase{"Openbox", "openbox", {"openbox", "--sm-disable"}},
        ManagerCase{"Fluxbox", "fluxbox", {"fluxbox"}}, ManagerCase{"IceWM", "icewm", {"icewm"}},
        // xfwm4 keeps its settings in a daemon reached over a session bus.
        ManagerCase{"Xfwm4",
                    "xfwm4",
                    {"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"}},
        ManagerCase{"Twm", "twm", {"twm"}}, ManagerCase{"None", "", {}}),
    CaseName<ManagerCase>);

// A manager that does not tell its frame still has one: under twm, on a
// 1280 x 1024 screen, the window opens at the largest whole zoom at which it
// and twm's frame (read from the window tree) fit, all of the frame on the
// screen.
class FramedByTwm : public InWindow {
 protected:
  FramedByTwm() {
    screen_w_ = 1280;
    screen_h_ = 1024;
  }
  // The frame round the window: its top-level ancestor's outer edges less
  // the window's own.
  std::optional<Extents> TreeFrame() {
    const Window root = DefaultRootWindow(display_);
    Window top = window_;
    for (;;) {
      Window root_return = 0, parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(display_, top, &root_return, &parent, &children, &n) == 0) return {};
      if (children != nullptr) XFree(children);
      if (parent == root || parent == 0) break;
      top = parent;
    }
    XWindowAttributes f{};
    if (top == window_ || XGetWindowAttributes(display_, top, &f) == 0) return {};
    const Geometry g = WindowGeometry();
    return Extents{g.x - f.x, f.x + f.width + 2 * f.border_width - g.x - g.w, g.y - f.y,
                   f.y + f.height + 2 * f.border_width - g.y - g.h};
  }
};

TEST_F(FramedByTwm, OpensWithItsFrameOnTheScreen) {
  if (!Installed("twm"))
    GTEST_SKIP() << "twm is not installed (scripts/packages-test.txt lists it)";
  StartWindowManager({"twm"});
  ASSERT_FALSE(HasFatalFailure());
  Start();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Until("twm frames the window", [&] { return TreeFrame().has_value(); }));
  const Extents f = *TreeFrame();
  EXPECT_GT(f.top, f.bottom) << "no title bar";
  const int zoom = std::max(1, std::min((screen_w_ - f.left - f.right) / kPictureW,
                                        (screen_h_ - f.top - f.bottom) / kPictureH));
  ASSERT_LT(zoom, std::min(screen_w_ / kPictureW, screen_h_ / kPictureH))
      << "the frame is meant to cost a zoom here";
  const Geometry g = GeometryWhen(
      [&](const Geometry& now) { return now.w == kPictureW * zoom && now.h == kPictureH * zoom; });
  EXPECT_EQ(g.w, kPictureW * zoom);
  EXPECT_EQ(g.h, kPictureH * zoom);
  EXPECT_GE(g.x - f.left, 0) << "the frame runs off the screen";
  EXPECT_GE(g.y - f.top, 0) << "the frame runs off the screen";
  EXPECT_LE(g.x + g.w + f.right, screen_w_) << "the frame runs off the screen";
  EXPECT_LE(g.y + g.h + f.bottom, screen_h_) << "the frame runs off the screen";
  const Layout l = CurrentLayout();
  const Image img = ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  Save("opened");
  ExpectStartingTriangle(img, l);
  EndWith("1");
}

class Maximised : public InWindow {
 protected:
  Maximised() {
    screen_w_ = 1366;
    screen_h_ = 768;
  }
};

// Maximised by the window manager, as a pupil's double click on the title
// bar does: the picture fills the window's limiting side.
TEST_F(Maximised, FillsTheWindow) {
  StartWindowManager();
  ASSERT_FALSE(HasFatalFailure());
  StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  const Geometry windowed = WindowGeometry();
  // What a pager or the title bar asks for: _NET_WM_STATE, both ways.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = static_cast<long>(
      XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = static_cast<long>(
      XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 1;  // from an application
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
  Geometry g = GeometryWhen([&](const Geometry& now) { return now.w != windowed.w; });
  // openbox may size the window in more than one step: wait until it holds
  // for 200 ms.
  Geometry prev{};
  Until("the maximised size holds", [&] {
    if (prev.w == g.w && prev.h == g.h) return true;
    prev = g;
    std::this_thread::sleep_for(milliseconds(200));
    g = WindowGeometry();
    return false;
  });
  ASSERT_GT(g.w, windowed.w) << "not maximised";
  EXPECT_EQ(g.w, screen_w_);
  const Layout l = CurrentLayout();
  const Image img = ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  Save("maximised");
  ExpectStartingTriangle(img, l);
  ExpectFills(img, l, g.w, g.h);
}

// --- A window too large for memory ------------------------------------------

struct HugeCase {
  const char* name;
  bool by_close;  // the close button ends it, or "1"
};
void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

class TooLarge : public InWindow, public ::testing::WithParamInterface<HugeCase> {};

// Another client sizes the window to 23200 x 23200, whose surface would
// need 2 GiB, and a key follows: the program shrinks the window to what
// the display can show and runs on, the picture drawn at the new size. Keys pressed then still turn the figure (seen once the
// window is back at its size), and the close button or "1" ends it with
// status 0.
TEST_P(TooLarge, RunsOnAndEndsCleanly) {
  StartAndWaitForFigure();
  ASSERT_FALSE(HasFatalFailure());
  const Geometry windowed = WindowGeometry();
  Tool({"windowsize", std::to_string(window_), "23200", "23200"});
  ASSERT_FALSE(HasFatalFailure());
  Keys({"Right"});
  ASSERT_FALSE(HasFatalFailure());
  // The shrink: to the display's size, the picture filling it again.
  const Geometry shrunk = GeometryWhen([](const Geometry& now) { return now.w < 23200; });
  EXPECT_LT(shrunk.w, 23200) << "the window was not shrunk";
  EXPECT_LE(shrunk.w, kScreenW);
  EXPECT_LE(shrunk.h, kScreenH);
  const Layout big = CurrentLayout();
  const Image huge = ShotWhen([&](const Image& i) { return FigureShown(i, big); }, seconds(10));
  Save("huge");
  EXPECT_TRUE(FigureShown(huge, big)) << "the shrunk window was not drawn again";
  ASSERT_FALSE(WaitExit(program_, milliseconds(300)).has_value())
      << "the program ended; stderr: " << ProgramStderr();
  Keys({"Right", "Right", "Right", "Right"});
  ASSERT_FALSE(HasFatalFailure());
  Tool({"windowsize", "--sync", std::to_string(window_), std::to_string(windowed.w),
        std::to_string(windowed.h)});
  Tool({"windowmove", "--sync", std::to_string(window_), std::to_string(windowed.x),
        std::to_string(windowed.y)});
  ASSERT_FALSE(HasFatalFailure());
  const Layout l = CurrentLayout();
  const P d = TurnedD(5), on_new_ad = Along(kA, d, 0.6);
  const Image turned = ShotWhen([&](const Image& i) {
    return FigureShown(i, l) && l.Near(i, on_new_ad.x, on_new_ad.y, kWhite);
  });
  Save("back");
  EXPECT_TRUE(l.Near(turned, on_new_ad.x, on_new_ad.y, kWhite))
      << "the keys pressed while the window was huge did not turn ADE";
  EXPECT_TRUE(l.Near(turned, d.x, d.y, kWhite)) << "no D after the turn";
  ExpectStartingTriangle(turned, l);

  if (!GetParam().by_close) {
    EndWith("1");
    return;
  }
  Close();
  const auto status = Exit(seconds(5));
  ASSERT_TRUE(status.has_value()) << "still running after the close; stderr: " << ProgramStderr();
  EXPECT_TRUE(ExitedWith(status, 0)) << "wait status " << *status << "; stderr: " << ProgramStderr();
}

INSTANTIATE_TEST_SUITE_P(Ends, TooLarge,
                         ::testing::Values(HugeCase{"ByOne", false}, HugeCase{"ByClose", true}),
                         CaseName<HugeCase>);
// --- Keeping the picture ------------------------------------------------------

// The files in a folder, by name.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A PNG's pixels as 0xRRGGBB, or an empty image where it does not decode.
Image ReadPng(const std::string& path) {
  Image img;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return img;
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, px.data(), 0, nullptr) == 0) return img;
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  for (std::size_t i = 0; i + 2 < px.size(); i += 3) {
    img.rgb.push_back((std::uint32_t{px[i]} << 16) | (std::uint32_t{px[i + 1]} << 8) | px[i + 2]);
  }
  return img;
}

// Ctrl+S writes the picture as shown, a pen dot included, into the pictures
// folder user-dirs.dirs names: a PNG at the window's whole zoom equal to the
// window's pixels; the lesson sees no key (the S outline stays off), the
// title says where the file went and then reads as before, and a second
// save gets a name of its own.
TEST_F(InWindow, CtrlSSavesThePictureAsShownIntoThePicturesFolder) {
  char home_template[] = "/tmp/lesson-e2e-home-XXXXXX";
  ASSERT_NE(mkdtemp(home_template), nullptr);
  const std::string home = home_template;
  const std::string pictures = home + "/画像";
  mkdir((home + "/.config").c_str(), 0755);
  mkdir(pictures.c_str(), 0755);
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/画像\"\n";
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::system(("rm -rf '" + dir + "'").c_str()); }
  } cleanup{home};

  Start({{"HOME", home}, {"XDG_CONFIG_HOME", std::nullopt}});
  ASSERT_FALSE(HasFatalFailure());
  const Layout l = CurrentLayout();
  ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  ASSERT_TRUE(l.v.Whole());
  // A pen dot to keep.
  const int rx = static_cast<int>(l.RootX(560)), ry = static_cast<int>(l.RootY(420));
  Tool({"mousemove", std::to_string(rx), std::to_string(ry)});
  Tool({"click", "1"});
  ASSERT_FALSE(HasFatalFailure());
  const Image before = ShotWhen([&](const Image& i) { return i.At(rx, ry) == kLightBlue; });
  ASSERT_EQ(before.At(rx, ry), kLightBlue) << "no pen dot";

  Keys({"ctrl+s"});
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> files;
  Until("the saved picture", [&] { return !(files = FilesIn(pictures)).empty(); });
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(FilesIn(home), std::vector<std::string>{"画像"}) << "nothing else in home";
  const std::string name = files[0];
  EXPECT_TRUE(name.starts_with("kaiten-") && name.ends_with(".png") && name.size() == 26) << name;
  const std::string path = pictures + "/" + name;
  Until("the title's note", [&] { return WindowTitle().find(path) != std::string::npos; });
  EXPECT_EQ(WindowTitle(), std::string(kTitle) + "　―　保存しました：" + path);

  // The file, whole once the note is up, is the window's picture.
  const Image png = ReadPng(path);
  const int zoom = screen::ImageZoom(l.v.width, l.v.height);
  ASSERT_EQ(png.width, kPictureW * zoom) << path;
  ASSERT_EQ(png.height, kPictureH * zoom);
  const Image after = Shot();
  int differ = 0, moved = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const std::uint32_t shown = before.At(l.x + l.v.left + x, l.y + l.v.top + y);
      differ += png.At(x, y) != shown;
      moved += after.At(l.x + l.v.left + x, l.y + l.v.top + y) != shown;
    }
  EXPECT_EQ(differ, 0) << "pixels of the PNG unlike the window's";
  EXPECT_EQ(moved, 0) << "the picture changed: the lesson read the key";
  EXPECT_EQ(l.CountInBox(after, 0, kPictureW, 75, kPictureH, kYellow), 0) << "the S outline";

  Keys({"ctrl+s"});
  ASSERT_FALSE(HasFatalFailure());
  Until("the second picture", [&] { return FilesIn(pictures).size() == 2; });
  ASSERT_EQ(FilesIn(pictures).size(), 2u);
  EXPECT_EQ(ReadPng(path).rgb, png.rgb) << "the first file was touched";
  // The note goes after a few seconds.
  Until(
      "the title back", [&] { return WindowTitle() == kTitle; }, seconds(30));
  EXPECT_EQ(WindowTitle(), kTitle);
  Keys({"1"});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(ExitedWith(Exit(seconds(20)), 0));
  // Both saves said where they went, and nothing else was said.
  // In the same second as the first: "-2" before ".png".
  files = FilesIn(pictures);
  const std::string second = files[0] == name ? files[1] : files[0];
  EXPECT_TRUE(second == name.substr(0, name.size() - 4) + "-2.png" ||
              (second.starts_with("kaiten-") && second.size() == 26))
      << second;
  EXPECT_EQ(ProgramStderr(), "kaiten: saved the picture as " + path +
                                 "\nkaiten: saved the picture as " + pictures + "/" + second + "\n");
}

// A save that cannot be written is reported in the title, in Japanese with
// the folder, and on standard error, and the lesson runs on. Home is
// /proc/self: a folder where no one, root included, can make a file.
TEST_F(InWindow, ASaveThatFailsIsReported) {
  Start({{"HOME", "/proc/self"}, {"XDG_CONFIG_HOME", std::nullopt}});
  ASSERT_FALSE(HasFatalFailure());
  const Layout l = CurrentLayout();
  ShotWhen([&](const Image& i) { return FigureShown(i, l); });
  Keys({"ctrl+s"});
  ASSERT_FALSE(HasFatalFailure());
  const std::string note = std::string(kTitle) + "　―　保存できませんでした：/proc/self（";
  Until("the title's note", [&] { return WindowTitle().starts_with(note); });
  EXPECT_TRUE(WindowTitle().starts_with(note)) << WindowTitle();
  // No English reason in the pupil's title.
  const std::string title = WindowTitle();
  EXPECT_TRUE(title.ends_with("）") && std::none_of(title.begin() + note.size(), title.end(),
                                                    [](char c) { return std::isalpha(c) != 0; }))
      << title;
  // Still the lesson's: an arrow turns ADE.
  const P d = TurnedD(1);
  Keys({"Right"});
  ASSERT_FALSE(HasFatalFailure());
  const P on_ad = Along(kA, d, 0.6);
  ShotWhen([&](const Image& i) { return l.Near(i, on_ad.x, on_ad.y, kWhite); });
  Keys({"1"});
  ASSERT_FALSE(HasFatalFailure());
  const auto status = Exit(seconds(20));
  EXPECT_TRUE(ExitedWith(status, 0));
  const std::string err = ProgramStderr();
  EXPECT_TRUE(err.starts_with("kaiten: could not save the picture: /proc/self/kaiten-")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
