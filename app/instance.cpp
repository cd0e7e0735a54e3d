/*
 * Lets one instance at a time own a user folder and sends a second start to the one already
 * running. claim_instance() tries the folder lock and waits for it only if a fresh restart file is
 * present. Its caller then collects that file with take_handover(), so the file has to stay in
 * place until the lock is settled. If another process keeps the lock, hand_over_to_running() reads
 * the instance file and posts to that process on the loopback address. Both files are read through
 * read_address() and parse_address().
 */
#include "app/instance.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/log/log.h"
#include "core/util/files.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace hoardex::app {
namespace {
// A restart's hand-over older than this was left by an instance that died
// before its successor came: a later start does not wait for anybody.
constexpr auto kHandoverFresh = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(50);

bool is_token(const std::string& t) {
  if (t.size() != 64) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool fresh_handover(const fs::path& file) {
  std::error_code ec;
  auto written = fs::last_write_time(file, ec);
  if (ec) return false;
  auto age = fs::file_time_type::clock::now() - written;
  // The lower bound covers a write time in the future, as after the clock is set back: 10 seconds
  // ahead still counts as fresh, 10 minutes ahead does not.
  return age < kHandoverFresh && age > -kHandoverFresh;
}

enum class Answer { Raised, NoWindow, None };

// The running instance's own operation: bring the main window up.
Answer ask_to_raise(const Address& a) {
  httplib::Client cli("127.0.0.1", a.port);
  cli.set_connection_timeout(1, 0);
  cli.set_read_timeout(3, 0);
  httplib::Headers headers{{"X-Hoardex-Token", a.token}, {"Host", "127.0.0.1:" + std::to_string(a.port)}};
  // The body is the operation's argument list, which has to be a JSON array even when it is empty.
  auto res = cli.Post("/api/_raise_main_window", headers, "[]", "application/json");
  // A failed connection, a timeout and any other status all count as no answer, so the caller may
  // ask again.
  if (!res || res->status != 200) return Answer::None;
  json body = json::parse(res->body, nullptr, false);
  if (!body.is_object() || !body.contains("result")) return Answer::None;
  return body["result"] == true ? Answer::Raised : Answer::NoWindow;
}
}  // namespace

std::string address_json(const Address& a) {
  return json{{"port", a.port}, {"token", a.token}, {"pid", a.pid}, {"window", a.window}}.dump();
}

std::optional<Address> parse_address(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto port = j.find("port");
  auto token = j.find("token");
  if (port == j.end() || !port->is_number_integer() || token == j.end() || !token->is_string()) return std::nullopt;
  Address a;
  // Range-checked at full width before narrowing: 4294975376 cast straight to a 32-bit int would
  // come out as 8080 and pass.
  long long p = port->get<long long>();
  if (p < 1 || p > 65535) return std::nullopt;
  a.port = static_cast<int>(p);
  a.token = token->get<std::string>();
  if (!is_token(a.token)) return std::nullopt;
  if (auto pid = j.find("pid"); pid != j.end() && pid->is_number_integer()) a.pid = pid->get<long>();
  if (auto w = j.find("window"); w != j.end() && w->is_boolean()) a.window = w->get<bool>();
  return a;
}

void write_address(const fs::path& file, const Address& a) { platform::write_private_file(file, address_json(a)); }

std::optional<Address> read_address(const fs::path& file) {
  auto text = util::read_file(file);
  if (!text) return std::nullopt;
  return parse_address(*text);
}

std::optional<Address> take_handover(const fs::path& user_dir) {
  const fs::path file = user_dir / kHandoverFile;
  std::optional<Address> a;
  if (fresh_handover(file)) a = read_address(file);
  std::error_code ec;
  // Removed whether or not it was read, so a stale file does not linger; a failed removal is
  // ignored.
  fs::remove(file, ec);
  return a;
}

std::optional<platform::InstanceLock> claim_instance(const fs::path& user_dir, std::chrono::milliseconds restart_wait) {
  const fs::path lock_file = user_dir / kLockFile;
  if (auto lock = platform::InstanceLock::try_acquire(lock_file)) return lock;
  // Without a fresh file no restart is under way, so the lock belongs to an instance that is
  // staying and waiting would only delay the answer.
  if (!fresh_handover(user_dir / kHandoverFile)) return std::nullopt;
  log::line("[SYSTEM] Waiting for the previous instance to end...");
  auto deadline = std::chrono::steady_clock::now() + restart_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
    if (auto lock = platform::InstanceLock::try_acquire(lock_file)) return lock;
  }
  return std::nullopt;
}

std::string hand_over_to_running(const fs::path& user_dir, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  std::optional<Address> a;
  Answer answer = Answer::None;
  for (;;) {
    // Re-read each time: the instance writes its file once it serves.
    a = read_address(user_dir / kInstanceFile);
    if (a) answer = ask_to_raise(*a);
    // The deadline is tested after the attempt, so even a zero wait asks once. Leaving with an
    // answer also means `a` was read in this same round, which the uses of a-> below depend on.
    if (answer != Answer::None || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::string head = "[SYSTEM] Hoardex is already running for this user folder";
  if (answer == Answer::None) return head + " but did not answer. This start ends.";
  std::string where = " (PID " + std::to_string(a->pid) + ", port " + std::to_string(a->port) + ")";
  if (answer == Answer::Raised) return head + where + ": its window was brought up. This start ends.";
  return head + where + " without a window: open its main window address. This start ends.";
}

}  // namespace hoardex::app
