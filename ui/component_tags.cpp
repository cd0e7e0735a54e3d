/*
 * Turns the stored fields of a component row into the tags it is filtered by, and supplies the
 * fixed vocabulary and dialog structure that use the same tags. The type is matched whole against
 * a table, while the class name and manufacturer are searched for known substrings, so one row can
 * gain several tags. Filtering compares whole tags, so a spelling has to agree between the rules,
 * the static tag list and the dialog options. The fixed name and tag lists are built on first use;
 * ship names are read from the user database on each request.
 */
#include "ui/component_tags.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::component_tags {
namespace {

using json = nlohmann::json;

// Raises ASCII letters and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
  return out;
}

// Case-sensitive, so both sides must already be lower-cased. The needle matches anywhere, even
// inside a longer word.
bool has(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Component types (lower-cased) and the tag each gives.
constexpr std::pair<std::string_view, std::string_view> kTypeTags[] = {
    {"bomb", "BOMB"},
    {"bomblauncher", "BOMB LAUNCHER"},
    {"container", "CONTAINER"},
    {"cooler", "COOLER"},
    {"emp", "EMP"},
    {"groundvehiclemissilelauncher", "GROUND VEHICLE MISSILE LAUNCHER"},
    {"jumpdrive", "JUMP DRIVE"},
    {"missile", "MISSILE"},
    {"missilelauncher", "MISSILE LAUNCHER"},
    {"module", "MODULE"},
    {"powerplant", "POWER PLANT"},
    {"quantumdrive", "QUANTUM DRIVE"},
    {"shield", "SHIELD"},
    {"spacemine", "SPACE MINE"},
    {"turret", "TURRET"},
    {"weapongun", "WEAPON"},
    {"miningmodifier", "MINING MODULE"},
    {"salvage", "SALVAGE"},
    {"salvagehead", "SALVAGE HEAD"},
    {"salvagemodifier", "SALVAGE MODULE"},
};

// Weapon kinds recognised in the class name.
constexpr std::pair<std::string_view, std::string_view> kWeaponKinds[] = {
    {"beam", "BEAM"},         {"cannon", "CANNON"},   {"distortion", "DISTORTION"}, {"gatling", "GATLING"},
    {"laser", "LASER"},       {"massdriver", "MASS DRIVER"}, {"neutron", "NEUTRON"},   {"plasma", "PLASMA"},
    {"repeater", "REPEATER"}, {"scattergun", "SCATTERGUN"},  {"tachyon", "TACHYON"},
};

// `tag` must equal a generated tag exactly; `id` and `label` play no part in the tag rules. The
// braces become a JSON object because each inner pair starts with a string.
json option(std::string id, std::string label, std::string tag) {
  return {{"id", std::move(id)}, {"label", std::move(label)}, {"tag", std::move(tag)}};
}

// Each row is id, label, tag in that order. All three have the same type, so a swap would still
// compile.
json options(std::initializer_list<std::array<std::string_view, 3>> rows) {
  json out = json::array();
  for (const auto& r : rows) out.push_back(option(std::string(r[0]), std::string(r[1]), std::string(r[2])));
  return out;
}

json category(std::string_view id, std::string_view label, json opts) {
  return {{"id", std::string(id)}, {"label", std::string(label)}, {"options", std::move(opts)}};
}

// Reads the names first and sorts them here, not in the query. On an error it logs and answers an
// empty array, so the rest of the filter structure still reaches the caller.
json ship_names() {
  json out = json::array();
  try {
    auto c = db::open_user_db();
    std::vector<std::string> names;
    for (const auto& r : c.query("SELECT DISTINCT ShipName FROM ship WHERE ShipName IS NOT NULL AND ShipName <> ''"))
      names.push_back(r.text("ShipName"));
    // Case-insensitive order, ties by the exact text so the order is stable.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      // The names "bee", "ace" and "Ace" come out as Ace, ace, bee: the lower-cased texts decide
      // first, and between equal ones 'A' sorts before 'a'.
      auto la = util::lower(a), lb = util::lower(b);
      return la != lb ? la < lb : a < b;
    });
    for (auto& n : names) out.push_back(std::move(n));
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] get_component_filter_options ship query: ") + e.what());
    return json::array();
  }
  return out;
}

}  // namespace

// Positions matter: generate_component_tags pairs this list by index with a lower-cased copy. The
// vector is a function static, so the reference stays valid while the program runs.
const std::vector<std::string>& manufacturer_names() {
  static const std::vector<std::string> names = {
      "ACOM", "ACE ASTROGATION", "AEGIS DYNAMICS", "AMON & REESE CO.", "ANVIL AEROSPACE", "AOPOA",
      "APOCALYPSE ARMS", "ARCCORP", "ARGO ASTRONAUTICS", "ASCENSION ASTRO", "BANU", "BASILISK", "BEHRING",
      "CONSOLIDATED OUTLAND", "CRUSADER INDUSTRIES", "DRAKE INTERPLANETARY", "ESPERIA", "FLASHFIRE SYSTEMS",
      "GALLENSON TACTICAL SYSTEMS", "GATAC MANUFACTURE", "GORGON DEFENDER INDUSTRIES", "GREY'S MARKET",
      "GREYCAT INDUSTRIAL", "HURSTON DYNAMICS", "J-SPAN", "JOKER ENGINEERING", "JUNO STARWERK", "KLAUS & WERNER",
      "KNIGHTBRIDGE ARMS", "KRONEG", "KRUGER INTERGALATIC", "LIGHTNING POWER LTD.", "MIRAI",
      "MUSASHI INDUSTRIAL & STARFLIGHT CONCERN", "MISC", "NOVA PYROTECHNICA", "ORIGIN JUMPWORKS",
      "PH ASSOCIATED SCIENCE AND DEVELOPMENT", "RAMP CORPORATION", "ROBERTS SPACE INDUSTRIES", "RSI", "SAKURA SUN",
      "SEAL CORPORATION", "SHUBIN INTERSTELLAR", "TALON", "TARSUS", "THERMYTE CONCERN", "TUMBRIL LAND SYSTEMS",
      "TYLER DESIGN & TECH", "VANDUUL", "WEI-TEK", "WEN/CASSEL PROPULSION", "YORM"};
  return names;
}

// The rules are independent and a field that matches nothing adds nothing, so an empty row yields
// an empty list. A class such as "mining_laser_s1" gets MINING, MINING LASER, ENERGY and LASER
// from the class rules alone.
std::vector<std::string> generate_component_tags(const TagSource& row) {
  const std::string cls = util::lower(row.class_name);
  const std::string type = util::lower(row.type);
  const std::string rating = util::lower(row.rating);
  const std::string grade = util::lower(row.grade);
  const std::string size = util::lower(row.size);
  const std::string maker = util::lower(row.manufacturer);

  std::vector<std::string> tags;
  auto add = [&](std::string_view t) {
    if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.emplace_back(t);
  };

  // Lower-cased once, on the first call: entry i here is the search text for name i of
  // manufacturer_names(). The search is by substring, so a maker text holding both "Roberts Space
  // Industries" and "RSI" gets both tags.
  static const std::vector<std::string> lower_names = [] {
    std::vector<std::string> out;
    for (const auto& n : manufacturer_names()) out.push_back(util::lower(n));
    return out;
  }();
  if (!maker.empty())
    for (size_t i = 0; i < lower_names.size(); ++i)
      if (has(maker, lower_names[i])) add(manufacturer_names()[i]);

  // These checks keep std::stoi from throwing: nine digits reach at most 999,999,999, which fits
  // an int. A sign, a space or a decimal point fails the digit test and gives no size tag.
  if (!size.empty() && size.size() <= 9 &&
      std::all_of(size.begin(), size.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    int n = std::stoi(size);
    // Sizes outside the filter's range get no tag: "0" and "13" add nothing, "3" adds SIZE 3.
    if (n >= 1 && n <= 12) add("SIZE " + size);
  }
  if (grade == "a" || grade == "b" || grade == "c" || grade == "d") add("GRADE " + upper(grade));
  for (std::string_view r : {"military", "civilian", "racing", "industrial", "stealth"})
    if (rating == r) add(upper(rating));
  // Whole-text equality, unlike the class rules below: "missilelauncher" gives MISSILE LAUNCHER
  // without also giving MISSILE.
  for (const auto& [t, tag] : kTypeTags)
    if (type == t) add(tag);
  // A paint carries both words. The dialog's Livery option matches the second; PAINT is offered
  // through the static list.
  if (type == "paints") {
    add("PAINT");
    add("LIVERY");
  }
  if (has(cls, "utility")) add("UTILITY");
  if (has(cls, "mining")) add("MINING");
  if (has(cls, "mining_laser")) add("MINING LASER");
  if (has(cls, "tractorbeam")) add("TRACTOR BEAM");
  // One match is enough for the general ENERGY tag; the table below adds the specific kind. So
  // "tractorbeam" gives TRACTOR BEAM, ENERGY and BEAM.
  for (std::string_view k : {"beam", "energy", "laser", "neutron", "plasma", "tachyon"})
    if (has(cls, k)) {
      add("ENERGY");
      break;
    }
  if (has(cls, "ballistic") || has(cls, "massdriver")) add("BALLISTIC");
  // Each matching kind is added, so a class containing both "laser" and "repeater" gets LASER and
  // REPEATER.
  for (const auto& [k, tag] : kWeaponKinds)
    if (has(cls, k)) add(tag);
  return tags;
}

// Written out by hand, not derived from the rule tables, so a new type or weapon kind has to be
// added here as well. The total is 8 + 12 + 39 + 53 = 112.
const std::vector<std::string>& get_component_tags() {
  static const std::vector<std::string> tags = [] {
    std::vector<std::string> t = {"GRADE A", "GRADE B", "GRADE C", "GRADE D", "MILITARY", "CIVILIAN", "RACING",
                                  "INDUSTRIAL"};
    for (int n = 1; n <= 12; ++n) t.push_back("SIZE " + std::to_string(n));
    for (std::string_view s :
         {"BOMB", "BOMB LAUNCHER", "CONTAINER", "COOLER", "EMP", "GROUND VEHICLE MISSILE LAUNCHER", "JUMP DRIVE",
          "MISSILE", "MISSILE LAUNCHER", "MODULE", "POWER PLANT", "QUANTUM DRIVE", "SHIELD", "SPACE MINE", "TURRET",
          "WEAPON", "UTILITY", "MINING", "MINING MODULE", "MINING LASER", "SALVAGE", "SALVAGE HEAD", "SALVAGE MODULE",
          "TRACTOR BEAM", "PAINT", "LIVERY", "ENERGY", "BALLISTIC", "BEAM", "CANNON", "DISTORTION", "GATLING", "LASER",
          "MASS DRIVER", "NEUTRON", "PLASMA", "REPEATER", "SCATTERGUN", "TACHYON"})
      t.emplace_back(s);
    for (const auto& m : manufacturer_names()) t.push_back(m);
    return t;
  }();
  return tags;
}

// A new tag reaches the dialog when an option is added here too. The ship list is queried on each
// call, while the other parts are rebuilt from constants.
json get_component_filter_options() {
  json sizes = json::array();
  // The same 1 to 12 range as the size rule in generate_component_tags: n = 3 gives id size_3,
  // label 3 and tag SIZE 3.
  for (int n = 1; n <= 12; ++n)
    sizes.push_back(option("size_" + std::to_string(n), std::to_string(n), "SIZE " + std::to_string(n)));
  json top = {
      {"grades", options({{"grade_a", "A", "GRADE A"},
                          {"grade_b", "B", "GRADE B"},
                          {"grade_c", "C", "GRADE C"},
                          {"grade_d", "D", "GRADE D"}})},
      {"classes", options({{"cls_military", "Military", "MILITARY"},
                           {"cls_civilian", "Civilian", "CIVILIAN"},
                           {"cls_racing", "Racing", "RACING"},
                           {"cls_industrial", "Industrial", "INDUSTRIAL"},
                           {"cls_stealth", "Stealth", "STEALTH"}})},
      {"sizes", std::move(sizes)},
  };
  json categories = json::array({
      category("internal", "INTERNAL COMPONENTS",
               options({{"cooler", "Cooler", "COOLER"},
                        {"jdrive", "Jump Drive", "JUMP DRIVE"},
                        {"power", "Power Plant", "POWER PLANT"},
                        {"qdrive", "Quantum Drive", "QUANTUM DRIVE"},
                        {"shield", "Shield", "SHIELD"}})),
      category("external", "EXTERNAL COMPONENTS",
               options({{"container", "Container", "CONTAINER"},
                        {"livery", "Livery", "LIVERY"},
                        {"mining_all", "Mining (ALL)", "MINING"},
                        {"mining_mod", "Mining Module", "MINING MODULE"},
                        {"mining_laser", "Mining Laser", "MINING LASER"},
                        {"module", "Module", "MODULE"},
                        {"salvage_all", "Salvage (ALL)", "SALVAGE"},
                        {"salvage_head", "Salvage Head", "SALVAGE HEAD"},
                        {"salvage_mod", "Salvage Module", "SALVAGE MODULE"},
                        {"tractor", "Tractor Beam", "TRACTOR BEAM"},
                        {"utility", "Utility", "UTILITY"}})),
      category("weapon_other", "WEAPON - OTHER",
               options({{"weap_all", "All Weapons", "WEAPON"},
                        {"bomb", "Bomb", "BOMB"},
                        {"bomb_launch", "Bomb Launcher", "BOMB LAUNCHER"},
                        {"emp", "EMP", "EMP"},
                        {"gvml", "Ground Vehicle Missile Launcher", "GROUND VEHICLE MISSILE LAUNCHER"},
                        {"missile", "Missile", "MISSILE"},
                        {"miss_launch", "Missile Launcher", "MISSILE LAUNCHER"},
                        {"spacemine", "Space Mine", "SPACE MINE"},
                        {"turret", "Turret", "TURRET"}})),
      category("weapon_types", "WEAPON TYPES",
               options({{"wt_ballistic", "Ballistic", "BALLISTIC"},
                        {"wt_beam", "Beam", "BEAM"},
                        {"wt_cannon", "Cannon", "CANNON"},
                        {"wt_distortion", "Distortion", "DISTORTION"},
                        {"wt_energy", "Energy", "ENERGY"},
                        {"wt_gatling", "Gatling", "GATLING"},
                        {"wt_laser", "Laser", "LASER"},
                        {"wt_massdriver", "Mass Driver", "MASS DRIVER"},
                        {"wt_neutron", "Neutron", "NEUTRON"},
                        {"wt_plasma", "Plasma", "PLASMA"},
                        {"wt_repeater", "Repeater", "REPEATER"},
                        {"wt_scatter", "Scattergun", "SCATTERGUN"},
                        {"wt_tachyon", "Tachyon", "TACHYON"}})),
  });
  return {{"ships", ship_names()}, {"top", std::move(top)}, {"categories", std::move(categories)}};
}

}  // namespace hoardex::component_tags
