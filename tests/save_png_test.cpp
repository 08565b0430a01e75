// Saving the pupil's picture: which folder it goes to, a new name every
// time and never another file overwritten, and a PNG that decodes to the
// picture as shown at its zoom. Nothing is left behind when it fails.
#include "screen/sdl/save_png.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "screen/palette.h"

namespace {

using screen::kPictureHeight;
using screen::kPictureWidth;

// A folder of its own for each test, removed after it.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/lesson-save-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    if (d != nullptr) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  std::string dir_;
};

TEST(PicturesDirIn, ReadsTheFileAsXdgUserDirsWritesIt) {
  struct Case {
    const char* what;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"under home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n",
       "/home/pupil/Pictures"},
      {"Japanese name", "# comment\nXDG_PICTURES_DIR=\"$HOME/画像\"\n", "/home/pupil/画像"},
      {"absolute", "XDG_PICTURES_DIR=\"/srv/class/pictures\"\n", "/srv/class/pictures"},
      {"the last line wins", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n",
       "/home/pupil/b"},
      {"indented", "  XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/pupil/Pictures"},
      {"switched off", "XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
      {"home alone", "XDG_PICTURES_DIR=\"$HOME\"\n", ""},
      {"commented out", "#XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", ""},
      {"relative", "XDG_PICTURES_DIR=\"Pictures\"\n", ""},
      {"not $HOME", "XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""},
      {"unquoted", "XDG_PICTURES_DIR=$HOME/Pictures\n", ""},
      {"unterminated", "XDG_PICTURES_DIR=\"$HOME/Pictures\n", ""},
      {"another key", "XDG_PICTURES_DIRS=\"$HOME/x\"\nMY_XDG_PICTURES_DIR=\"$HOME/y\"\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screen::PicturesDirIn(c.text, "/home/pupil"), c.want) << c.what;
}

TEST_F(Folder, PicturesFolderFallsBackToHomeThenTheCurrentFolder) {
  const std::string home = dir_ + "/home";
  mkdir(home.c_str(), 0755);
  mkdir((home + "/.config").c_str(), 0755);
  mkdir((home + "/画像").c_str(), 0755);
  mkdir((dir_ + "/config").c_str(), 0755);
  std::map<std::string, std::string> env;
  const auto get = [&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  // No user-dirs.dirs: home.
  env["HOME"] = home;
  EXPECT_EQ(screen::PicturesFolder(get), home);
  // The pictures folder it names.
  Write(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/画像\"\n");
  EXPECT_EQ(screen::PicturesFolder(get), home + "/画像");
  // XDG_CONFIG_HOME is read instead of ~/.config; a folder it names that is
  // not there means home.
  env["XDG_CONFIG_HOME"] = dir_ + "/config";
  Write(dir_ + "/config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(screen::PicturesFolder(get), home);
  // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
  env["XDG_CONFIG_HOME"] = "config";
  EXPECT_EQ(screen::PicturesFolder(get), home + "/画像");
  // No home at all.
  env.clear();
  EXPECT_EQ(screen::PicturesFolder(get), ".");
  env["HOME"] = dir_ + "/gone";
  EXPECT_EQ(screen::PicturesFolder(get), ".");
}

TEST(PictureName, DateAndTimeThenACount) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t t = 1798690000;  // 2026-12-31 04:06:40 UTC
  EXPECT_EQ(screen::PictureName(t, 1), "kaiten-20261231-040640.png");
  EXPECT_EQ(screen::PictureName(t, 2), "kaiten-20261231-040640-2.png");
  EXPECT_EQ(screen::PictureName(t, 13), "kaiten-20261231-040640-13.png");
}

TEST_F(Folder, NewNamesNeverOverwrite) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t t = 1798690000;
  // A file of the first name is there already, and stays as it was.
  Write(dir_ + "/kaiten-20261231-040640.png", "mine");
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    const screen::NewFile f = screen::CreatePictureFile(dir_, t);
    ASSERT_GE(f.fd, 0) << f.error;
    close(f.fd);
    made.push_back(f.path.substr(dir_.size() + 1));
  }
  EXPECT_EQ(made,
            (std::vector<std::string>{"kaiten-20261231-040640-2.png", "kaiten-20261231-040640-3.png",
                                      "kaiten-20261231-040640-4.png"}));
  std::ifstream in(dir_ + "/kaiten-20261231-040640.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
  // A link of the next name to elsewhere is not followed.
  symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/kaiten-20261231-040640-5.png").c_str());
  const screen::NewFile f = screen::CreatePictureFile(dir_, t);
  ASSERT_GE(f.fd, 0);
  close(f.fd);
  EXPECT_EQ(f.path, dir_ + "/kaiten-20261231-040640-6.png");
  EXPECT_NE(access((dir_ + "/elsewhere").c_str(), F_OK), 0);
}

TEST(CreatePictureFile, AFolderThatIsNotThereIsReported) {
  const screen::NewFile f = screen::CreatePictureFile("/nonexistent-lesson-folder", 0);
  EXPECT_LT(f.fd, 0);
  EXPECT_NE(f.error.find("/nonexistent-lesson-folder/kaiten-"), std::string::npos) << f.error;
  EXPECT_NE(f.error.find("No such file"), std::string::npos) << f.error;
  EXPECT_EQ(f.cause, ENOENT);
}

// The cause of a failed save as the title tells it: those a teacher can act
// on by name, each in its own words, and anything else in general words.
TEST(SaveFailureInJapanese, NamesTheCausesATeacherCanActOn) {
  const std::string locked = "このフォルダーには書き込みが許可されていません";
  const std::string full = "空き容量が足りません";
  const std::string gone = "保存先のフォルダーがありません";
  const std::string other = "ファイルに書き込めませんでした";
  const std::map<int, std::string> want = {
      {EACCES, locked},
      {EPERM, locked},
      {EROFS, "書き込みのできない場所です"},
      {ENOSPC, full},
      {EDQUOT, full},
      {ENOENT, gone},
      {ENOTDIR, gone},
      {ENOMEM, "メモリーが足りません"},
      {EIO, other},
      {0, other},
  };
  for (const auto& [cause, words] : want)
    EXPECT_EQ(screen::SaveFailureInJapanese(cause), words) << cause;
}

// A PNG file's pixels as 0xRRGGBB, with its size, or nothing.
struct Decoded {
  bool ok = false;
  int w = 0, h = 0;
  int colour_type = -1, depth = 0;
  std::vector<std::uint32_t> rgb;
};
Decoded ReadPng(const std::string& path) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return d;
  FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  d.colour_type = png_get_color_type(png, info);
  d.depth = png_get_bit_depth(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, px.data(), 0, nullptr) == 0) return d;
  d.w = static_cast<int>(image.width);
  d.h = static_cast<int>(image.height);
  for (std::size_t i = 0; i + 2 < px.size(); i += 3)
    d.rgb.push_back((std::uint32_t{px[i]} << 16) | (std::uint32_t{px[i + 1]} << 8) | px[i + 2]);
  d.ok = true;
  return d;
}

TEST_F(Folder, TheSavedPngIsThePictureAtItsZoom) {
  screen::Frame frame;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      frame.pixels[static_cast<std::size_t>(y) * kPictureWidth + x] = static_cast<std::uint8_t>(
          (x / 3 + y * 5) % 16);
  for (int zoom : {1, 2, 3}) {
    const screen::SaveResult r = screen::SavePicture(frame, zoom, dir_, 1798690000 + zoom);
    ASSERT_TRUE(r.ok) << r.error;
    const Decoded d = ReadPng(r.path);
    ASSERT_TRUE(d.ok) << r.path;
    EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(d.depth, 8);
    ASSERT_EQ(d.w, kPictureWidth * zoom);
    ASSERT_EQ(d.h, kPictureHeight * zoom);
    int wrong = 0;
    for (int y = 0; y < d.h; ++y)
      for (int x = 0; x < d.w; ++x) {
        const screen::Rgb c = screen::kPalette[frame.At(x / zoom, y / zoom)];
        const std::uint32_t want = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
        wrong += d.rgb[static_cast<std::size_t>(y) * d.w + x] != want;
      }
    EXPECT_EQ(wrong, 0) << "zoom " << zoom;
  }
  EXPECT_EQ(Files().size(), 3u);
}

TEST_F(Folder, AFailedSaveSaysWhyAndLeavesNoFile) {
  screen::Frame frame;
  // A folder the program cannot write to (root writes anywhere: then a
  // full device stands in for it).
  const std::string locked = dir_ + "/locked";
  mkdir(locked.c_str(), 0555);
  if (geteuid() != 0) {
    const screen::SaveResult r = screen::SavePicture(frame, 1, locked, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Permission denied"), std::string::npos) << r.error;
    EXPECT_EQ(r.cause, EACCES);
  }
  // Every write fails: /dev/full as the file.
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4, 200);
  int cause = 0;
  EXPECT_EQ(screen::WritePng(fd, rgba.data(), kPictureWidth, kPictureHeight, &cause),
            "No space left on device");
  EXPECT_EQ(cause, ENOSPC);
  EXPECT_EQ(Files(), std::vector<std::string>{"locked"});
  // A folder that is gone: the cause comes back with the result.
  const screen::SaveResult gone = screen::SavePicture(frame, 1, dir_ + "/gone", 0);
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.cause, ENOENT) << gone.error;
}

}  // namespace
