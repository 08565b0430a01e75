/*
 * Turns a frame into a PNG on disk, from choosing the folder to wording a failure. SavePicture
 * expands the frame into RGBA memory, has CreatePictureFile claim an unused name, and hands the
 * open descriptor to WritePng, which closes it. libpng calls back into PngData and PngError, which
 * share one PngWrite record with WritePng. Failures travel up as text plus an errno, and
 * SaveFailureInJapanese picks its words from that errno alone.
 */
#include "screen/sdl/save_png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "screen/image.h"

namespace screen {
namespace {

// stat follows symbolic links, so a link to a folder counts as one.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Errno(int e) { return std::strerror(e); }

}  // namespace

std::string PicturesDirIn(std::string_view text, std::string_view home) {
  std::string found;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
    if (!l.starts_with(kKey)) continue;
    l.remove_prefix(kKey.size());
    // A quoted value; the last line that sets it wins, as in the shell.
    if (l.size() < 2 || l.front() != '"') continue;
    const auto end = l.find('"', 1);
    if (end == std::string_view::npos) continue;
    // For "$HOME/Pictures" in quotes, the closing quote is at index 15, so the 14 characters
    // between the quotes are taken.
    std::string_view value = l.substr(1, end - 1);
    std::string path;
    if (value.starts_with("$HOME")) {
      value.remove_prefix(5);
      if (!value.empty() && value.front() != '/') continue;  // $HOMEx is no path
      path = std::string(home) + std::string(value);
      // "$HOME" or "$HOME/" alone: the folder is switched off.
      if (value.find_first_not_of('/') == std::string_view::npos) path.clear();
    } else if (value.starts_with('/')) {
      path = std::string(value);
    } else {
      continue;
    }
    // An empty path is stored too, so a later "$HOME/" line cancels a folder set earlier; a line
    // skipped above leaves the earlier one standing.
    found = path;
  }
  return found;
}

std::string PicturesFolder(const std::function<const char*(const char*)>& env) {
  const char* home_env = env("HOME");
  const std::string home = home_env != nullptr ? home_env : "";
  std::string config;
  // A relative XDG_CONFIG_HOME is treated as if it were unset.
  if (const char* c = env("XDG_CONFIG_HOME"); c != nullptr && c[0] == '/') {
    config = c;
  } else if (!home.empty()) {
    config = home + "/.config";
  }
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::ostringstream text;
    // Where the file cannot be opened nothing is copied: the text stays empty, no folder is found
    // in it, and the home folder is tried next.
    text << in.rdbuf();
    const std::string pictures = PicturesDirIn(text.str(), home);
    if (IsFolder(pictures)) return pictures;
  }
  if (IsFolder(home)) return home;
  return ".";
}

std::string PictureName(std::time_t when, int n) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = "kaiten-";
  name += stamp;
  // The first name of a second has no number: kaiten-20240305-140709.png, then
  // kaiten-20240305-140709-2.png.
  if (n >= 2) {
    name += '-';
    name += std::to_string(n);
  }
  name += ".png";
  return name;
}

NewFile CreatePictureFile(const std::string& folder, std::time_t when) {
  NewFile f;
  // Enough names for a pupil pressing the key as fast as it repeats for a
  // second; then something else is wrong.
  for (int n = 1; n <= 1000; ++n) {
    f.path = folder + "/" + PictureName(when, n);
    // O_EXCL makes the check and the creation one step, so a file that appears in between is never
    // overwritten.
    f.fd = open(f.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f.fd >= 0) return f;
    // Only a taken name is worth another number; any other error would meet the next name as well.
    if (errno != EEXIST) {
      f.cause = errno;
      f.error = f.path + ": " + Errno(errno);
      return f;
    }
  }
  // cause stays 0 here, so the Japanese message is the general one.
  f.error = folder + ": no free name for " + PictureName(when, 1);
  return f;
}

namespace {

struct PngWrite {
  int fd;
  bool failed = false;
  int error = 0;
  std::string message;
};

// A failed write is recorded rather than raised: libpng carries on encoding, and the data of later
// calls is dropped.
void PngData(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  while (length > 0 && !w->failed) {
    const ssize_t n = write(w->fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      w->failed = true;
      w->error = errno;
      return;
    }
    // write may take only part: of 8192 bytes with 5000 taken, the loop goes on with the remaining
    // 3192.
    data += n;
    length -= static_cast<png_size_t>(n);
  }
}

void PngFlush(png_structp) {}

// libpng requires that its error handler never return; the jump lands at the setjmp in WriteRows,
// which then returns false.
void PngError(png_structp png, png_const_charp what) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  w->message = what != nullptr ? what : "libpng error";
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The rows of the PNG, written by libpng; its errors come back through
// longjmp, so nothing here owns anything that needs destroying.
bool WriteRows(png_structp png, png_infop info, const std::vector<png_bytep>& rows, int width,
               int height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // This must come before png_set_filler, which goes by the colour type libpng records while
  // writing the header.
  png_write_info(png, info);
  // Every pixel is opaque: the rows' alpha bytes are left out of the file.
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(height));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string WritePng(int fd, const std::uint8_t* rgba, int width, int height, int* cause) {
  PngWrite w{fd, false, 0, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, PngError, PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  std::string error;
  int why = 0;
  if (info == nullptr) {
    error = "out of memory";
    why = ENOMEM;
  } else {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      // The rows point into the caller's pixels, with no copy made, so rgba must stay valid until
      // WriteRows returns.
      rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(rgba) +
                                          static_cast<std::size_t>(y) * width * 4;
    }
    png_set_write_fn(png, &w, PngData, PngFlush);
    const bool done = WriteRows(png, info, rows, width, height);
    // Checked before done, because WriteRows can return true even though a write failed.
    if (w.failed) {
      error = Errno(w.error);
      why = w.error;
    } else if (!done) {
      // An error of libpng's own has no errno, so why stays 0.
      error = w.message;
    }
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // A full disk may only show when the file is closed.
  if (close(fd) != 0 && error.empty()) {
    why = errno;
    error = Errno(why);
  }
  if (cause != nullptr) *cause = why;
  return error;
}

SaveResult SavePicture(const Frame& frame, int zoom, const std::string& folder, std::time_t when) {
  SaveResult r;
  std::vector<std::uint8_t> rgba;
  zoom = std::clamp(zoom, 1, kMaxImageZoom);
  try {
    // The memory is obtained before the file is created, so running out here leaves no empty file
    // behind.
    rgba.resize(ImageBytes(zoom));
  } catch (const std::bad_alloc&) {
    r.error = "out of memory";
    r.cause = ENOMEM;
    return r;
  }
  ExpandPicture({frame.Data(), static_cast<std::size_t>(kPictureWidth) * kPictureHeight}, zoom,
                kPalette, rgba);
  NewFile f = CreatePictureFile(folder, when);
  if (f.fd < 0) {
    r.error = f.error;
    r.cause = f.cause;
    return r;
  }
  const std::string error = WritePng(f.fd, rgba.data(), kPictureWidth * zoom, kPictureHeight * zoom,
                                     &r.cause);
  if (!error.empty()) {
    // Removes the partial file; the name was newly created by this call, so no older picture is
    // lost.
    unlink(f.path.c_str());
    r.error = f.path + ": " + error;
    return r;
  }
  r.ok = true;
  r.path = f.path;
  return r;
}

std::string SaveFailureInJapanese(int cause) {
  switch (cause) {
    case EACCES:
    case EPERM: return "このフォルダーには書き込みが許可されていません";
    case EROFS: return "書き込みのできない場所です";
    case ENOSPC:
    case EDQUOT: return "空き容量が足りません";
    case ENOENT:
    case ENOTDIR: return "保存先のフォルダーがありません";
    case ENOMEM: return "メモリーが足りません";
    default: return "ファイルに書き込めませんでした";
  }
}

}  // namespace screen
