/*
 * Computes the filter tags of a personal item from its catalogue row and describes the filter
 * dialog that offers those tags. A row becomes a TagSource, generate_sql_tags lower-cases it and
 * splits its game tags, and three rule passes then write into one collector that drops repeats.
 * The rules mostly look for fragments of text, so one item can gather many tags. The tag list and
 * the dialog table are literals built once on first use; they are tied to the rules by the exact
 * tag text alone, so a renamed tag has to be changed in each place.
 */
#include "ui/item_tags.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "core/util/files.h"

namespace hoardex::item_tags {
namespace {

// Plain substring search, case-sensitive: a key also matches inside a longer word, as "pistol"
// does in "pistol_toy". The keys below are lower case, so the text must have been lowered first.
bool has(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }
// substr cuts at the end of a short text instead of throwing, so a text shorter than the key
// simply compares unequal.
bool starts(std::string_view text, std::string_view key) { return text.substr(0, key.size()) == key; }

// Keeps tags in the order they were first added. Several rules may reach the same tag, so a repeat
// is ignored here and the rules need not check for it. The linear scan suits the few tags one item
// gets.
class Tags {
 public:
  void add(std::string tag) {
    if (std::find(out_.begin(), out_.end(), tag) == out_.end()) out_.push_back(std::move(tag));
  }
  // Moves the list out and leaves the collector without it, so this belongs after the last rule
  // has run.
  std::vector<std::string> take() { return std::move(out_); }

 private:
  std::vector<std::string> out_;
};

// Armour rules. Weight comes from the sub-type or the description, the slot from the type, and the
// special kinds from class name, display name or tags. `db_tokens` holds whole game tags, so a
// lookup there is exact, unlike the substring tests around it.
void armour_tags(const TagSource& in, const std::set<std::string>& db_tokens, Tags& t) {
  const std::string& type = in.type;
  // A type that merely contains "char_armor" further in gets the broad tag and stops at the next
  // line; weight and slot tags need the type to begin with it.
  if (has(type, "char_armor")) t.add("ARMOUR");
  if (!starts(type, "char_armor")) return;
  // Stands outside the weight chain below, so a superheavy suit whose sub-type is "heavy" carries
  // both ARMOUR SUPERHEAVY and ARMOUR HEAVY.
  if (db_tokens.count("superheavy")) t.add("ARMOUR SUPERHEAVY");
  const std::string& sub = in.subtype;
  const std::string& desc = in.description;
  // At most one of the three weights is given, the heaviest match first: sub-type "light" with a
  // description saying "item type: heavy" ends as ARMOUR HEAVY, because both sources are tested
  // for one weight before the next is tried.
  if (sub == "heavy" || has(desc, "item type: heavy")) t.add("ARMOUR HEAVY");
  else if (sub == "medium" || has(desc, "item type: medium")) t.add("ARMOUR MEDIUM");
  else if (sub == "light" || has(desc, "item type: light")) t.add("ARMOUR LIGHT");
  if (has(type, "char_armor_torso")) t.add("ARMOUR CORE");
  if (has(type, "char_armor_arms")) t.add("ARMOUR ARMS");
  if (has(type, "char_armor_legs")) t.add("ARMOUR LEGS");
  if (has(type, "char_armor_backpack")) t.add("ARMOUR BACKPACK");
  // The "helmet" game tag counts for any armour type, so a torso piece tagged that way gets ARMOUR
  // CORE and ARMOUR HELMET together. The flight and race variants are added beside the plain
  // helmet tag, not in its place.
  if (has(type, "char_armor_helmet") || has(in.tags, "helmet")) {
    t.add("ARMOUR HELMET");
    if (has(in.class_name, "flightsuit_helmet") || has(in.class_name, "undersuit_helmet"))
      t.add("ARMOUR HELMET (FLIGHT)");
    if (has(in.name, "racing")) t.add("ARMOUR HELMET (RACE)");
  }
  if (has(type, "char_armor_undersuit")) {
    t.add("ARMOUR UNDERSUIT");
    if (has(in.class_name, "flightsuit")) t.add("ARMOUR FLIGHTSUIT");
    if (has(in.name, "racing")) t.add("ARMOUR RACING SUIT");
  }
  if (has(in.tags, "utility") || has(in.class_name, "utility")) t.add("ARMOUR UTILITY");
}

// Weapon rules, for the exact type "weaponpersonal" only. Attachments have another type and are
// tagged in general_tags, as are knives and grenades, which are recognised there whatever their
// type.
void weapon_tags(const TagSource& in, Tags& t) {
  if (in.type != "weaponpersonal") return;
  const std::string& sub = in.subtype;
  t.add("WEAPON");
  // The size tags build on each other: "large" yields WEAPON, WEAPON PRIMARY and WEAPON LARGE,
  // while "medium" stops at WEAPON PRIMARY and "small" gives WEAPON SIDEARM.
  if (sub == "medium" || sub == "large") t.add("WEAPON PRIMARY");
  if (sub == "small") t.add("WEAPON SIDEARM");
  if (sub == "large") t.add("WEAPON LARGE");
  // Each pair is tested on its own, so several can apply. A class name containing "pistol_toy"
  // also contains "pistol" and receives WEAPON PISTOL from this table and TOY PISTOL from the
  // next.
  static const std::pair<std::string_view, std::string_view> by_class[] = {
      {"rifle", "WEAPON ASSAULT RIFLE"}, {"grenade launcher", "WEAPON GRENADE LAUNCHER"},
      {"lmg", "WEAPON LMG"},             {"pistol", "WEAPON PISTOL"},
      {"shotgun", "WEAPON SHOTGUN"},     {"smg", "WEAPON SMG"},
      {"sniper rifle", "WEAPON SNIPER RIFLE"}, {"mining gadget", "GADGET MINING"},
  };
  for (auto [key, tag] : by_class) {
    // Class names hold no blanks, so the keys with a blank are also read from
    // the description's "Item Type:" line, or their tags could never appear.
    bool spaced = key.find(' ') != std::string_view::npos;
    // The "item type: " prefix ties the match to that line: "sniper rifle" counts as "item type:
    // sniper rifle", not when the words merely occur elsewhere in the description. "rifle" has no
    // blank and is looked up in the class name alone, so such a description does not add the
    // assault rifle tag.
    if (has(in.class_name, key) || (spaced && has(in.description, "item type: " + std::string(key))))
      t.add(std::string(tag));
  }
  static const std::pair<std::string_view, std::string_view> by_class_kind[] = {
      {"ballistic", "WEAPON BALLISTIC"}, {"energy", "WEAPON ENERGY"},
      {"pistol_toy", "TOY PISTOL"},      {"melee", "WEAPON MELEE"},
  };
  for (auto [key, tag] : by_class_kind)
    if (has(in.class_name, key)) t.add(std::string(tag));
  // Damage kinds are read from the description's "Class:" wording. Two spellings lead to WEAPON
  // ELECTRON; the collector keeps one copy if both occur.
  static const std::pair<std::string_view, std::string_view> by_desc[] = {
      {"class: energy (laser)", "WEAPON LASER"},     {"class: energy (plasma)", "WEAPON PLASMA"},
      {"class: energy (electron)", "WEAPON ELECTRON"}, {"class: electron", "WEAPON ELECTRON"},
      {"class: rocket", "WEAPON ROCKET"},            {"class: tractor beam", "WEAPON TRACTOR BEAM"},
  };
  for (auto [key, tag] : by_desc)
    if (has(in.description, key)) t.add(std::string(tag));
}

// Runs for every item without an early return, so these tags can join those of the armour and
// weapon passes. A grenade of another type than "weaponpersonal" gets WEAPON GRENADE here without
// the broad WEAPON tag.
void general_tags(const TagSource& in, Tags& t) {
  const std::string& type = in.type;
  const std::string& sub = in.subtype;
  const std::string& cls = in.class_name;
  const std::string& tags = in.tags;
  const std::string& name = in.name;
  const std::string& desc = in.description;

  if (has(name, "quikflare")) t.add("FLARE");
  if (sub == "knife" || has(tags, "knife")) t.add("WEAPON KNIFE");
  if (sub == "grenade" || has(tags, "grenade")) t.add("WEAPON GRENADE");
  // The broad attachment tag is certain for this type, and the chain adds at most one kind. A
  // sub-type the chain does not name keeps the broad tag alone.
  if (type == "weaponattachment") {
    t.add("WEAPON ATTACHMENT");
    if (sub == "bottomattachment") t.add("WEAPON ATTACH UNDERBARREL");
    else if (sub == "barrel") t.add("WEAPON ATTACH BARREL");
    else if (sub == "ironsight") t.add("WEAPON ATTACH SCOPE");
    else if (sub == "magazine" || sub == "missile") t.add("WEAPON MAGAZINE");
  }
  if (has(tags, "medical_injection")) t.add("STIMS");
  if (sub == "medical" || sub == "medpack" || has(tags, "crlf")) t.add("MEDICAL");
  // Types are compared whole here, not by fragment: "char_clothing_torso_1" is a jacket and
  // "char_clothing_torso_0" a shirt, and any other torso number gets no clothing tag.
  static const std::pair<std::string_view, std::string_view> clothing[] = {
      {"char_clothing_torso_1", "CLOTHING JACKET"},   {"char_clothing_torso_0", "CLOTHING SHIRT"},
      {"char_clothing_legs", "CLOTHING PANTS"},       {"char_clothing_feet", "CLOTHING SHOES"},
      {"char_clothing_backpack", "CLOTHING BACKPACK"}, {"char_clothing_hands", "CLOTHING GLOVES"},
      {"char_clothing_hat", "CLOTHING HEAD"},         {"char_accessory_eyes", "CLOTHING EYES"},
  };
  for (auto [key, tag] : clothing)
    if (type == key) t.add(std::string(tag));
  if (sub == "harvestable") {
    t.add("HARVESTABLES");
    if (has(cls, "harvestable_mineral")) t.add("HARVESTABLES MINERALS");
    if (has(cls, "harvestable_ore")) t.add("HARVESTABLES ORE");
  }
  if (has(cls, "carryable_tbo")) t.add("COMMODITY");
  // A class name that passes this test also contains "carryable_tbo", so such a container always
  // carries COMMODITY as well.
  if (has(type, "inventorycontainer") && has(cls, "carryable_tbo_inventorycontainer")) t.add("STOR*ALL");
  if (has(tags, "prison") || has(tags, "$prison+") || has(tags, "stash_shank")) t.add("PRISON");
  // Coins and posters are looked for only inside the "misc" type; the same game tags on an item of
  // another type add nothing.
  if (type == "misc") {
    t.add("MISCELLANEOUS");
    if (has(tags, "coin")) t.add("MISC COIN");
    if (has(tags, "poster")) t.add("MISC POSTER");
  }
  if (has(tags, "missionquestitem")) t.add("QUEST ITEM");
  if (type == "removablechip") t.add("ACCESS CARD");
  if (has(tags, "tablet")) t.add("DATAPAD");
  if (type == "drink") t.add("DRINKS");
  if (type == "food") t.add("FOOD");
  if (sub == "hacking") t.add("HACKING");
  if (has(cls, "game_chess")) t.add("MISC CHESS PIECE");
  if (has(tags, "plush")) t.add("PLUSHIE");
  // A name with "quikflare" already got FLARE above; the exclusion keeps it out of FLAIR even when
  // its type or class name would qualify.
  if ((has(type, "flair") || has(cls, "flair") || has(cls, "playerdeco")) && !has(name, "quikflare")) t.add("FLAIR");
  // "template" in the class name rules the tag out, whatever the name or description says.
  if (!has(cls, "template") && (has(cls, "asdreward") || has(desc, "asd") || has(name, "asd"))) t.add("ASD");
  if (has(cls, "creature_trophy")) t.add("CREATURE TROPHY");
  // Both conditions are needed: a tool class outside an "fps_" category is not tagged. One
  // matching key is enough, so the search stops there.
  if (has(in.category, "fps_")) {
    for (std::string_view key : {"grin_multitool", "grin_tool", "grin_tractor", "grin_cutter", "grin_salvage_repair"})
      if (has(cls, key)) {
        t.add("TOOLS");
        break;
      }
  }
  // The broad FESTIVE tag depends on the class name alone. Boxes and letters need a matching
  // display name too before they get a particular festival, so a "holidaybox" without "luminalia"
  // in its name stays plain FESTIVE.
  if (has(cls, "coramor") || has(cls, "holidaybox") || has(cls, "holidayletter")) t.add("FESTIVE");
  if (has(cls, "coramor")) t.add("FESTIVE CORAMOR");
  if (has(cls, "holidaybox") && has(name, "luminalia")) t.add("FESTIVE LUMINALIA");
  if (has(cls, "holidayletter") && has(name, "year of the")) t.add("FESTIVE RED FESTIVAL");
}

}  // namespace

// The values are placed by position, so their order must be that of TagSource's fields. All are
// strings, and the compiler would accept two swapped columns without a word. Asking `has` first
// lets a query leave columns out.
TagSource source_from_row(const db::Row& row) {
  auto col = [&](std::string_view name) { return row.has(name) ? row.text(name) : std::string(); };
  return {col("Type"), col("SubType"), col("ClassName"), col("Tags"),
          col("DisplayName"), col("Description"), col("UI_Category"), col("TagDatabase")};
}

std::vector<std::string> generate_sql_tags(const TagSource& raw) {
  // Lowered copies, since every key in the rules is lower case. The braces fill the fields by
  // position, in the same order as in source_from_row.
  TagSource in{util::lower(raw.type),  util::lower(raw.subtype),     util::lower(raw.class_name),
               util::lower(raw.tags),  util::lower(raw.name),        util::lower(raw.description),
               util::lower(raw.category), util::lower(raw.tag_database)};
  std::set<std::string> db_tokens;
  // A view into `in`, which must stay alive and unchanged during the loop; the set keeps its own
  // copies of the tokens.
  std::string_view rest = in.tag_database;
  // Splits at commas and skips blank pieces: "Heavy, ,Superheavy", lowered, gives "heavy" and
  // "superheavy". Without a comma left, substr takes the whole rest and the loop ends after it, so
  // an empty field makes one pass and adds nothing.
  while (true) {
    size_t comma = rest.find(',');
    auto token = util::trim(rest.substr(0, comma));
    if (!token.empty()) db_tokens.emplace(token);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  Tags t;
  armour_tags(in, db_tokens, t);
  weapon_tags(in, t);
  general_tags(in, t);
  return t.take();
}

// A hand-written list, not derived from the rules, so a tag added to a rule does not appear here
// by itself. The reference stays valid for the life of the program.
const std::vector<std::string>& get_all_possible_tags() {
  static const std::vector<std::string> tags = {
      "ARMOUR", "ARMOUR ARMS", "ARMOUR BACKPACK", "ARMOUR CORE", "ARMOUR FLIGHTSUIT", "ARMOUR HEAVY",
      "ARMOUR HELMET", "ARMOUR HELMET (FLIGHT)", "ARMOUR HELMET (RACE)", "ARMOUR LEGS", "ARMOUR LIGHT",
      "ARMOUR MEDIUM", "ARMOUR RACING SUIT", "ARMOUR UNDERSUIT", "ARMOUR UTILITY", "CLOTHING BACKPACK",
      "CLOTHING GLOVES", "CLOTHING HEAD", "CLOTHING JACKET", "CLOTHING PANTS", "CLOTHING SHIRT",
      "CLOTHING SHOES", "WEAPON", "WEAPON LARGE", "WEAPON MELEE", "WEAPON PISTOL", "WEAPON PRIMARY",
      "WEAPON SIDEARM", "WEAPON ASSAULT RIFLE", "WEAPON GRENADE", "WEAPON GRENADE LAUNCHER", "WEAPON KNIFE",
      "WEAPON LMG", "WEAPON SHOTGUN", "WEAPON SMG", "WEAPON SNIPER RIFLE", "WEAPON BALLISTIC",
      "WEAPON ELECTRON", "WEAPON ENERGY", "WEAPON LASER", "WEAPON PLASMA", "WEAPON ROCKET",
      "WEAPON TRACTOR BEAM", "WEAPON ATTACHMENT", "WEAPON ATTACH BARREL", "WEAPON ATTACH SCOPE",
      "WEAPON ATTACH UNDERBARREL", "WEAPON MAGAZINE", "ACCESS CARD", "ASD", "COMMODITY", "CREATURE TROPHY",
      "DATAPAD", "DRINKS", "FESTIVE", "FESTIVE CORAMOR", "FESTIVE LUMINALIA", "FESTIVE RED FESTIVAL", "FLARE",
      "FOOD", "GADGET MINING", "HACKING", "HARVESTABLES", "HARVESTABLES MINERALS", "HARVESTABLES ORE",
      "CLOTHING EYES", "FLAIR", "MEDICAL", "MISC CHESS PIECE", "MISC COIN", "MISC POSTER", "MISCELLANEOUS",
      "PLUSHIE", "PRISON", "QUEST ITEM", "STIMS", "STOR*ALL", "TOY PISTOL", "TOOLS",
  };
  return tags;
}

namespace {
// One choice of the dialog. The pointers refer to string literals, so nothing here owns or frees
// text. A null pointer carries meaning in `group` and `tag`, so neither may be read as text
// unchecked.
struct OptionDef {
  const char* group;  // nullptr: the category's ungrouped options
  const char* id;
  const char* label;
  const char* tag;    // nullptr: the category's select-all choice
};
// The order of `options` matters: it is the display order sent to the page, and groups are formed
// from neighbours with the same label.
struct CategoryDef {
  const char* id;
  const char* label;
  std::vector<OptionDef> options;
};

// A category has a tag on its "All" entry where one broad tag covers it, such as ARMOUR, and null
// where it gathers unrelated tags, as for the cards. Keep options of one group together: a "Type"
// entry placed after the "Slot" ones would open a second "Type" group.
const std::vector<CategoryDef>& filter_categories() {
  static const std::vector<CategoryDef> cats = {
    {"armour", "ARMOUR", {
        {nullptr, "armour_all", "All Armour", "ARMOUR"},
        {"Type", "armour_superheavy", "Superheavy", "ARMOUR SUPERHEAVY"},
        {"Type", "armour_heavy", "Heavy", "ARMOUR HEAVY"},
        {"Type", "armour_medium", "Medium", "ARMOUR MEDIUM"},
        {"Type", "armour_light", "Light", "ARMOUR LIGHT"},
        {"Type", "armour_under", "Undersuit", "ARMOUR UNDERSUIT"},
        {"Type", "armour_flight", "Flight", "ARMOUR FLIGHTSUIT"},
        {"Type", "armour_racing", "Racing", "ARMOUR RACING SUIT"},
        {"Type", "armour_utility", "Utility", "ARMOUR UTILITY"},
        {"Slot", "armour_head", "Head", "ARMOUR HELMET"},
        {"Slot", "armour_core", "Core", "ARMOUR CORE"},
        {"Slot", "armour_arms", "Arms", "ARMOUR ARMS"},
        {"Slot", "armour_legs", "Legs", "ARMOUR LEGS"},
        {"Slot", "armour_back", "Backpack", "ARMOUR BACKPACK"},
    }},
    {"cards", "CARDS / CHIPS / DATAPADS", {
        {nullptr, "cards_all", "All Cards", nullptr},
        {nullptr, "cards_access", "Access Card", "ACCESS CARD"},
        {nullptr, "cards_data", "Datapad", "DATAPAD"},
        {nullptr, "cards_hack", "Hacking", "HACKING"},
    }},
    {"clothes", "CLOTHES", {
        {nullptr, "cl_all", "All Clothes", nullptr},
        {nullptr, "cl_back", "Backpack", "CLOTHING BACKPACK"},
        {nullptr, "cl_eyes", "Eyes", "CLOTHING EYES"},
        {nullptr, "cl_feet", "Feet", "CLOTHING SHOES"},
        {nullptr, "cl_hands", "Hands", "CLOTHING GLOVES"},
        {nullptr, "cl_head", "Head", "CLOTHING HEAD"},
        {nullptr, "cl_jacket", "Jacket", "CLOTHING JACKET"},
        {nullptr, "cl_legs", "Legs", "CLOTHING PANTS"},
        {nullptr, "cl_shirt", "Shirt", "CLOTHING SHIRT"},
    }},
    {"festivals", "FESTIVALS", {
        {nullptr, "fest_all", "All Festivals", "FESTIVE"},
        {nullptr, "fest_cor", "Coramor", "FESTIVE CORAMOR"},
        {nullptr, "fest_lum", "Luminalia", "FESTIVE LUMINALIA"},
        {nullptr, "fest_red", "Red Festival", "FESTIVE RED FESTIVAL"},
    }},
    {"medical", "MEDICAL", {
        {nullptr, "med_all", "All Medical", nullptr},
        {nullptr, "med_equip", "Medical Equipment", "MEDICAL"},
        {nullptr, "med_stims", "Stims", "STIMS"},
    }},
    {"other", "OTHER", {
        {nullptr, "oth_all", "All Miscellaneous", nullptr},
        {nullptr, "oth_asd", "ASD", "ASD"},
        {nullptr, "oth_chess", "Chess Piece", "MISC CHESS PIECE"},
        {nullptr, "oth_coins", "Coins", "MISC COIN"},
        {nullptr, "oth_contract", "Contract Items", "QUEST ITEM"},
        {nullptr, "oth_trophy", "Creature Trophy", "CREATURE TROPHY"},
        {nullptr, "oth_drinks", "Drinks", "DRINKS"},
        {nullptr, "oth_flair", "Flair", "FLAIR"},
        {nullptr, "oth_food", "Food", "FOOD"},
        {nullptr, "oth_poster", "Poster", "MISC POSTER"},
        {nullptr, "oth_plushie", "Plushie", "PLUSHIE"},
        {nullptr, "oth_prison", "Prison", "PRISON"},
        {nullptr, "oth_storall", "STOR*ALL", "STOR*ALL"},
    }},
    {"utilities", "UTILITIES", {
        {nullptr, "util_all", "All Utilities", nullptr},
        {nullptr, "util_mining", "Mining Gadget", "GADGET MINING"},
        {nullptr, "util_flare", "QuikFlare", "FLARE"},
        {nullptr, "util_tractor", "Tractor Beam", "WEAPON TRACTOR BEAM"},
        {nullptr, "util_tools", "Tools", "TOOLS"},
    }},
    {"weapons", "WEAPONS", {
        {nullptr, "weap_all", "All Weapons", "WEAPON"},
        {"Slot", "ws_grenade", "Grenade", "WEAPON GRENADE"},
        {"Slot", "ws_knife", "Knife", "WEAPON KNIFE"},
        {"Slot", "ws_melee", "Melee", "WEAPON MELEE"},
        {"Slot", "ws_primary", "Primary", "WEAPON PRIMARY"},
        {"Slot", "ws_sidearm", "Secondary", "WEAPON SIDEARM"},
        {"Slot", "ws_special", "Special", "WEAPON LARGE"},
        {"Type", "wt_glauncher", "Grenade Launcher", "WEAPON GRENADE LAUNCHER"},
        {"Type", "wt_lmg", "LMG", "WEAPON LMG"},
        {"Type", "wt_pistol", "Pistol", "WEAPON PISTOL"},
        {"Type", "wt_rifle", "Rifle", "WEAPON ASSAULT RIFLE"},
        {"Type", "wt_shotgun", "Shotgun", "WEAPON SHOTGUN"},
        {"Type", "wt_smg", "SMG", "WEAPON SMG"},
        {"Type", "wt_sniper", "Sniper", "WEAPON SNIPER RIFLE"},
        {"Type", "wt_toy", "Toy", "TOY PISTOL"},
        {"Damage", "wd_ballistic", "Ballistic", "WEAPON BALLISTIC"},
        {"Damage", "wd_electron", "Electron", "WEAPON ELECTRON"},
        {"Damage", "wd_energy", "Energy", "WEAPON ENERGY"},
        {"Damage", "wd_laser", "Laser", "WEAPON LASER"},
        {"Damage", "wd_rocket", "Rocket", "WEAPON ROCKET"},
        {"Damage", "wd_plasma", "Plasma", "WEAPON PLASMA"},
    }},
    {"weapon_attachments", "WEAPON ATTACHMENTS", {
        {nullptr, "wa_all", "All Weapon Attachments", "WEAPON ATTACHMENT"},
        {nullptr, "wa_ammo", "Ammo", "WEAPON MAGAZINE"},
        {nullptr, "wa_barrel", "Barrel Mod", "WEAPON ATTACH BARREL"},
        {nullptr, "wa_scope", "Scope", "WEAPON ATTACH SCOPE"},
        {nullptr, "wa_underbar", "Underbarrel Mod", "WEAPON ATTACH UNDERBARREL"},
    }},
  };
  return cats;
}

// Building a JSON string from a null pointer is undefined, so null is turned into a JSON null
// first.
nlohmann::json text_or_null(const char* s) { return s ? nlohmann::json(s) : nlohmann::json(nullptr); }
}  // namespace

// Turns the flat table into categories, groups and options by walking each category once and
// opening a new group whenever the label changes.
nlohmann::json get_inventory_filter_options() {
  nlohmann::json categories = nlohmann::json::array();
  for (const auto& cat : filter_categories()) {
    nlohmann::json groups = nlohmann::json::array();
    const char* current = nullptr;
    // Null is itself a valid label, so `current` alone cannot tell "no group yet" from
    // "ungrouped". Without this flag a leading ungrouped option would seem to continue a group,
    // and `groups.back()` would be called on an empty array.
    bool open = false;
    // Labels are compared by their text, as equal literals need not share an address. For the
    // weapons this yields four groups: the ungrouped one, "Slot", "Type" and "Damage".
    for (const auto& opt : cat.options) {
      // Consecutive options of one group label form one group.
      bool same = open && ((current == nullptr && opt.group == nullptr) ||
                           (current && opt.group && std::string_view(current) == opt.group));
      if (!same) {
        groups.push_back({{"label", text_or_null(opt.group)}, {"options", nlohmann::json::array()}});
        current = opt.group;
        open = true;
      }
      nlohmann::json o = {{"id", opt.id}, {"label", opt.label}, {"tag", text_or_null(opt.tag)}};
      // The key is present only on options without a tag: "cards_all" gets a null tag and
      // select_all, while "armour_all" is matched through its own tag ARMOUR.
      if (!opt.tag) o["select_all"] = true;
      groups.back()["options"].push_back(std::move(o));
    }
    categories.push_back({{"id", cat.id}, {"label", cat.label}, {"groups", std::move(groups)}});
  }
  return {{"categories", std::move(categories)}};
}

}  // namespace hoardex::item_tags
