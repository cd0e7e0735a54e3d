#pragma once
// The mining-assist table in the overlay: its settings (section
// "mining_overlay" of settings.ini), the rows built from the release's
// "signature_20.json", and the overlay window's size.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::overlay_mining {

inline constexpr int kMinColumns = 1, kMaxColumns = 20, kDefaultColumns = 5;
inline constexpr const char* kSection = "mining_overlay";
inline constexpr const char* kSignatureFile = "signature_20.json";

struct Settings {
  bool enabled = false;
  bool locked = true;
  std::string mode = "full_alpha";  // only "custom" and "sig" in it matter here
  int columns = kDefaultColumns;
  std::vector<std::string> custom_minerals;
  bool operator==(const Settings&) const = default;
};

struct Mineral {
  std::string name;
  double base_signature = 0;
  nlohmann::json signatures = nlohmann::json::object();  // count text -> cell value
};

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The window's size for the table (its column and row count when enabled)
// and the alerts present.
Size overlay_size(bool enabled, int columns, size_t rows, size_t alerts);

// Reads the section (missing file or section: the defaults). A value that
// cannot be read keeps its default, and a column count outside 1..20 is
// clamped, each with a log line.
Settings _load_mining_settings();
// What the settings file's section holds, read from `ini_text`.
Settings settings_from_ini(const std::string& ini_text);
// The settings a page record asks for: missing or mistyped fields take their
// defaults, columns are clamped, names that cannot be stored are dropped.
Settings settings_from_record(const nlohmann::json& record);
// Writes the five keys into settings.ini, keeping the file's other keys.
// Throws on failure.
void _save_mining_settings(const Settings& s);

// The signature file parsed; throws when it is not a list of records.
std::vector<Mineral> parse_signature_data(const std::string& text);
// A signature file read whole; empty, with a log line, when it cannot be
// read or parsed.
std::vector<Mineral> load_signature_file(const std::filesystem::path& path);
// The release's signature file, read once; empty for the program's life when
// that read failed.
const std::vector<Mineral>& _load_signature_data();

// The rows for these settings: {"mineral", "sigs"} for counts 1..columns.
nlohmann::json build_rows(const std::vector<Mineral>& minerals, const Settings& s);

// The load step: reads the settings once.
void load();
Settings current();
bool table_enabled();

// Pushes the table, sets click-through and resizes the window; nothing while
// the overlay page is not ready.
void apply_mining_table();

// Front-end operations.
nlohmann::json get_mining_settings();
// True once stored and written; false (with a log line) when the settings
// file could not be written, and the settings in memory stay as they were.
bool save_mining_settings(const nlohmann::json& record);

}  // namespace hoardex::overlay_mining
