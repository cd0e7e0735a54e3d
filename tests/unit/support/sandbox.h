/*
 * Builds a temporary folder tree, points the environment and the path settings into it, and
 * deletes it when the test ends. Sandbox owns a TempDir and so shares its lifetime. Environment
 * and settings belong to the whole process, so two sandboxes must not overlap.
 */
#pragma once
// A throw-away install for one test: a release folder (base_dir with
// database/) and an APPDATA, wired into the path settings.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/util/files.h"

namespace hoardex::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Two random numbers make a clash between test processes running side by side unlikely.
    path_ = std::filesystem::temp_directory_path() / ("hoardex-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, such as a file still open on
    // Windows, which would end the program from a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps line ends as given, and the temporary stream closes at the end of the
  // statement, so the text can be read back at once.
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Sandbox {
 public:
  explicit Sandbox(bool with_appdata = true) {
    std::filesystem::create_directories(release() / "database");
    if (with_appdata) {
      platform::set_env("APPDATA", util::path_text(dir_.path() / "appdata"));
    } else {
      // The per-user data folder: XDG_DATA_HOME on Linux, LOCALAPPDATA on Windows.
      platform::set_env("APPDATA", std::nullopt);
      platform::set_env("XDG_DATA_HOME", util::path_text(dir_.path() / "xdg"));
      platform::set_env("LOCALAPPDATA", util::path_text(dir_.path() / "xdg"));
    }
    // Comes after the folders and variables are set, so the settings start from the finished
    // sandbox.
    settings::init_paths(release());
  }
  ~Sandbox() { platform::set_env("APPDATA", std::nullopt); }
  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path release() const { return dir_.path() / "release"; }
  const settings::Paths& paths() const { return settings::paths(); }

 private:
  TempDir dir_;
};

}  // namespace hoardex::testing
