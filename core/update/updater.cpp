/*
 * Checks an endpoint for a newer version and, on request, downloads, verifies and starts the
 * installer. Both jobs run through spawn() on one task group, each with its own cancel, and report
 * to the page by pushing script calls. A check reads a small JSON document and compares its
 * version with the local one; a download writes a ".part" file that gets its final name after the
 * signature check. shutdown_updater() refuses new work, cancels the running jobs and then joins
 * them.
 */
#include "core/update/updater.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <list>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/settings/version_key.h"
#include "core/update/https.h"
#include "core/util/files.h"
#include "core/util/mutex.h"
#include "core/util/task_group.h"
#include "core/util/text.h"

namespace fs = std::filesystem;

namespace hoardex::update {

Config build_config();  // config.cpp

namespace {

// The updater's threads and the cancels of their network waits.
struct Runner {
  // `tasks` is used without `mu`, which guards just the cancel list and the stopping flag.
  util::TaskGroup tasks;
  util::Mutex mu;
  std::list<std::shared_ptr<util::Cancel>> cancels GUARDED_BY(mu);
  bool stopping GUARDED_BY(mu) = false;
};
Runner& runner() {
  static Runner r;
  return r;
}

util::Mutex g_config_mu;
std::optional<Config> g_test_config GUARDED_BY(g_config_mu);

// Two downloads would write the same file.
std::atomic<bool> g_downloading{false};

// Runs `work` on the group with a cancel that shutdown_updater() fires.
bool spawn(std::function<void(util::Cancel&)> work) {
  auto cancel = std::make_shared<util::Cancel>();
  Runner& r = runner();
  {
    util::MutexLock lock(r.mu);
    // Tested under the same lock that adds the cancel: a job is either refused here or already in
    // the list when shutdown_updater() walks it, so none is left waiting uncancelled.
    if (r.stopping) return false;
    r.cancels.push_back(cancel);
  }
  auto forget = [cancel, &r] {
    util::MutexLock lock(r.mu);
    r.cancels.remove(cancel);
  };
  bool started = r.tasks.spawn([work = std::move(work), cancel, forget](std::stop_token) {
    // Nothing thrown by the work gets past this point, so forget() below runs after a failure too.
    try {
      work(*cancel);
    } catch (const std::exception& e) {
      log::line(std::string("[UPDATER] ERROR: ") + e.what());
    } catch (...) {
      log::line("[UPDATER] ERROR: unknown failure");
    }
    forget();
  });
  // The group took no job, so the lambda that would have removed the cancel never runs.
  if (!started) forget();
  return started;
}

void push_script(const std::string& text) { bridge::evaluate_js(text); }

// The braces build an array holding one object, not two separate values.
std::string update_info_text(const std::string& version, const std::string& url) {
  return bridge::push_text("receiveUpdateInfo", nlohmann::json::array({{{"version", version}, {"url", url}}}));
}

void push_error(const std::string& e) { push_script(bridge::push_text("receiveUpdateError", nlohmann::json::array({e}))); }

struct Remote {
  std::string version;
  std::string url;
};

// GET and read the endpoint document; throws with the reason.
Remote fetch_remote(const Config& cfg, util::Cancel& cancel) {
  GetOptions opt;
  opt.timeout = cfg.check_timeout;
  opt.user_agent = kUserAgent;
  std::string body;
  bool too_large = false;
  std::string err = https_get(
      cfg.endpoint, opt, cancel,
      [&](const Head& h) {
        // A declared length over the limit ends the request before the body; an answer without one
        // is caught by the running count in the body callback.
        too_large = h.content_length && *h.content_length > kMaxDocumentBytes;
        return !too_large;
      },
      [&](const char* data, size_t n) {
        if (body.size() + n > kMaxDocumentBytes) {
          too_large = true;
          return false;
        }
        body.append(data, n);
        return true;
      });
  // Must come before the test of `err`, which after a false from a callback would only say
  // "stopped".
  if (too_large) throw std::runtime_error("the version document is larger than " +
                                          std::to_string(kMaxDocumentBytes) + " bytes");
  if (!err.empty()) throw std::runtime_error(err);
  nlohmann::json doc = nlohmann::json::parse(body);  // throws with its reason (HTML, cut text, bad UTF-8)
  if (!doc.is_object()) throw std::runtime_error("the version document is not a JSON object");
  // "0" gives the smallest key version_key() can return, so a document without a version never
  // counts as newer.
  Remote r{"0", ""};
  if (auto v = doc.find("version"); v != doc.end() && !v->is_null()) {
    if (!v->is_string()) throw std::runtime_error("the version is not a text");
    r.version = std::string(util::trim(v->get<std::string>()));
  }
  if (auto u = doc.find("url"); u != doc.end() && !u->is_null()) {
    if (!u->is_string()) throw std::runtime_error("the url is not a text");
    r.url = u->get<std::string>();
  }
  return r;
}

// Runs one check on a task thread. A manual check always tells the page how it ended, whether up
// to date, update found or error; an automatic one speaks up only for an update and otherwise just
// logs.
void check(bool manual, util::Cancel& cancel) {
  const std::string failed = manual ? "[UPDATER] Manual check failed: " : "[UPDATER] Version check failed: ";
  try {
    Remote remote = fetch_remote(config(), cancel);
    std::string local = settings::get_local_version();
    // The remote text is outside input: one log line stays one line.
    const std::string shown = util::without_controls(remote.version);
    if (!is_newer(remote.version, local)) {
      log::line(std::string(manual ? "[UPDATER] Manual check — up to date" : "[UPDATER] Up to date") +
                " (local=" + local + ", remote=" + shown + ").");
      if (manual) push_script("receiveUpdateCheckResult('ok')");
      return;
    }
    log::line(std::string(manual ? "[UPDATER] Manual check — update available: " : "[UPDATER] Update available: ") +
              local + " → " + shown);
    std::string text = update_info_text(remote.version, remote.url);
    // A manual check was asked for by the page, so its answer is pushed at once; the automatic one
    // goes through call_when_ready().
    if (manual)
      push_script(text);
    else
      bridge::call_when_ready([text] { push_script(text); });
  } catch (const std::exception& e) {
    log::line(failed + util::without_controls(e.what()));
    if (manual) push_script("receiveUpdateCheckResult('error')");
  }
}

fs::path download_folder() {
  // The first variable that is set and not empty wins, in this order.
  for (const char* name : {"TEMP", "HOME", "USERPROFILE"})
    if (auto v = platform::env(name); v && !v->empty()) return util::path_from_text(*v);
  throw std::runtime_error("no folder for the download (TEMP is not set)");
}

// Steps 2 to 5: the installer, whole and verified, under its final name.
fs::path download_verified(const std::string& url, const std::string& version, util::Cancel& cancel) {
  const Config cfg = config();
  const fs::path folder = download_folder();
  // `version` becomes part of a file name, which relies on start_download() having let through
  // digits and dots only.
  const fs::path target = folder / ("HoardexSetup_" + version + ".exe");
  fs::path part = target;
  part += ".part";
  // Removes the part file on every early exit, including a throw. It is declared before `out`, so
  // the stream is destroyed, and the file closed, before the removal; Windows may refuse to delete
  // an open file.
  struct Cleanup {
    fs::path p;
    bool keep = false;
    ~Cleanup() {
      std::error_code ec;
      if (!keep) fs::remove(p, ec);
    }
  } cleanup{part};

  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + util::path_text(part));
  Progress progress;
  std::string chunk;
  chunk.reserve(kChunkBytes);
  // Writes the first n bytes of `chunk` and drops them, so what stays in `chunk` is always the
  // part not yet on disk. The page hears of progress only when add() returns a new percentage.
  auto write_chunk = [&](size_t n) {
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    if (!out) throw std::runtime_error("cannot write " + util::path_text(part));
    chunk.erase(0, n);
    if (auto p = progress.add(n)) push_script("receiveDownloadProgress(" + std::to_string(*p) + ")");
  };
  std::string write_error;
  GetOptions opt;
  opt.timeout = cfg.download_timeout;
  opt.user_agent = kUserAgent;
  std::string err = https_get(
      url, opt, cancel,
      [&](const Head& h) {
        // Without a length the total stays 0, which turns off both the percentages and the check
        // for an early end.
        progress.total = h.content_length.value_or(0);
        return true;
      },
      [&](const char* data, size_t n) {
        // Failures are kept as text and end the request by returning false, so no std::exception
        // travels through the transport's code.
        try {
          chunk.append(data, n);
          while (chunk.size() >= kChunkBytes) write_chunk(kChunkBytes);
          return true;
        } catch (const std::exception& e) {
          write_error = e.what();
          return false;
        }
      });
  // The write error goes first because `err` would then hold just "stopped".
  if (!write_error.empty()) throw std::runtime_error(write_error);
  if (!err.empty()) throw std::runtime_error(err);
  // The last bytes may still wait in `chunk`: with a total of 1000, 800 written and 200 waiting
  // add up to a whole file.
  if (progress.total && progress.done + chunk.size() != progress.total)
    throw std::runtime_error("the download ended early");
  if (!chunk.empty()) write_chunk(chunk.size());
  // Closing flushes what the stream still buffers, so a full disk may show up only now. It must
  // also precede the signature check, which reads the file by its path.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + util::path_text(part));
  // Progress::add() stops at 99, so 100 is sent from here alone, once the file is complete on
  // disk.
  push_script("receiveDownloadProgress(100)");

  // Checked under the ".part" name, so a file that fails never takes the installer's name and is
  // removed by `cleanup`.
  std::string untrusted = platform::verify_signed_executable(part, cfg.signer);
  if (!untrusted.empty()) throw std::runtime_error("signature check failed: " + untrusted);
  platform::replace_file(part, target);
  cleanup.keep = true;
  return target;
}

void download_and_install(const std::string& url, const std::string& version, util::Cancel& cancel) {
  // Clears the flag taken in start_download() on each way out, so that a failed download can be
  // tried again.
  struct Done {
    ~Done() { g_downloading = false; }
  } done;
  fs::path installer;
  try {
    installer = download_verified(url, version, cancel);
  } catch (const std::exception& e) {
    std::string why = util::without_controls(e.what());
    log::line("[UPDATER] Download error: " + why);
    push_error(why);
    return;
  }
  // Reached only with a verified installer. If it does not start, the program keeps running and
  // the page gets the error.
  auto spawned = platform::spawn_program(installer, installer.parent_path(), {"/SILENT", "/CLOSEAPPLICATIONS"});
  if (!spawned.error.empty()) {
    log::line("[UPDATER] Failed to launch installer: " + spawned.error);
    push_error(spawned.error);
    return;
  }
  log::line("[UPDATER] Installer launched — exiting Hoardex.");
  util::pause_unless_stopped(std::chrono::seconds(1));
  if (auto w = bridge::get_window()) w->close_window();
  platform::request_stop();
}

}  // namespace

// Returns a copy made under the lock, so a running job keeps its settings even if the test
// configuration changes meanwhile.
Config config() {
  util::MutexLock lock(g_config_mu);
  return g_test_config ? *g_test_config : build_config();
}

bool is_newer(std::string_view remote, std::string_view local) {
  // Compares numbers, not text: local "4.9" and remote "4.10" give (4, 9) < (4, 10), so the remote
  // is newer. Equal versions are not newer, and a remote that cannot be parsed is (0) and never
  // is.
  return settings::version_key(util::trim(local)) < settings::version_key(util::trim(remote));
}

// Tests characters, not form: "1..2" passes. Its point is that no path separator or letter gets
// into the installer's file name.
bool valid_installer_version(std::string_view version) {
  return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
}

// Gives a percentage only when it differs from the last one given. With a total of 1000, reaching
// 500 bytes gives 50, and 4 more still make 50, so nothing is returned.
std::optional<int> Progress::add(uint64_t bytes) {
  done += bytes;
  if (total == 0) return std::nullopt;
  // done * 100 cannot overflow for any file a disk holds.
  int pct = static_cast<int>(std::min<uint64_t>(done * 100 / total, 99));
  if (pct == last) return std::nullopt;
  last = pct;
  return pct;
}

// The reason why updates do not apply to this build, ready to log, or nothing when a check may
// run.
std::optional<std::string> skip_reason() {
  const auto& p = settings::paths();
  if (!p.installed) return "[UPDATER] Dev mode — update check skipped.";
  std::error_code ec;
  if (fs::exists(p.assets_dir / "msix", ec)) return "[UPDATER] MSIX build — update check skipped (Store handles updates).";
  return std::nullopt;
}

void run_update_check() {
  if (auto why = skip_reason()) {
    log::line(*why);
    return;
  }
  if (!spawn([](util::Cancel& c) { check(false, c); }))
    log::line("[UPDATER] Version check failed: the program is stopping");
}

void check_for_updates_manual() {
  // Someone is waiting for this answer, so a skip is told to the page here, while
  // run_update_check() only logs it.
  if (skip_reason()) {
    push_script("receiveUpdateCheckResult('skip')");
    return;
  }
  if (!spawn([](util::Cancel& c) { check(true, c); })) {
    log::line("[UPDATER] Manual check failed: the program is stopping");
    push_script("receiveUpdateCheckResult('error')");
  }
}

void start_download(const std::string& url, const std::string& version) {
  auto refuse = [](const std::string& why) {
    log::line("[UPDATER] Download error: " + why);
    push_error(why);
  };
  // Both are checked before anything is requested or written.
  if (!valid_installer_version(version)) return refuse("refused a version that is not digits and dots");
  if (!parse_https_url(url)) return refuse("refused a non-https address");
  // The exchange tests and takes the flag in one step, so of two calls at the same moment just one
  // goes on. It comes after the checks above, whose refusals therefore have no flag to give back.
  if (g_downloading.exchange(true)) return refuse("a download is already running");
  push_script("receiveDownloadProgress(0)");
  // The texts are captured by value because the job outlives this call.
  if (!spawn([url, version](util::Cancel& c) { download_and_install(url, version, c); })) {
    // The job never ran, so its own guard cannot clear the flag.
    g_downloading = false;
    refuse("the program is stopping");
  }
}

// Sets the flag and fires the cancels under one lock, but joins after releasing it: each ending
// job takes the same lock in forget(), so joining while holding it would deadlock.
void shutdown_updater() {
  Runner& r = runner();
  {
    util::MutexLock lock(r.mu);
    r.stopping = true;
    for (auto& c : r.cancels) c->cancel();
  }
  r.tasks.stop_and_join();
}

// Test knobs (declared in tests/unit/support/test_knobs.h).
void set_config_for_tests(std::optional<Config> c) {
  util::MutexLock lock(g_config_mu);
  g_test_config = std::move(c);
}
void reopen_for_tests() {
  Runner& r = runner();
  // The group is opened before `stopping` is cleared, so spawn() does not pass its own test while
  // the group is still closed.
  r.tasks.reopen();
  util::MutexLock lock(r.mu);
  r.stopping = false;
}
bool wait_idle_for_tests(std::chrono::milliseconds timeout) { return runner().tasks.wait_idle(timeout); }

}  // namespace hoardex::update
