#pragma once
// Where every file of the program lives. Fixed once at start (init_paths);
// tests call init_paths again with their own folders.
#include <filesystem>

namespace hoardex::settings {

struct Paths {
  std::filesystem::path base_dir;       // the executable's folder
  std::filesystem::path assets_dir;     // "_internal" beside it when installed, else base_dir
  std::filesystem::path database_dir;   // assets_dir / "database": release data, never written
  std::filesystem::path user_data_dir;  // APPDATA/Hoardex, else the platform's per-user data folder
  std::filesystem::path settings_path;  // user_data_dir / "settings.ini"
  bool installed = false;               // true for the installed layout
};

// Computes the folders from the executable's folder and the environment.
void init_paths(const std::filesystem::path& base_dir);
const Paths& paths();

}  // namespace hoardex::settings
