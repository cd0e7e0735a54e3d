/*
 * Turns the stored loadout rows of a character, each naming a port path and an item class, into
 * the slot record the page draws. map_db_data_to_slots reads the rows, decides between armour and
 * clothing, fills that outfit's slot tables and picks the model. get_loadout_data also remembers
 * the character asked for, under a mutex, and notify_loadout_update pushes a new record only for
 * that one. Those pushes start once register_pings has hooked the function up.
 * map_db_data_to_slots lets database errors through, and its callers here log them and decide what
 * the page gets.
 */
#include "ui/loadout_ui.h"

#include <mutex>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::loadout_ui {
namespace {

struct MainSlot {
  std::string name;
  std::vector<std::string> paths;  // tried in order
  std::string icon;
};
// A slot that hangs on a main slot. `parent` is the main slot's name, and `suffix` is appended to
// the path at which that parent was actually found.
struct AttachmentSlot {
  std::string name, parent, suffix, icon;
};

// These build on each other and are initialised from top to bottom, so a constant must stay below
// those it uses. kBackpack comes out as "Body_ItemPort:Armor_Undersuit:Armor_Torso:backpack".
const std::string kUnder = "Body_ItemPort:Armor_Undersuit";
const std::string kTorso = kUnder + ":Armor_Torso";
const std::string kLegs = kUnder + ":Armor_Legs";
const std::string kBackpack = kTorso + ":backpack";
const std::string kEyewear = "Body_ItemPort:Head_ItemPort:Eye_Accessories_ItemPort";

// Several slots list more than one path because the same port may sit on different pieces; the
// order of the paths is their priority. The lambda runs once, on the first call, to add the
// numbered slots to the fixed ones.
const std::vector<MainSlot>& armour_slots() {
  static const std::vector<MainSlot> slots = [] {
    std::vector<MainSlot> s = {
        {"A", {kUnder + ":Armor_Helmet"}, "icon_loadout_helmet"},
        {"AA", {kEyewear}, "icon_clothing_eye"},
        {"B", {kUnder}, "icon_loadout_under_suit"},
        {"C", {kTorso}, "icon_loadout_core"},
        {"D", {kBackpack}, "icon_loadout_backpack"},
        {"E", {kUnder + ":Armor_Arms"}, "icon_loadout_arm"},
        {"F", {kLegs}, "icon_loadout_legs"},
        {"G1", {kUnder + ":wep_sidearm", kLegs + ":wep_sidearm"}, "icon_loadout_sidearm"},
        {"J1", {kUnder + ":wep_stocked_3", kTorso + ":wep_stocked_3", kBackpack + ":wep_stocked_3"},
         "icon_loadout_weapon_stocked_3"},
        {"K1", {kUnder + ":wep_stocked_2", kTorso + ":wep_stocked_2", kBackpack + ":wep_stocked_2"},
         "icon_loadout_weapon_stocked_2"},
        {"P1", {kUnder + ":utility_attach_1", kLegs + ":utility_attach_1"}, "icon_loadout_utility_1"},
        {"H1", {kLegs + ":utility_attach_2"}, "icon_loadout_utility_2"},
        {"S1", {kUnder + ":gadget_attach_1", kTorso + ":gadget_attach_1", kBackpack + ":gadget_attach_1"},
         "icon_loadout_gadget"},
    };
    // For i = 3 this adds "R3", looked for at the undersuit's magazine_attach_3 and then at the
    // torso's. The two loops below work the same way.
    for (int i = 1; i <= 8; ++i) {
      auto n = std::to_string(i);
      s.push_back({"R" + n, {kUnder + ":magazine_attach_" + n, kTorso + ":magazine_attach_" + n}, "icon_loadout_attachammo"});
    }
    for (int i = 1; i <= 4; ++i) {
      auto n = std::to_string(i);
      s.push_back({"L" + n, {kTorso + ":grenade_attach_" + n}, "icon_loadout_attachgrenade"});
    }
    for (int i = 1; i <= 2; ++i) {
      auto n = std::to_string(i);
      s.push_back({"M" + n, {kUnder + ":medPen_attach_" + n, kLegs + ":medPen_attach_" + n}, "icon_loadout_attachmedipen"});
      s.push_back({"N" + n, {kUnder + ":oxyPen_attach_" + n, kLegs + ":oxyPen_attach_" + n}, "icon_loadout_attachmedipen"});
    }
    return s;
  }();
  return slots;
}

// Each `parent` must be the name of a slot in armour_slots; otherwise map_slots would report the
// attachment as locked forever.
const std::vector<AttachmentSlot>& armour_attachments() {
  static const std::vector<AttachmentSlot> slots = {
      {"G2", "G1", ":barrel_attach", "icon_loadout_attachbarrel"},
      {"G3", "G1", ":optics_attach", "icon_loadout_attachscope"},
      {"G4", "G1", ":underbarrel_attach", "icon_loadout_attachunderbarrel"},
      {"P2", "P1", ":module_attach", "icon_loadout_module_attach"},
      {"H2", "H1", ":module_attach", "icon_loadout_module_attach"},
      {"J2", "J1", ":barrel_attach", "icon_loadout_attachbarrel"},
      {"J3", "J1", ":optics_attach", "icon_loadout_attachscope"},
      {"J4", "J1", ":underbarrel_attach", "icon_loadout_attachunderbarrel"},
      {"K2", "K1", ":barrel_attach", "icon_loadout_attachbarrel"},
      {"K3", "K1", ":optics_attach", "icon_loadout_attachscope"},
      {"K4", "K1", ":underbarrel_attach", "icon_loadout_attachunderbarrel"},
  };
  return slots;
}

const std::vector<MainSlot>& clothing_slots() {
  static const std::vector<MainSlot> slots = {
      {"cA", {"Body_ItemPort:Head_ItemPort:Hat_ItemPort"}, "icon_clothing_hat"},
      {"cB", {kEyewear}, "icon_clothing_eye"},
      {"cC", {"Body_ItemPort:Clothing_Hands"}, "icon_clothing_gloves"},
      {"cD", {"Body_ItemPort:Clothing_Torso_1"}, "icon_clothing_jacket"},
      {"cE", {"Body_ItemPort:Clothing_Torso_0"}, "icon_clothing_shirt"},
      {"cF", {"Body_ItemPort:Clothing_Legs"}, "icon_clothing_legs"},
      {"cG", {"Body_ItemPort:Clothing_Legs:utility_attach_1"}, "icon_loadout_utility_1"},
      {"cH", {"Body_ItemPort:Clothing_Legs:wep_sidearm", "Body_ItemPort:Clothing_Torso_1:wep_sidearm"},
       "icon_loadout_sidearm"},
      {"cI", {"Body_ItemPort:Clothing_Feet"}, "icon_clothing_feet"},
  };
  return slots;
}

const std::vector<AttachmentSlot>& clothing_attachments() {
  static const std::vector<AttachmentSlot> slots = {
      {"cG2", "cG", ":module_attach", "icon_loadout_module_attach"},
      {"cH2", "cH", ":barrel_attach", "icon_loadout_attachbarrel"},
      {"cH3", "cH", ":optics_attach", "icon_loadout_attachscope"},
      {"cH4", "cH", ":underbarrel_attach", "icon_loadout_attachunderbarrel"},
  };
  return slots;
}

std::string icon_path(const std::string& icon) { return "graphic/" + icon + ".svg"; }

// Absent and empty text are treated alike, so an item without a usable name still shows a label.
std::string or_default(const std::optional<std::string>& v, const char* fallback) {
  return v && !v->empty() ? *v : fallback;
}

// The catalogue's TagDatabase as trimmed lower-case tokens.
std::vector<std::string> tokens(const std::string& tags) {
  std::vector<std::string> out;
  // The bound includes the end of the text, so a piece after a last comma is read too: "a," gives
  // "a" and an empty token, and an empty text gives one empty token. Empty tokens stay in, as they
  // equal none of the names looked for.
  size_t start = 0;
  while (start <= tags.size()) {
    size_t comma = tags.find(',', start);
    if (comma == std::string::npos) comma = tags.size();
    out.push_back(util::lower(util::trim(std::string_view(tags).substr(start, comma - start))));
    start = comma + 1;
  }
  return out;
}

// Compares whole tokens, so "superheavy" does not count as "heavy".
bool has(const std::vector<std::string>& toks, std::string_view t) {
  for (const auto& x : toks)
    if (x == t) return true;
  return false;
}

// The page's selection: set on call threads, read on the listener's.
std::mutex selected_mu;
// Read and written only under selected_mu. It stays empty until the page first asks for a loadout.
std::optional<std::string> selected;

// Has the same four keys as a full record, so the page can read both alike.
json empty_record(const std::string& gender = "M") {
  return {{"type", "armor"}, {"slots", json::object()}, {"model", nullptr}, {"gender", gender}};
}

// Keeps a database NULL apart from an empty text, which matters for the catalogue columns: the
// left join leaves them NULL when the class is not catalogued.
std::optional<std::string> opt_text(const db::Row& r, const char* col) {
  if (r.is_null(col)) return std::nullopt;
  return r.text(col);
}

}  // namespace

// Returns a copy made under the lock, so the caller can compare it without holding the mutex.
std::optional<std::string> selected_geid() {
  std::lock_guard lock(selected_mu);
  return selected;
}

// Looks at the paths alone, not at the items. Any armour path outweighs clothing, and a loadout
// with neither also counts as armour; a lone hat makes it "clothing", eyewear alone leaves it
// "armor".
std::string detect_loadout_type(const RawLoadout& raw) {
  bool armour = false, clothing = false;
  for (const auto& [path, worn] : raw) {
    if (path.find(":Armor_") != std::string::npos || path.rfind("Body_ItemPort:Armor_", 0) == 0) armour = true;
    // Eyewear goes with either and never decides.
    if (path.rfind("Body_ItemPort:Clothing_", 0) == 0 ||
        (path.rfind("Body_ItemPort:Head_ItemPort", 0) == 0 && path != kEyewear))
      clothing = true;
  }
  return clothing && !armour ? "clothing" : "armor";
}

// Works in two passes, and the order matters: attachments look up their parents among the main
// slots already written. A main slot with nothing worn is left out of the result, whereas an
// attachment always gets an entry, locked, empty or active.
json map_slots(const RawLoadout& raw, bool clothing) {
  json slots = json::object();
  for (const auto& slot : clothing ? clothing_slots() : armour_slots()) {
    for (const auto& path : slot.paths) {
      auto it = raw.find(path);
      if (it == raw.end()) continue;
      slots[slot.name] = {{"state", "active"},
                          {"name", or_default(it->second.display_name, "Unknown Item")},
                          {"description", it->second.description.value_or("")},
                          {"icon", icon_path(slot.icon)},
                          {"db_path", path}};
      // The first listed path that holds an item wins; later ones are not looked at. The path
      // found is kept as db_path for the attachment pass.
      break;
    }
  }
  for (const auto& slot : clothing ? clothing_attachments() : armour_attachments()) {
    auto parent = slots.find(slot.parent);
    // Without an item in the parent slot there is nothing to attach to, so the slot is locked;
    // "empty" means the parent is there but this port is free.
    if (parent == slots.end() || (*parent)["state"] != "active") {
      slots[slot.name] = {{"state", "locked"}, {"name", ""}, {"icon", icon_path(slot.icon)}};
      continue;
    }
    // Uses the parent's found path, not its first listed one. A sidearm found on the legs is
    // searched at the legs' ":wep_sidearm:barrel_attach", even though the undersuit path comes
    // first in the table.
    auto it = raw.find((*parent)["db_path"].get<std::string>() + slot.suffix);
    if (it == raw.end()) {
      slots[slot.name] = {{"state", "empty"}, {"name", "-"}, {"icon", icon_path(slot.icon)}};
    } else {
      slots[slot.name] = {{"state", "active"},
                          {"name", or_default(it->second.display_name, "Unknown Attachment")},
                          {"description", it->second.description.value_or("")},
                          {"icon", icon_path(slot.icon)}};
    }
  }
  return slots;
}

// Gives the model's key, or JSON null when the worn pieces do not tell. Without a torso piece of
// known class, the undersuit is judged instead.
json resolve_model_key(const RawLoadout& raw) {
  // The core piece decides when one is worn, even when it names no weight.
  auto core = raw.find(kTorso);
  bool from_core = core != raw.end() && !core->second.class_name.empty();
  auto piece = from_core ? core : raw.find(kUnder);
  if (piece == raw.end() || piece->second.class_name.empty()) return nullptr;
  const Worn& w = piece->second;
  // The catalogue's tags are required first, so an undersuit without them gives null even if its
  // sub-type is "Heavy".
  if (!w.tags || w.tags->empty()) return nullptr;
  auto toks = tokens(*w.tags);
  // For a torso piece only these three weights count, tried in this order; a piece tagged just
  // "superheavy" gives null here.
  if (from_core) {
    for (const char* k : {"heavy", "medium", "light"})
      if (has(toks, k)) return k;
    return nullptr;
  }
  // One-piece superheavy suits also carry the sub-type "Heavy".
  if (has(toks, "superheavy")) return "superheavy";
  // The sub-type is compared as stored, capital included, while the tokens above were lower-cased.
  if (w.sub_type && *w.sub_type == "Heavy") return "fatsuit";
  if (has(toks, "flightsuit")) return "flightsuit";
  if (has(toks, "undersuit")) return "undersuit";
  return nullptr;
}

// Throws when the database cannot be opened or read, so that each caller can choose between an
// empty record and no push at all.
json map_db_data_to_slots(const std::string& geid) {
  auto c = db::open_user_db();
  RawLoadout raw;
  // The left join keeps worn items whose class is not in the catalogue; they appear as "Unknown
  // Item". The map holds one item per path, so a later row for the same path replaces the earlier
  // one.
  for (const auto& r : c.query(
           "SELECT l.port_path AS port_path, l.ClassName AS cls, m.DisplayName AS name, m.Description AS descr, "
           "m.TagDatabase AS tags, m.SubType AS sub FROM loadout AS l LEFT JOIN master_items AS m "
           "ON m.ClassName = l.ClassName WHERE l.geid = ?",
           {geid}))
    raw[r.text("port_path")] = {r.text("cls"), opt_text(r, "name"), opt_text(r, "descr"), opt_text(r, "tags"),
                                opt_text(r, "sub")};
  auto g = c.query_one("SELECT gender FROM character WHERE geid = ?", {geid});
  std::string gender = g ? g->text("gender") : "";
  if (gender.empty()) gender = "M";
  // Nothing worn still answers with the character's own gender, so the bare figure is the right
  // one.
  if (raw.empty()) return empty_record(gender);
  bool clothing = detect_loadout_type(raw) == "clothing";
  return {{"type", clothing ? "clothing" : "armor"},
          {"slots", map_slots(raw, clothing)},
          {"model", clothing ? json("clothing") : resolve_model_key(raw)},
          {"gender", gender}};
}

json get_available_citizens() {
  json out = json::array();
  try {
    auto c = db::open_user_db();
    // Only characters with loadout rows are listed. Grouping by geid with MAX gives one row each,
    // even if the join finds several character rows or none.
    for (const auto& r : c.query(
             "SELECT l.geid AS geid, MAX(ch.nickname) AS nickname, MAX(ch.gender) AS gender "
             "FROM (SELECT DISTINCT geid FROM loadout) AS l LEFT JOIN character AS ch ON ch.geid = l.geid "
             "GROUP BY l.geid")) {
      std::string geid = r.text("geid");
      std::string name = r.text("nickname");
      // A nameless character is told apart by the last four characters of the geid: "123456"
      // becomes "Unknown (3456)". A geid of four or fewer is shown whole, which also keeps the
      // subtraction from wrapping.
      if (name.empty()) name = "Unknown (" + (geid.size() > 4 ? geid.substr(geid.size() - 4) : geid) + ")";
      std::string gender = r.text("gender");
      out.push_back({{"geid", geid}, {"name", name}, {"gender", gender.empty() ? "M" : gender}});
    }
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] get_available_citizens failed: ") + e.what());
    return json::array();
  }
  return out;
}

json get_loadout_data(const std::string& geid) {
  {
    // The choice is stored before the read, so later updates reach the page even if this read
    // fails. The block releases the mutex before any database work.
    std::lock_guard lock(selected_mu);
    selected = geid;
  }
  try {
    return map_db_data_to_slots(geid);
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] get_loadout_data failed: ") + e.what());
    return empty_record();
  }
}

// A blank gender or geid changes nothing. The gender is stored trimmed, the geid is matched as
// given, and an unknown geid updates no row.
void set_character_gender(const std::string& geid, const std::string& gender) {
  std::string g(util::trim(gender));
  if (g.empty() || util::trim(geid).empty()) return;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    c.run("UPDATE character SET gender = ? WHERE geid = ?", {g, geid});
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] set_character_gender failed: ") + e.what());
  }
}

void notify_loadout_update(const std::string& geid) {
  constexpr std::string_view prefix = "[UI ERROR] Failed to push ";
  try {
    // The citizen list goes out for any character, since a change may add one to it. The outer
    // array is the argument list; without it each citizen would be an argument of its own.
    bridge::push("receiveCitizenList", json::array({get_available_citizens()}), prefix);
    // With nothing selected yet the comparison is unequal for every geid, so only the list is
    // pushed.
    if (geid != selected_geid()) return;
    log::line("[UI-SYNC] Pushing update for active GEID: " + geid);
    json record;
    try {
      record = map_db_data_to_slots(geid);
    } catch (const std::exception& e) {
      // The page keeps what it shows rather than an empty figure.
      log::line(std::string("[UI ERROR] notify_loadout_update failed: ") + e.what());
      return;
    }
    bridge::push("receiveLoadoutData", json::array({record}), prefix);
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] notify_loadout_update failed: ") + e.what());
  }
}

// Call this at start-up, since until then a loadout change does not reach notify_loadout_update
// through the bridge.
void register_pings() {
  log::line("[SYSTEM] Loadout UI Module Loaded.");
  bridge::register_loadout_ping(notify_loadout_update);
}

}  // namespace hoardex::loadout_ui
