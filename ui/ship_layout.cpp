/*
 * Turns the flat hardpoint rows of one ship class into a nested JSON record. load_hardpoint_tree
 * reads and filters the rows, and get_ship_hardpoint_layout seeds the default loadout where that
 * is still due before it reads the saved slots, so a first opening already shows the defaults.
 * Builder then walks the tree recursively and joins each slot with its saved class and its
 * options. Builder holds only references, so the connection, tree, context and saved map must
 * outlive it. Exceptions from any of these steps become an error record at the entry point.
 */
#include "ui/ship_layout.h"

#include <functional>
#include <set>
#include <stdexcept>

#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/ship_loadout.h"
#include "ui/ship_options.h"
#include "ui/ship_ui.h"
#include "ui/view_support.h"

namespace hoardex::ship_layout {
namespace {

using ship_options::Context;

// Compares whole names, case included. A match drops the port and everything below it, even when
// there are defaults in that subtree.
bool omitted_name(std::string_view port) {
  return port == "hardpoint_rear_turret_tail" || port == "hardpoint_rear_turret_tail_cap" ||
         port == "hardpoint_copilot_turret_hangar";
}

bool contains_camera(std::string_view port) {
  std::string lower(port);
  // The cast to unsigned char is required: tolower is undefined for a negative char, which a
  // non-ASCII byte can be.
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("camera") != std::string::npos;
}

// Returns an empty string for a type without an icon, and node() then leaves the "icon" key out.
// The std::less<> comparator lets find() take the string_view without building a string.
std::string icon_for_type(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> icons = {
      {"Paints", "ship_ship_3"},
      {"FlightController", "ship_blade_flight_controller"},
      {"PowerPlant", "ship_power_plant"},
      {"Cooler", "ship_cooler"},
      {"Shield", "ship_shield"},
      {"QuantumDrive", "ship_quantum_drive"},
      {"JumpDrive", "ship_jump_drive"},
      {"Radar", "ship_radar"},
      {"LifeSupportGenerator", "ship_life_support"},
      {"WeaponGun", "ship_weapon"},
      {"WeaponMining", "ship_mining"},
      {"Bomb", "ship_bomb"},
      {"BombLauncher", "ship_bomb"},
      {"Missile", "ship_missile_torpedo"},
      {"MissileLauncher", "ship_missile_torpedo"},
      {"GroundVehicleMissileLauncher", "ship_missile_torpedo"},
      {"Turret", "ship_turret"},
      {"TurretBase", "ship_turret"},
      {"UtilityTurret", "ship_turret"},
      {"SalvageHead", "ship_salvage"},
      {"SalvageModifier", "ship_salvage"},
  };
  auto it = icons.find(type);
  return it == icons.end() ? std::string() : it->second;
}

// Each result must be a key of the order table in get_ship_hardpoint_layout, or its rows would be
// collected and never shown. Types not named here, such as ToolArm or UtilityTurret, end up in
// "other".
std::string section_of(const Hardpoint& h) {
  static const std::set<std::string, std::less<>> internal = {"PowerPlant", "Cooler",    "Shield",
                                                              "QuantumDrive", "JumpDrive", "Radar",
                                                              "LifeSupportGenerator"};
  if (internal.count(h.type)) return "internal";
  if (h.type == "WeaponGun" || h.type == "WeaponMining") return "weapons";
  if (h.type == "Turret" || h.type == "TurretBase") return h.subtype == "PDCTurret" ? "pdc" : "turret";
  if (h.type == "MissileLauncher" || h.type == "BombLauncher" || h.type == "GroundVehicleMissileLauncher")
    return "ordnance";
  return "other";
}

std::optional<std::string> nonblank(std::string_view s) {
  auto t = util::trim(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

class Builder {
 public:
  Builder(db::Connection& c, const Tree& tree, Context& ctx, const std::map<std::string, std::string>& saved)
      : c_(c), tree_(tree), ctx_(ctx), saved_(saved) {}

  // Builds the record of one hardpoint and, by recursion, of everything below it. What is saved
  // for the path decides the current choice of an editable slot; a fixed slot shows its default.
  // Only top-level nodes get an icon.
  ojson node(const Hardpoint& h, bool top_level) {
    std::vector<std::string> eligible = eligible_classes(c_, h);
    std::optional<std::string> def = nonblank(h.default_class);
    std::optional<std::string> current = saved(h.path);
    const auto& kids = children_of(h.path);

    // A gun turret mount whose only child is a WeaponGun is folded into that child: one row
    // appears, labelled "Gun Turret" but carrying the gun's hardpointPath and options, so a change
    // made there is for the gun's slot. With two guns the mount stays and both become its
    // children.
    if (h.is_mount && h.dynamic_children && h.type == "Turret" && h.subtype == "GunTurret" && kids.size() == 1) {
      const Hardpoint& gun = row(kids.front());
      if (gun.type == "WeaponGun") {
        // Passing top_level on lets the folded gun take the icon the mount would have had a right
        // to.
        ojson n = node(gun, top_level);
        n["label"] = subtype_label(h.subtype, h.type);
        return n;
      }
    }

    ojson children = ojson::array();
    for (const auto& k : kids) children.push_back(node(row(k), false));

    ojson n = ojson::object();
    n["kind"] = h.editable ? "dropdown" : "fixed";
    n["hardpointPath"] = h.path;
    n["label"] = h.is_mount ? subtype_label(h.subtype, h.type) : port_label(h.type, h.port_name);
    n["isMount"] = h.is_mount;
    n["dynamicChildren"] = h.dynamic_children;
    if (h.is_mount) n["subtitle"] = h.port_name;
    if (top_level) {
      // The PDC subtype is tested first, because its type would otherwise find the general turret
      // icon. A tool arm has no icon of its own and takes one from its children.
      std::string icon = h.subtype == "PDCTurret" ? "pdc" : h.type == "ToolArm" ? tool_arm_icon(h) : icon_for_type(h.type);
      if (!icon.empty()) n["icon"] = icon;
    }
    if (h.editable) {
      ojson options = ship_options::build_options_from_classnames(ctx_, eligible, current);
      // Has to run before the options are moved into the node, since it works on the same list.
      std::string baseline = ship_options::ensure_baseline_option(ctx_, options, current);
      n["options"] = std::move(options);
      n["baseline"] = baseline;
    } else {
      n["value"] = def ? ctx_.display_name(*def) : std::string(ship_options::NONE_LABEL);
    }
    if (h.dynamic_children) {
      // Candidates are the housings this slot could hold: the eligible classes when editable, just
      // the default when fixed. Those without a ship_mount row get no entry in mountData.
      std::vector<std::string> candidates = h.editable ? eligible : std::vector<std::string>{};
      if (!h.editable && def) candidates.push_back(*def);
      ojson mount_data = ojson::object();
      for (const auto& cand : candidates)
        if (auto it = tree_.mounts.find(cand); it != tree_.mounts.end()) mount_data[cand] = it->second;
      n["mountData"] = std::move(mount_data);
      // A saved housing wins over the default. The children built above belong to the default
      // housing, so they are replaced only when another housing is fitted: with default A and
      // saved B, B's child ports are shown. If B is not in ship_mount, the children from the
      // hardpoint table stay.
      std::optional<std::string> housing = current ? current : def;
      if (housing && housing != def) {
        if (auto it = tree_.mounts.find(*housing); it != tree_.mounts.end())
          children = dynamic_children(h.path, it->second["childPorts"]);
      }
    }
    if (!children.empty()) n["children"] = std::move(children);
    return n;
  }

 private:
  // Makes child nodes from a housing's port list instead of from ship_hardpoint rows. They have no
  // Hardpoint behind them, so they are leaves and are known only by a composed path.
  ojson dynamic_children(const std::string& parent, const ojson& ports) {
    ojson out = ojson::array();
    for (const auto& p : ports) {
      std::string name = p.contains("name") && p["name"].is_string() ? p["name"].get<std::string>() : std::string();
      // This path is the key in ship_loadout, and changeable_paths in ui/ship_loadout.cpp builds
      // the same one; both must change together. Parent "a" and port "p1" give "a::child::p1".
      std::string key = parent + "::child::" + name;
      std::string type;
      nlohmann::json types = nlohmann::json::array();
      if (p.contains("types") && p["types"].is_array()) {
        // The ports are ordered_json, a different type from the plain json used for the filters,
        // so the value is converted through its text.
        types = nlohmann::json::parse(p["types"].dump());
        // The type stays empty unless a mining modifier is accepted, and port_label then derives
        // the label from the port name alone.
        for (const auto& t : types)
          if (t.is_object() && t.value("type", std::string()) == "MiningModifier") type = "MiningModifier";
      }
      ojson n = ojson::object();
      n["kind"] = p.value("uneditable", false) ? "fixed" : "dropdown";
      n["hardpointPath"] = key;
      n["label"] = port_label(type, name);
      n["isMount"] = false;
      n["dynamicChildren"] = false;
      if (p.value("uneditable", false)) {
        auto def = nonblank(p.contains("default_class") && p["default_class"].is_string()
                                ? p["default_class"].get<std::string>()
                                : std::string());
        n["value"] = def ? ctx_.display_name(*def) : std::string(ship_options::NONE_LABEL);
      } else {
        // A missing or non-integer size is passed on as no value rather than as 0, which would be
        // a real bound.
        auto size = [&](const char* k) -> std::optional<int64_t> {
          if (p.contains(k) && p[k].is_number_integer()) return p[k].get<int64_t>();
          return std::nullopt;
        };
        std::optional<std::string> tag;
        // Just the first required tag is used, and only if it is text.
        if (p.contains("required_port_tags") && p["required_port_tags"].is_array() && !p["required_port_tags"].empty() &&
            p["required_port_tags"][0].is_string())
          tag = p["required_port_tags"][0].get<std::string>();
        std::optional<std::string> current = saved(key);
        ojson options = ship_options::build_options(ctx_, ship_options::parse_type_filters(types), size("min_size"),
                                                    size("max_size"), tag, current);
        std::string baseline = ship_options::ensure_baseline_option(ctx_, options, current);
        n["options"] = std::move(options);
        n["baseline"] = baseline;
      }
      out.push_back(std::move(n));
    }
    return out;
  }

  // The first child in load order that matches a rule decides. No match gives an empty string, so
  // the arm is shown without an icon.
  std::string tool_arm_icon(const Hardpoint& h) {
    for (const auto& k : children_of(h.path)) {
      const Hardpoint& ch = row(k);
      if (ch.type == "UtilityTurret" && ch.subtype == "GunTurret") return "mining";
      if (ch.type == "SalvageHead" || ch.type == "SalvageModifier") return "ship_salvage";
      if (ch.type == "WeaponMining") return "ship_mining";
    }
    return {};
  }

  std::optional<std::string> saved(const std::string& path) const {
    auto it = saved_.find(path);
    if (it == saved_.end()) return std::nullopt;
    return it->second;
  }
  const std::vector<std::string>& children_of(const std::string& path) const {
    // A static empty list lets a leaf return a reference that stays valid after the call.
    static const std::vector<std::string> none;
    auto it = tree_.children.find(path);
    return it == tree_.children.end() ? none : it->second;
  }
  // at() throws for a path that was not kept. Paths from tree_.children cannot trigger that,
  // because the child map is built from the kept rows alone.
  const Hardpoint& row(const std::string& path) const { return tree_.rows[tree_.by_path.at(path)]; }

  db::Connection& c_;
  const Tree& tree_;
  Context& ctx_;
  const std::map<std::string, std::string>& saved_;
};

}  // namespace

// A missing or blank list means no classes. Text that is not valid JSON, or is valid but not a
// list, throws, while entries that are not strings are skipped.
std::vector<std::string> eligible_classes(db::Connection& c, const Hardpoint& h) {
  if (h.subtype == "PDCTurret") return ship_options::pdc_eligible_class_names(c);
  std::vector<std::string> out;
  if (!h.eligible_json || util::trim(*h.eligible_json).empty()) return out;
  auto list = nlohmann::json::parse(*h.eligible_json);
  if (!list.is_array()) throw std::runtime_error("eligible_class_names of '" + h.path + "' is not a JSON list");
  for (const auto& v : list)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Works in three passes: read all rows, decide which to keep, then build the maps over the kept
// ones. A class without rows returns an empty tree before ship_mount is read.
Tree load_hardpoint_tree(db::Connection& c, const std::string& class_name) {
  std::vector<Hardpoint> all;
  // The order by depth matters beyond display: parents come before their children, so one pass can
  // carry an omission down a whole branch.
  for (const auto& r : c.query("SELECT hardpoint_path, parent_path, port_name, component_type, component_subtype, "
                               "editable, default_class_name, eligible_class_names, is_mount, dynamic_children, depth "
                               "FROM ship_hardpoint WHERE owner_class_name = ? ORDER BY depth ASC, hardpoint_path ASC",
                               {class_name})) {
    Hardpoint h;
    h.path = r.text("hardpoint_path");
    if (!r.is_null("parent_path")) h.parent = r.text("parent_path");
    h.port_name = r.text("port_name");
    h.type = r.text("component_type");
    h.subtype = r.text("component_subtype");
    h.editable = r.integer("editable") != 0;
    // Trimming makes a default of blanks count as none in the tests below.
    h.default_class = std::string(util::trim(r.text("default_class_name")));
    if (!r.is_null("eligible_class_names")) h.eligible_json = r.text("eligible_class_names");
    h.is_mount = r.integer("is_mount") != 0;
    h.dynamic_children = r.integer("dynamic_children") != 0;
    h.depth = r.integer("depth");
    all.push_back(std::move(h));
  }
  Tree tree;
  if (all.empty()) return tree;

  // Built over all rows, omitted ones included, because the rules below ask about the full
  // subtree. It stores indices into `all`, which does not grow any more.
  std::map<std::string, std::vector<size_t>> full_children;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].parent) full_children[*all[i].parent].push_back(i);
  // Whether any row below `path` (not the row itself) has a default.
  std::map<std::string, bool> below_memo;
  // Results are remembered per path, so shared lookups do not walk a branch twice.
  std::function<bool(const std::string&)> defaulted_below = [&](const std::string& path) -> bool {
    if (auto it = below_memo.find(path); it != below_memo.end()) return it->second;
    below_memo[path] = false;  // a cycle in bad data ends here
    bool found = false;
    if (auto it = full_children.find(path); it != full_children.end())
      for (size_t k : it->second) found = found || !all[k].default_class.empty() || defaulted_below(all[k].path);
    below_memo[path] = found;
    return found;
  };
  std::set<std::string> omitted;
  // The first matching rule wins. A camera port goes unless something below it has a default; its
  // own default does not save it. A row with children is otherwise kept, even if those children
  // are omitted later. So a fixed mount without a default is dropped as a leaf but stays when it
  // has one child.
  for (auto& h : all) {
    bool omit = false;
    if (h.parent && omitted.count(*h.parent)) omit = true;
    else if (omitted_name(h.port_name)) omit = true;
    else if (contains_camera(h.port_name) && !defaulted_below(h.path)) omit = true;
    else if (full_children.count(h.path)) omit = false;
    else if (h.is_mount && !h.editable && h.default_class.empty()) omit = true;
    if (omit) {
      omitted.insert(h.path);
      continue;
    }
    // The index is taken before the push, when size() is the position the row is about to get, and
    // the path is read before h is moved from.
    tree.by_path[h.path] = tree.rows.size();
    // Moving the row out is possible here because its descendants come later in the order, so
    // defaulted_below still finds their defaults in `all`.
    tree.rows.push_back(std::move(h));
  }
  for (const auto& h : tree.rows)
    if (h.parent) tree.children[*h.parent].push_back(h.path);

  for (const auto& r : c.query("SELECT class_name, component_type, component_subtype, size, child_ports FROM ship_mount")) {
    ojson m = ojson::object();
    m["componentType"] = r["component_type"].json();
    m["componentSubtype"] = r["component_subtype"].json();
    m["size"] = r["size"].json();
    ojson ports = ojson::array();
    // A NULL or blank list becomes an empty array, so childPorts exists for every housing and can
    // be read and looped over without a check.
    if (!r.is_null("child_ports") && !util::trim(r.text("child_ports")).empty()) ports = ojson::parse(r.text("child_ports"));
    m["childPorts"] = std::move(ports);
    tree.mounts[r.text("class_name")] = std::move(m);
  }
  return tree;
}

// A mining module is numbered by the digits at the end of its port name: "port_12" gives "Mining
// Module 12", and a name without digits gives "Mining Module". For other types the name itself is
// cleaned up.
std::string port_label(std::string_view type, std::string_view port_name) {
  if (type == "MiningModifier") {
    size_t end = port_name.size(), from = end;
    while (from > 0 && std::isdigit(static_cast<unsigned char>(port_name[from - 1]))) --from;
    if (from == end) return "Mining Module";
    return "Mining Module " + std::string(port_name.substr(from));
  }
  std::string s(port_name);
  static constexpr std::string_view drop = "hardpoint_";
  // The search goes on from the place of the cut, so "hardpoint_hardpoint_x" loses both prefixes
  // and becomes "x".
  for (size_t at = s.find(drop); at != std::string::npos; at = s.find(drop, at)) s.erase(at, drop.size());
  for (auto& ch : s)
    if (ch == '_') ch = ' ';
  return views::title_case(util::trim(s));
}

std::string subtype_label(std::string_view subtype, std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"MannedTurret", "Manned Turret"}, {"RemoteTurret", "Remote Turret"}, {"GunTurret", "Gun Turret"},
      {"BallTurret", "Ball Turret"},     {"CanardTurret", "Canard Turret"}, {"PDCTurret", "PDC"},
      {"TurretBase", "Turret"},          {"MissileRack", "Missile Rack"}};
  auto it = labels.find(subtype);
  // An unknown subtype falls back to the raw type, not to the subtype.
  return it == labels.end() ? std::string(type) : it->second;
}

ojson get_ship_hardpoint_layout(const std::string& class_name, const std::string& geid, const std::string& ship_name) {
  auto c = views::open_user_db_or_log("[DB ERROR] get_ship_hardpoint_layout: ");
  if (!c) return ojson{{"error", "Database connection failed."}};
  try {
    Tree tree = load_hardpoint_tree(*c, class_name);
    if (tree.empty()) return ojson{{"error", "No hardpoint data for '" + class_name + "'."}};
    // Asking first means that opening an already seeded ship starts no write transaction. The
    // seeded units, slot rows and the mark are committed together.
    if (ship_loadout::unseeded(*c, class_name, geid, ship_name)) {
      db::Transaction tx(*c);
      ship_loadout::seed_default_loadout_if_empty(*c, tree, class_name, geid, ship_name);
      tx.commit();
    }
    std::map<std::string, std::string> saved;
    for (const auto& r : c->query("SELECT hardpoint_path, class_name FROM ship_loadout WHERE ship_name = ?", {ship_name}))
      saved[r.text("hardpoint_path")] = r.text("class_name");

    Context ctx(*c, geid, ship_name);
    Builder b(*c, tree, ctx, saved);
    // Fixes the order on screen; the sections map itself would sort by key. Keys must match the
    // results of section_of.
    static const std::pair<const char*, const char*> order[] = {{"internal", "INTERNAL"}, {"weapons", "WEAPONS"},
                                                                {"turret", "TURRET"},     {"ordnance", "ORDNANCE"},
                                                                {"pdc", "POINT DEFENCE SYSTEM"}, {"other", "OTHER"}};
    std::map<std::string, ojson> sections;
    // These point into tree.rows, which is not changed after loading. If a class has several such
    // rows, the last one is used.
    const Hardpoint* paint = nullptr;
    const Hardpoint* blade = nullptr;
    for (const auto& h : tree.rows) {
      // Only true roots are listed here; deeper rows are reached through the recursion in node().
      if (h.depth != 0 || h.parent) continue;
      if (h.type == "Paints") paint = &h;
      else if (h.type == "FlightController") blade = &h;
      else {
        auto& rows = sections[section_of(h)];
        if (rows.is_null()) rows = ojson::array();
        rows.push_back(b.node(h, true));
      }
    }
    ojson out = ojson::object();
    out["className"] = class_name;
    out["displayName"] = ctx.display_name(class_name);
    out["image"] = ship_ui::get_ship_image(class_name);
    // A missing slot becomes JSON null, so "paint" and "flightBlade" are present in every
    // successful record.
    auto slot = [&](const Hardpoint* h, const char* label) -> ojson {
      if (!h) return nullptr;
      ojson n = b.node(*h, true);
      n["label"] = label;
      return n;
    };
    out["paint"] = slot(paint, "PAINT");
    out["flightBlade"] = slot(blade, "FLIGHT BLADE");
    ojson list = ojson::array();
    // Sections without rows are left out of the list.
    for (const auto& [key, label] : order)
      if (auto it = sections.find(key); it != sections.end() && !it->second.empty())
        list.push_back(ojson{{"key", key}, {"label", label}, {"rows", it->second}});
    out["sections"] = std::move(list);
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] get_ship_hardpoint_layout: ") + e.what());
    return ojson{{"error", e.what()}};
  }
}

}  // namespace hoardex::ship_layout
