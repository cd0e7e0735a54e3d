/*
 * Loads three JSON files into lookups for contract rewards and publishes them as one immutable
 * snapshot. Small readers check the JSON types and throw on a bad shape; each loader catches that,
 * logs it and returns the entries read so far. load_reward_data builds the full set before
 * set_reward_data swaps it in under a mutex, and reward_data hands out shared ownership of the
 * current one. Scrip entries are searched in order by title, while the other two are keyed by
 * lower-case title.
 */
#include "core/listener/reward_data.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/log/log.h"
#include "core/settings/paths.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

using nlohmann::json;

// Guards only the g_data pointer. The data behind it is const, so readers use their snapshot
// without the lock.
std::mutex g_mu;
// Starts as an empty set, so readers get a valid pointer even before the first load.
std::shared_ptr<const RewardData> g_data = std::make_shared<RewardData>();

json read_json(const std::filesystem::path& file) {
  auto bytes = util::read_file(file);
  if (!bytes) throw std::runtime_error("cannot read " + util::path_text(file));
  std::string_view text = *bytes;
  // Drops a UTF-8 byte order mark before parsing. The view points into bytes, which stays alive
  // until parse returns.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return json::parse(text);
}

// A member as text / whole number; missing or null gives the fallback, any
// other type throws (a broken file is reported, not guessed at).
std::string text_of(const json& obj, const char* key, std::string fallback = {}) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  return std::string(util::trim(it->get<std::string>()));
}

// A fraction is cut toward zero, so 2.9 becomes 2. The bound of 1e15 lies well inside the int64_t
// range, where converting a larger double could be undefined.
int64_t whole_of(const json& obj, const char* key, int64_t fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw std::runtime_error(std::string("'") + key + "' is not a number");
  if (it->is_number_float()) {
    double v = it->get<double>();
    if (v > 1e15 || v < -1e15) throw std::runtime_error(std::string("'") + key + "' is out of range");
    return static_cast<int64_t>(v);
  }
  return it->get<int64_t>();
}

// Returns a reference into doc, so the caller must keep the document alive while it walks the
// list; both loaders hold it in a local.
const json& contracts_of(const json& doc) {
  if (!doc.is_object()) throw std::runtime_error("top level is not an object");
  auto it = doc.find("contracts");
  if (it == doc.end() || !it->is_array()) throw std::runtime_error("'contracts' is not a list");
  return *it;
}

// A contract without rewards gives an empty list, which makes the loaders skip it. With with_type
// false the type keeps the default of RewardItem, and the file's value is not even checked.
std::vector<ledger::RewardItem> rewards_of(const json& contract, bool with_type) {
  std::vector<ledger::RewardItem> out;
  auto it = contract.find("rewards");
  if (it == contract.end() || it->is_null()) return out;
  if (!it->is_array()) throw std::runtime_error("'rewards' is not a list");
  for (const auto& r : *it) {
    if (!r.is_object()) throw std::runtime_error("a reward is not an object");
    ledger::RewardItem item;
    item.class_name = text_of(r, "ClassName");
    // A reward without a class name is skipped and the rest of the list is still read.
    if (item.class_name.empty()) continue;
    item.display_name = text_of(r, "DisplayName");
    item.amount = whole_of(r, "amount", 1);
    if (with_type) item.type = text_of(r, "type", "item");
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

// Names with placeholders use the compiled pattern; plain names match as a substring of the title,
// ignoring case.
bool ScripEntry::matches(const std::string& title) const {
  if (pattern) return pattern->found_in(title);
  return util::lower(title).find(util::lower(mission_name)) != std::string::npos;
}

std::vector<ScripEntry> load_scrip_seeker(const std::filesystem::path& file) {
  std::vector<ScripEntry> entries;
  if (!std::filesystem::exists(file)) {
    log::line("[MISSION REWARD] Failed to load Scrip_Seeker.json: file not found: " + util::path_text(file));
    return entries;
  }
  try {
    static const util::Pattern placeholder(R"(~mission\([^)]*\))");
    json doc = read_json(file);
    if (!doc.is_array()) throw std::runtime_error("top level is not a list");
    for (const auto& e : doc) {
      if (!e.is_object()) throw std::runtime_error("an entry is not an object");
      ScripEntry s;
      s.mission_name = text_of(e, "mission_name");
      s.scrip_type = text_of(e, "scrip_type");
      s.scrip_amount = whole_of(e, "scrip_amount", 0);
      // Incomplete entries and those without a positive amount are skipped quietly. An empty
      // mission name must not get through, since an empty substring is found in every title.
      if (s.mission_name.empty() || s.scrip_type.empty() || s.scrip_amount <= 0) continue;
      if (placeholder.found_in(s.mission_name)) {
        // Literal pieces between the placeholders, joined by the shortest gap.
        const std::string marker = "\x01";
        // One control character replaces each placeholder, so the loop below can split on a fixed
        // string.
        std::string cut = placeholder.replace_all(s.mission_name, marker);
        std::string expr;
        size_t start = 0;
        // Example: "Deliver ~mission(Item) to ~mission(Place)" splits into "Deliver ", " to " and
        // an empty last piece. The weight is 8 + 4 + 0 = 12, and each gap must match at least one
        // character.
        for (;;) {
          size_t at = cut.find(marker, start);
          std::string piece = cut.substr(start, at == std::string::npos ? std::string::npos : at - start);
          s.weight += piece.size();
          expr += util::pattern_quote(piece);
          if (at == std::string::npos) break;
          expr += "(*COMMIT).+?";  // the earliest place of each piece is the best: no going back
          start = at + marker.size();
        }
        s.pattern = std::make_shared<util::Pattern>(expr, true);
      } else {
        s.weight = s.mission_name.size();
      }
      entries.push_back(std::move(s));
    }
  } catch (const std::exception& e) {
    log::line(std::string("[MISSION REWARD] Failed to load Scrip_Seeker.json: ") + e.what());
    return entries;
  }
  // find_scrip takes the first match, so longer literal text must come first to win over a shorter
  // name found in the same title. The stable sort keeps file order between equal weights.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScripEntry& a, const ScripEntry& b) { return a.weight > b.weight; });
  log::line("[MISSION REWARD] Loaded " + std::to_string(entries.size()) + " scrip entries from Scrip_Seeker.json.");
  return entries;
}

std::map<std::string, WikeloContract> load_wikelo(const std::filesystem::path& file) {
  std::map<std::string, WikeloContract> lookup;
  try {
    const json doc = read_json(file);
    for (const auto& c : contracts_of(doc)) {
      if (!c.is_object()) throw std::runtime_error("a contract is not an object");
      std::string title = text_of(c, "title");
      WikeloContract contract;
      contract.rewards = rewards_of(c, true);
      auto reqs = c.find("requirements");
      // A missing or null list means no requirements; any other non-list ends the load, and
      // contracts stored before it are kept.
      if (reqs != c.end() && !reqs->is_null() && !reqs->is_array())
        throw std::runtime_error("'requirements' is not a list");
      if (reqs != c.end() && !reqs->is_null())
        for (const auto& r : *reqs) {
          if (!r.is_object()) throw std::runtime_error("a requirement is not an object");
          ledger::Requirement q{text_of(r, "ClassName"), whole_of(r, "minAmount", 1)};
          if (!q.class_name.empty()) contract.requirements.push_back(std::move(q));
        }
      // Checked after the lists are read, so a malformed reward or requirement ends the load even
      // in a contract that would be skipped.
      if (title.empty() || contract.rewards.empty()) continue;
      // Titles that differ only in case share a key, and the later contract replaces the earlier
      // one.
      lookup[util::lower(title)] = std::move(contract);
    }
  } catch (const std::exception& e) {
    log::line(std::string("[WIKELO] Failed to load collector_reward.json: ") + e.what());
    return lookup;
  }
  log::line("[WIKELO] Loaded " + std::to_string(lookup.size()) + " contracts from collector_reward.json.");
  return lookup;
}

// Follows the same path as load_wikelo but stores plain reward lists, with no requirements and no
// reward types.
std::map<std::string, std::vector<ledger::RewardItem>> load_battaglia(const std::filesystem::path& file) {
  std::map<std::string, std::vector<ledger::RewardItem>> lookup;
  try {
    const json doc = read_json(file);
    for (const auto& c : contracts_of(doc)) {
      if (!c.is_object()) throw std::runtime_error("a contract is not an object");
      std::string title = text_of(c, "title");
      auto rewards = rewards_of(c, false);
      if (title.empty() || rewards.empty()) continue;
      lookup[util::lower(title)] = std::move(rewards);
    }
  } catch (const std::exception& e) {
    log::line(std::string("[BATTAGLIA] Failed to load battaglia.json: ") + e.what());
    return lookup;
  }
  log::line("[BATTAGLIA] Loaded " + std::to_string(lookup.size()) + " contracts from battaglia.json.");
  return lookup;
}

// Each loader handles its own exceptions, so a broken file does not stop the next one. Publishing
// once at the end keeps readers from seeing new scrip beside old contracts.
void load_reward_data() {
  const auto& dir = settings::paths().database_dir;
  RewardData d;
  d.scrip = load_scrip_seeker(dir / "Scrip_Seeker.json");
  d.wikelo = load_wikelo(dir / "collector_reward.json");
  d.battaglia = load_battaglia(dir / "battaglia.json");
  set_reward_data(std::move(d));
}

// Copies the shared pointer under the lock; the caller's snapshot stays alive even if a new set is
// published meanwhile.
std::shared_ptr<const RewardData> reward_data() {
  std::lock_guard lock(g_mu);
  return g_data;
}

void set_reward_data(RewardData data) {
  auto p = std::make_shared<const RewardData>(std::move(data));
  std::lock_guard lock(g_mu);
  g_data = std::move(p);
}

// The result points into data, so the caller must hold the snapshot for as long as it uses the
// entry. Null means no match.
const ScripEntry* find_scrip(const RewardData& data, const std::string& title) {
  for (const auto& e : data.scrip)
    if (e.matches(title)) return &e;
  return nullptr;
}

}  // namespace hoardex::listener
