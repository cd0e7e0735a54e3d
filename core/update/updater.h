#pragma once
// The updater: installed builds ask the update endpoint for a newer release,
// offer it to the page, and on the user's word download the installer, check
// its signature, start it and end the program. Every check and download runs
// on a thread of the updater's own group; shutdown_updater() ends any wait
// on the network at once and joins them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hoardex::update {

// Build settings (CMake cache variables HOARDEX_UPDATE_HOST and
// HOARDEX_UPDATE_SIGNER), and the timeouts.
struct Config {
  std::string endpoint;  // "https://{host}/hoardexpatch/version.json"
  std::string signer;    // the signer's name an installer must carry (Windows)
  std::chrono::seconds check_timeout{10};
  std::chrono::seconds download_timeout{300};
};
Config config();

inline constexpr const char* kUserAgent = "Hoardex-Updater/1.0";
inline constexpr size_t kChunkBytes = 65536;
// An endpoint document is a few bytes; anything larger is not one.
inline constexpr size_t kMaxDocumentBytes = 1 << 20;

// True only when `remote` orders strictly after `local` (each trimmed, read as
// a version key: a prefix is older, any non-integer piece makes it (0)).
bool is_newer(std::string_view remote, std::string_view local);

// A version text that may name the installer file: digits and dots only.
bool valid_installer_version(std::string_view version);

// Progress of a download: 0 has been pushed; after each chunk, the integer
// percentage capped at 99 when it differs from the last one pushed; nothing
// when the total is unknown (0).
struct Progress {
  uint64_t total = 0;
  uint64_t done = 0;
  int last = 0;
  std::optional<int> add(uint64_t bytes);
};

// Why the check is skipped (a source-run or Store-packaged build), or nothing.
std::optional<std::string> skip_reason();

// Start-up, when the main window is first shown: a background check that
// offers a newer release once the page has loaded; or the skip line.
void run_update_check();
// The page's "Check for updates": always ends in one push.
void check_for_updates_manual();
// The page's Download: starts the download and returns at once.
void start_download(const std::string& url, const std::string& version);
// The shutdown step: ends every wait at once and joins the threads.
void shutdown_updater();

}  // namespace hoardex::update
