#!/usr/bin/env python3
"""Turn the public game-data extracts into the release's catalogue sources.

Writes database/catalogue/master_items.csv, location.csv, ship_hardpoint.csv and
ship_mount.csv, the crafting tables' CSVs, and database/craftresources.json and
resource_bands.json.
Run by hand when the extracts change:

    python3 scripts/catalogue/convert.py [DATA_DIR] [--out OUT_DIR]

DATA_DIR holds sc-items/, scunpacked/ and sc-unpacked-data/ (default:
../shared/data next to the repository). Standard library only; the output is sorted and byte-stable, so a
re-run on the same extracts gives no diff.
"""

import argparse
import collections
import json
import os
import re
import sys

import blueprints
import crafting
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hardpoints  # noqa: E402

MASTER_ITEMS_COLUMNS = [
    "ClassName", "UUID", "DisplayName", "Type", "SubType", "Grade", "Class",
    "Manufacturer", "ManufacturerCode", "Size", "Tags", "TagDatabase",
    "VehicleClass", "Description", "UI_Category", "GUID", "RawData",
]

LOCATION_COLUMNS = [
    "location_key", "location_name", "inventory_id", "parent", "jurisdiction",
    "type", "amenities", "XmlSource",
]

NULL_GUID = "00000000-0000-0000-0000-000000000000"

# Cargo boxes the commodity ledger knows by their SCU size in the class name.
COMMODITY_BOX = re.compile(r"carryable_tbo_fl_(\d+)scu", re.IGNORECASE)

# Vehicle parts the extract leaves without a Classification. They fit ship
# hardpoints and are bought, stored and swapped like classified components,
# so they must reach the component ledger too. Fixed internals (thrusters,
# tanks, intakes, controllers) are never handled by the player and keep their
# own type. Pairs are (Type, SubType); None takes every SubType.
UNCLASSIFIED_COMPONENT_TYPES = {
    ("Turret", None), ("TurretBase", None), ("UtilityTurret", None),
    ("ToolArm", None),
    ("MiningModifier", None), ("SalvageHead", None), ("SalvageModifier", None),
    ("TractorBeam", None), ("TowingBeam", None),
    ("JumpDrive", None), ("LifeSupportGenerator", None),
    ("Bomb", None), ("BombLauncher", None), ("SpaceMine", None),
    ("Module", None), ("Container", "Cargo"), ("ExternalFuelTank", None),
}

# The component views and filters know "Racing" where the game says
# "Competition"; the other classes pass through unchanged.
COMPONENT_CLASSES = {
    "military": "Military",
    "civilian": "Civilian",
    "competition": "Racing",
    "racing": "Racing",
    "industrial": "Industrial",
    "stealth": "Stealth",
}

GRADE_LINE = re.compile(r"^\s*Grade:\s*(.*?)\s*$", re.MULTILINE)
CLASS_LINE = re.compile(r"^\s*Class:\s*(.*?)\s*$", re.MULTILINE)
ITEM_TYPE_LINE = re.compile(r"^\s*Item Type:\s*(.*?)\s*$", re.MULTILINE)

# Manufacturer names that stand for "no maker".
NO_MANUFACTURER = {"", "@loc_placeholder", "unknown"}

# Words in location keys that read better split up.
KEY_WORDS = {
    "asteroidcluster": "Asteroid Cluster",
    "abandonedoutpost": "Abandoned Outpost",
    "floatingisland": "Floating Island",
    "clusterparent": "Cluster Parent",
}


# ---------------------------------------------------------------- CSV output

def csv_field(value):
    """RFC 4180 field: quoted only when it holds a comma, quote or line break."""
    text = "" if value is None else str(value)
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def csv_text(columns, rows):
    lines = [",".join(csv_field(c) for c in columns)]
    for row in rows:
        lines.append(",".join(csv_field(row.get(c, "")) for c in columns))
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------ item catalogue

def clean(text):
    return (text or "").strip()


def split_type(type_text):
    """'Cooler.UNDEFINED' -> ('Cooler', 'UNDEFINED'); the sub-type keeps the
    game's spelling because the readers compare it (e.g. SubType 'Heavy')."""
    type_text = clean(type_text)
    if "." in type_text:
        head, tail = type_text.split(".", 1)
        return head, tail
    return type_text, ""


def description_value(pattern, description):
    m = pattern.search(description or "")
    return m.group(1).strip() if m else ""


def grade_of(description):
    """Letter grade as the description states it ('Grade: C' -> 'C').

    The numeric Grade field is 1 for most items and disagrees with the text
    for some components, so only the text counts."""
    return description_value(GRADE_LINE, description)


def class_of(description):
    """Component class from 'Class: ...'; weapon damage classes and the like
    are not component classes and give ''."""
    return COMPONENT_CLASSES.get(description_value(CLASS_LINE, description).lower(), "")


def ui_category(item, ship_classifications):
    """Routing category of one item record (ships are handled apart)."""
    class_name = item.get("ClassName", "")
    if COMMODITY_BOX.search(class_name):
        return "Commodity"
    classification = clean(item.get("Classification")) or ship_classifications.get(class_name, "")
    parts = classification.split(".")
    if parts[0] == "Ship" and len(parts) > 1 and parts[1]:
        group = "Paint" if parts[1] == "Paints" else parts[1]
        return "Component_" + group
    item_type, sub_type = split_type(item.get("Type"))
    if (item_type, None) in UNCLASSIFIED_COMPONENT_TYPES or \
            (item_type, sub_type) in UNCLASSIFIED_COMPONENT_TYPES:
        return "Component_" + item_type
    if parts[0] == "FPS" and len(parts) > 1 and parts[1]:
        return "FPS_" + parts[1]
    return item_type


def game_tags(item):
    """The item's own tag list, in extract order, without repeats."""
    seen = []
    for tag in item.get("Tags") or []:
        tag = clean(tag)
        if tag and tag not in seen:
            seen.append(tag)
    return seen


def armour_tokens(item_type, sub_type, description):
    """Weight and suit tokens the loadout figure reads from TagDatabase.

    The extract carries the game's tag-database entries only as ids, so the
    same words are derived from the armour's sub-type and item-type line."""
    if not item_type.startswith("Char_Armor"):
        return []
    tokens = []
    if sub_type in ("Heavy", "Medium", "Light"):
        tokens.append(sub_type)
    if item_type == "Char_Armor_Undersuit":
        kind = description_value(ITEM_TYPE_LINE, description).lower()
        if "flight suit" in kind:
            tokens.append("FlightSuit")
        elif "undersuit" in kind:
            tokens.append("Undersuit")
    return tokens


def manufacturer_of(record, codes_by_name):
    maker = record.get("Manufacturer") or {}
    name = clean(maker.get("Name"))
    if name.lower() in NO_MANUFACTURER:
        name = ""
    code = clean(maker.get("Code"))
    if not code and name:
        code = codes_by_name.get(name.lower(), "")
    return name, code


def unique_codes_by_name(manufacturers):
    """Maker name -> code, for names that have exactly one non-empty code."""
    codes = collections.defaultdict(set)
    for m in manufacturers:
        name = clean(m.get("name")).lower()
        code = clean(m.get("code"))
        if name and code:
            codes[name].add(code)
    return {name: next(iter(c)) for name, c in codes.items() if len(c) == 1}


def int_or_empty(value):
    try:
        return int(value)
    except (TypeError, ValueError):
        return ""


def item_row(item, ship_classifications, codes_by_name):
    class_name = clean(item.get("ClassName"))
    item_type, sub_type = split_type(item.get("Type"))
    description = item.get("Description") or ""
    category = ui_category(item, ship_classifications)
    tags = game_tags(item)
    tag_database = tags + [t for t in armour_tokens(item_type, sub_type, description)
                           if t not in tags]
    name, code = manufacturer_of(item, codes_by_name)
    size = int_or_empty(item.get("Size"))
    box = COMMODITY_BOX.search(class_name)
    if category == "Commodity" and box:
        # The commodity ledger books a box by its SCU size.
        size = int(box.group(1))
    return {
        "ClassName": class_name,
        "UUID": clean(item.get("UUID")),
        "DisplayName": clean(item.get("Name")) or class_name,
        "Type": item_type,
        "SubType": sub_type,
        "Grade": grade_of(description),
        "Class": class_of(description),
        "Manufacturer": name,
        "ManufacturerCode": code,
        "Size": size,
        "Tags": ",".join(tags),
        "TagDatabase": ",".join(tag_database),
        "VehicleClass": "",
        "Description": description,
        "UI_Category": category,
        "GUID": "",
        "RawData": "",
    }


def ship_sub_type(ship, flags):
    if ship.get("IsGravlev") or flags.get("isGravlevVehicle"):
        return "Gravlev"
    if ship.get("IsVehicle") or flags.get("isGroundVehicle"):
        return "GroundVehicle"
    return "Spaceship"


def ship_tags(ship):
    """Role and career as bracketed tags; the ship table reads the first
    '[Role: ...]' for its role column."""
    tags = []
    role = clean(ship.get("Role"))
    career = clean(ship.get("Career"))
    if role:
        tags.append("[Role: %s]" % role)
    if career:
        tags.append("[Career: %s]" % career)
    return ",".join(tags)


def ship_row(ship, flags, codes_by_name):
    class_name = clean(ship.get("ClassName")) or clean(flags.get("className"))
    name, code = manufacturer_of(ship, codes_by_name)
    if not name:
        name = clean(flags.get("manufacturerName"))
    if not code:
        code = clean(flags.get("manufacturerCode"))
    size = int_or_empty(ship.get("Size", flags.get("size")))
    return {
        "ClassName": class_name,
        "UUID": "",
        "DisplayName": clean(ship.get("Name")) or class_name,
        "Type": "Vehicle",
        "SubType": ship_sub_type(ship, flags),
        "Grade": "",
        "Class": "",
        "Manufacturer": name,
        "ManufacturerCode": code,
        "Size": size,
        "Tags": ship_tags(ship),
        "TagDatabase": "",
        "VehicleClass": clean(ship.get("Role")),
        "Description": ship.get("Description") or "",
        "UI_Category": "Ship",
        "GUID": "",
        "RawData": "",
    }


def build_master_items(items, ship_items, ships, ship_flags, manufacturers):
    """All catalogue rows, one per class, sorted by class name."""
    codes_by_name = unique_codes_by_name(manufacturers)
    ship_classifications = {clean(s.get("className")): clean(s.get("classification"))
                            for s in ship_items}
    flags_by_class = {clean(f.get("className")): f for f in ship_flags}
    rows = {}
    for item in items:
        row = item_row(item, ship_classifications, codes_by_name)
        if row["ClassName"]:
            rows.setdefault(row["ClassName"], row)
    for ship in ships:
        row = ship_row(ship, flags_by_class.get(clean(ship.get("ClassName")), {}),
                       codes_by_name)
        if row["ClassName"]:
            # A ship class is a ship even if an item record shares its name.
            rows[row["ClassName"]] = row
    return [rows[k] for k in sorted(rows, key=lambda c: (c.lower(), c))]


def commodity_guids(commodities):
    """Box UUID (lower case) -> the commodity records whose cargo boxes use it."""
    by_box = collections.defaultdict(list)
    for record in commodities:
        for box in record.get("CargoContainers") or []:
            uuid = clean(box.get("UUID")).lower()
            if uuid and uuid != NULL_GUID and record not in by_box[uuid]:
                by_box[uuid].append(record)
    return by_box


def commodity_of_box(class_name, candidates):
    """The commodity a box class holds, or None when it cannot be told.

    A box UUID that several commodities share is decided by the commodity key
    the class name carries (`..._Metal_Ore_Borase` is Ore_Borase, not
    Ore_Stileron); when no candidate, or more than one, is named there, the
    box stays without a GUID rather than booking trades of another good."""
    if len(candidates) == 1:
        return candidates[0]
    lower = class_name.lower()
    named = [c for c in candidates
             if clean(c.get("Key")) and re.search(
                 r"(?:^|_)" + re.escape(clean(c.get("Key")).lower()) + r"(?:_|$)", lower)]
    return named[0] if len(named) == 1 else None


def fill_commodity_guids(rows, commodities):
    """Sets GUID on box classes whose UUID is a commodity's cargo box: the
    commodity's UUID, which is what the game log's trade lines carry.
    Returns (matched, ambiguous-and-decided, left empty) counts."""
    by_box = commodity_guids(commodities)
    matched = decided = undecided = 0
    for row in rows:
        if row["UI_Category"] != "Commodity":
            continue
        candidates = by_box.get(row["UUID"].lower())
        if not candidates:
            continue
        record = commodity_of_box(row["ClassName"], candidates)
        if record is None:
            undecided += 1
            continue
        row["GUID"] = clean(record.get("UUID")).lower()
        matched += 1
        if len(candidates) > 1:
            decided += 1
    return matched, decided, undecided


# ------------------------------------------------------------- locations

def location_key(path):
    base = path.replace("\\", "/").rsplit("/", 1)[-1]
    return base[:-4] if base.lower().endswith(".xml") else base


def is_real_name(name):
    name = clean(name)
    return bool(name) and not name.startswith("@")


def readable_from_key(key, body_names):
    """A display name for a record whose name is missing or a bare
    localization key: 'rr_cru_leo' -> 'CRU-LEO Station',
    'stanton2b _ugf' -> 'Daymar UGF', 'asteroidcluster_delamar_55km' ->
    'Asteroid Cluster Delamar 55km'."""
    tokens = [t for t in re.split(r"[\s_]+", key.split(".")[-1]) if t]
    if len(tokens) == 3 and tokens[0].lower() == "rr":
        return "%s-%s Station" % (tokens[1].upper(), tokens[2].upper())
    words = []
    for token in tokens:
        low = token.lower()
        if low in body_names:
            words.append(body_names[low])
        elif low in KEY_WORDS:
            words.append(KEY_WORDS[low])
        elif low.isdigit():
            words.append(token)
        elif len(low) <= 3:
            words.append(low.upper())
        else:
            words.append(low[0].upper() + low[1:])
    return " ".join(words) or key


def build_locations(records):
    """Location rows sorted by key. Names the game shares between several
    places get their parent's name in brackets so each place can be told apart."""
    by_ref = {}
    keyed = []
    for rec in records:
        key = location_key(clean(rec.get("path")))
        if not key:
            continue
        keyed.append((key, rec))
        ref = clean(rec.get("reference"))
        if ref:
            by_ref[ref] = key

    # Planets and moons by their short code ('stanton2b' -> 'Daymar').
    body_names = {}
    for key, rec in keyed:
        if key.startswith("starmapobject.") and is_real_name(rec.get("name")):
            body_names[key.split(".", 1)[1].lower()] = clean(rec.get("name"))

    names = {}
    parents = {}
    for key, rec in keyed:
        names[key] = clean(rec.get("name")) if is_real_name(rec.get("name")) \
            else readable_from_key(key, body_names)
        parent_ref = clean(rec.get("parent"))
        parents[key] = by_ref.get(parent_ref, "") if parent_ref and parent_ref != NULL_GUID else ""

    counts = collections.Counter(names.values())
    shown = {}
    for key, name in names.items():
        parent = parents[key]
        if counts[name] > 1 and parent and names.get(parent) and names[parent] != name:
            shown[key] = "%s (%s)" % (name, names[parent])
        else:
            shown[key] = name

    rows = []
    for key, rec in keyed:
        jurisdiction = clean(rec.get("jurisdiction"))
        rows.append({
            "location_key": key,
            "location_name": shown[key],
            "inventory_id": "",
            "parent": parents[key],
            "jurisdiction": "" if jurisdiction == NULL_GUID else jurisdiction,
            "type": clean(rec.get("navIcon")),
            "amenities": "",
            "XmlSource": clean(rec.get("path")),
        })
    rows.sort(key=lambda r: r["location_key"])
    return rows


# ------------------------------------------------------------------ driver

def read_jsonl(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write_text(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def summary(items_rows, location_rows):
    categories = collections.Counter(r["UI_Category"] for r in items_rows)
    ships = categories.get("Ship", 0)
    components = sum(v for k, v in categories.items() if k.startswith("Component_"))
    lines = [
        "master_items: %d rows (%d items, %d ships, %d components, %d commodities)"
        % (len(items_rows), len(items_rows) - ships, ships, components,
           categories.get("Commodity", 0)),
        "location: %d rows (%d with a parent)"
        % (len(location_rows), sum(1 for r in location_rows if r["parent"])),
        "UI_Category histogram:",
    ]
    for name, count in sorted(categories.items(), key=lambda kv: (-kv[1], kv[0])):
        lines.append("  %6d  %s" % (count, name))
    return "\n".join(lines)


def main(argv=None):
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data_dir", nargs="?",
                        default=os.path.join(repo, "..", "shared", "data"),
                        help="folder holding sc-items/ and scunpacked/")
    parser.add_argument("--out", default=os.path.join(repo, "database", "catalogue"),
                        help="output folder (default: database/catalogue)")
    args = parser.parse_args(argv)

    items_dir = os.path.join(args.data_dir, "sc-items")
    items = read_jsonl(os.path.join(items_dir, "v2-items.jsonl"))
    ship_items = read_json(os.path.join(items_dir, "ship-items.json"))
    ships = read_jsonl(os.path.join(items_dir, "v2-ships.jsonl"))
    ship_flags = read_json(os.path.join(items_dir, "ships.json"))
    manufacturers = read_json(os.path.join(items_dir, "manufacturers.json"))
    starmap = read_json(os.path.join(args.data_dir, "scunpacked", "starmap.json"))
    commodities = read_json(os.path.join(args.data_dir, "sc-unpacked-data", "resources",
                                         "commodities.json"))
    port_trees = read_jsonl(os.path.join(items_dir, "v2-ship-ports.jsonl"))
    raw_items = read_jsonl(os.path.join(items_dir, "items-raw-extract.jsonl"))

    item_rows = build_master_items(items, ship_items, ships, ship_flags, manufacturers)
    guids = fill_commodity_guids(item_rows, commodities)
    # Mount options come from the item catalogue alone: a blueprint row carries its output's type.
    hardpoint_rows, mount_rows = hardpoints.build_hardpoints(port_trees, ships, item_rows, raw_items)
    blueprint_dir = os.path.join(args.data_dir, "scunpacked-data", "blueprints")
    bp_rows = blueprints.blueprint_rows(blueprints.read_blueprints(blueprint_dir), item_rows,
                                        MASTER_ITEMS_COLUMNS)
    item_rows = sorted(item_rows + bp_rows, key=lambda r: (r["ClassName"].lower(), r["ClassName"]))
    location_rows = build_locations(starmap)
    bp_records = blueprints.read_blueprints(blueprint_dir)
    items_by_class = {(i.get("ClassName") or "").lower(): i for i in items}
    band_rows = crafting.modifier_rows(bp_records)
    base_rows = crafting.base_stat_rows(bp_records, items_by_class)
    resources = crafting.craft_resources(bp_records, commodities)

    os.makedirs(args.out, exist_ok=True)
    write_text(os.path.join(args.out, "master_items.csv"),
               csv_text(MASTER_ITEMS_COLUMNS, item_rows))
    write_text(os.path.join(args.out, "location.csv"),
               csv_text(LOCATION_COLUMNS, location_rows))
    write_text(os.path.join(args.out, "ship_hardpoint.csv"),
               csv_text(hardpoints.HARDPOINT_COLUMNS, hardpoint_rows))
    write_text(os.path.join(args.out, "ship_mount.csv"),
               csv_text(hardpoints.MOUNT_COLUMNS, mount_rows))
    write_text(os.path.join(args.out, "crafting_property_modifier.csv"),
               csv_text(crafting.MODIFIER_COLUMNS, band_rows))
    write_text(os.path.join(args.out, "crafting_base_stat.csv"),
               csv_text(crafting.BASE_STAT_COLUMNS, base_rows))
    database_dir = os.path.dirname(os.path.normpath(args.out))
    write_text(os.path.join(database_dir, "craftresources.json"), crafting.json_text(resources))
    write_text(os.path.join(database_dir, "resource_bands.json"),
               crafting.json_text(crafting.resource_bands()))
    print(summary(item_rows, location_rows))
    print("commodity GUIDs: %d box classes matched (%d by the name in the class), "
          "%d left empty as ambiguous" % guids)
    print(blueprints.coverage(bp_rows))
    print(crafting.coverage(band_rows, base_rows, resources, bp_records))
    print("ship_hardpoint: %d rows over %d ship classes (%d editable)"
          % (len(hardpoint_rows), len({r["owner_class_name"] for r in hardpoint_rows}),
             sum(r["editable"] for r in hardpoint_rows)))
    print("ship_mount: %d rows" % len(mount_rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
