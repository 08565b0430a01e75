// The pupil's picture kept: Ctrl+S in the window writes it as a PNG into
// the pupil's pictures folder, under a new name each time. No SDL here.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "screen/picture.h"

namespace screen {

// XDG_PICTURES_DIR of a user-dirs.dirs file's text, "$HOME" expanded to
// home; empty where it is not set or not a path ("$HOME/" alone means no
// folder of its own, as xdg-user-dirs has it).
std::string PicturesDirIn(std::string_view user_dirs, std::string_view home);

// The folder pictures are saved in: XDG_PICTURES_DIR from user-dirs.dirs
// in $XDG_CONFIG_HOME (else ~/.config) where that is a folder, else $HOME,
// else the current folder. env reads an environment variable (nullptr:
// unset).
std::string PicturesFolder(const std::function<const char*(const char*)>& env);

// kaiten-YYYYMMDD-HHMMSS.png for the local time `when`, with "-n" before
// ".png" for n >= 2.
std::string PictureName(std::time_t when, int n);

// A file of that name made in folder, never one that was there: the first
// free one of n = 1, 2, 3, ... Its descriptor (-1 on failure, with why in
// error and its errno in cause) and its path.
struct NewFile {
  int fd = -1;
  std::string path;
  std::string error;
  int cause = 0;
};
NewFile CreatePictureFile(const std::string& folder, std::time_t when);

// Writes width x height RGBA pixels as an 8-bit RGB PNG to fd, and closes
// fd. Empty when it all reached the file, else why not (with its errno in
// *cause where there is one and cause is given).
std::string WritePng(int fd, const std::uint8_t* rgba, int width, int height, int* cause = nullptr);

// The picture of frame at zoom through the screen palette, saved into
// folder: the file's path, or why it could not be saved (and no file is
// left behind): error in the system's words, cause its errno (0 where
// there is none).
struct SaveResult {
  bool ok = false;
  std::string path;
  std::string error;
  int cause = 0;
};
SaveResult SavePicture(const Frame& frame, int zoom, const std::string& folder, std::time_t when);

// Why a save failed, for the pupil and the teacher in Japanese: the few
// causes they can do something about named, any other one in general words.
std::string SaveFailureInJapanese(int cause);

}  // namespace screen
