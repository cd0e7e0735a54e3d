"""Blueprint rows of the item catalogue, from blueprint records of the
StarCitizenWiki/scunpacked-data output format (one JSON file per blueprint).

A row's class is the blueprint's own key, its name the crafted item's name,
its category a `BP_...` label from the crafted item's type (refined by words
of the item class and folders of the record's path), and its description the
crafted item's text followed by the recipe: "||BP||", the crafting time, and
one "slot : resource amount unit" piece per slot. Standard library only.
"""

import glob
import json
import os

# Vehicle weapons: the damage word of the item class, else of the record path.
VEHICLE_WEAPON_WORDS = [
    ("distortion", "Distortion"), ("tachyon", "Tachyon"), ("neutron", "Neutron"),
    ("laser", "Laser"), ("massdriver", "Ballistic"), ("ballistic", "Ballistic"),
]
# Personal weapons: sniper before rifle ("sniper rifle").
PERSONAL_WEAPON_WORDS = [
    ("sniper", "Sniper"), ("pistol", "Pistol"), ("smg", "SMG"), ("lmg", "LMG"),
    ("shotgun", "Shotgun"), ("rifle", "Rifle"),
]
AMMO_FOLDERS = {"ballistic": "Ballistic", "electron": "Electron", "laser": "Laser",
                "plasma": "Plasma", "shotgun": "Shotgun"}
ARMOUR_FOLDERS = {
    "combat": "Combat", "cosmonaut": "Cosmonaut", "engineer": "Engineer",
    "environment": "Environment", "explorer": "Explorer", "flightsuit": "Flightsuit",
    "hunter": "Hunter", "medic": "Medic", "miner": "Miner", "racer": "Racer",
    "radiation": "Radiation", "salvager": "Salvager", "stealth": "Stealth",
    "undersuit": "Undersuit",
}
# Ship components by the crafted item's type.
COMPONENT_TYPES = {
    "Cooler": "BP_Veh_Cooler", "PowerPlant": "BP_Veh_Power", "QuantumDrive": "BP_Veh_QD",
    "Shield": "BP_Veh_Shield", "Radar": "BP_Veh_Radar", "TractorBeam": "BP_Veh_Tractor",
    "SalvageHead": "BP_Veh_Salvage", "SalvageModifier": "BP_Veh_Salvage",
    "MiningModifier": "BP_Veh_Mining", "WeaponMining": "BP_Veh_Mining",
}


def _path_folders(record):
    raw = ((record.get("Raw") or {}).get("Blueprint") or {}).get("__path") or ""
    return [p.lower() for p in raw.replace("\\", "/").split("/")[:-1]]


def _folder_after(folders, *lead):
    """The folder that follows the given run of folders, or ""."""
    n = len(lead)
    for i in range(len(folders) - n):
        if tuple(folders[i:i + n]) == lead:
            return folders[i + n]
    return ""


def ui_category(record):
    """The BP_ category of a blueprint record."""
    output = (record.get("Blueprint") or {}).get("Output") or {}
    out_type = (output.get("Type") or "").strip()
    cls = (output.get("Class") or "").lower()
    folders = _path_folders(record)
    if out_type == "WeaponGun":
        for word, label in VEHICLE_WEAPON_WORDS:
            if word in cls:
                return "BP_Veh_Weapons_" + label
        folder = _folder_after(folders, "vehiclegear", "weapons")
        for word, label in VEHICLE_WEAPON_WORDS:
            if folder == word:
                return "BP_Veh_Weapons_" + label
        return "BP_Veh_Weapon"
    if out_type == "WeaponPersonal":
        words = cls.split("_")
        for word, label in PERSONAL_WEAPON_WORDS:
            if word in words:
                return "BP_Weapons_" + label
        return "BP_Weapons"
    if out_type == "WeaponAttachment" and (output.get("Subtype") or "") == "Magazine":
        label = AMMO_FOLDERS.get(_folder_after(folders, "fpsgear", "ammo"))
        return "BP_Ammo_" + label if label else "BP_Ammo"
    if out_type.startswith("Char_Armor"):
        label = ARMOUR_FOLDERS.get(_folder_after(folders, "fpsgear", "armour"))
        return "BP_Armour_" + label if label else "BP_Armour"
    if out_type in COMPONENT_TYPES:
        return COMPONENT_TYPES[out_type]
    if out_type == "Container" and "shipmining" in cls:
        return "BP_Veh_Mining"  # ore pods of mining ships
    if "missionitems" in folders:
        return "BP_Mission"
    if "vehiclegear" in folders:
        return "BP_Vehicle"
    # Still a blueprint (the ledger knows one by its BP_ prefix), under its own type.
    return "BP_" + (out_type or "Other")


def craft_time_text(seconds):
    """540 -> "9m", 150 -> "2m 30s", 0 -> "0s": the d/h/m/s pieces the recipe parser adds up."""
    seconds = int(round(seconds))
    parts = []
    for unit, size in (("d", 86400), ("h", 3600), ("m", 60)):
        if seconds >= size:
            parts.append("%d%s" % (seconds // size, unit))
            seconds %= size
    if seconds or not parts:
        parts.append("%ds" % seconds)
    return " ".join(parts)


def amount_text(value):
    """Plain decimal text, no exponent: 0.36 -> "0.36", 7 -> "7"."""
    text = ("%.6f" % float(value)).rstrip("0").rstrip(".")
    return text or "0"


def recipe_pieces(tier):
    """One "Slot : Resource amount unit" text per slot of a recipe tier.

    Resources (mined, refined) are measured in SCU, items (harvested or
    gathered) in units. A slot without a resource name or with no positive
    amount is left out rather than written as a slot nobody can fill.
    """
    pieces = []
    groups = ((tier.get("Requirements") or {}).get("Children")) or []
    for group in groups:
        slot = (group.get("Name") or group.get("Key") or "").strip()
        for child in group.get("Children") or []:
            name = (child.get("Name") or "").strip()
            if child.get("Kind") == "resource":
                amount, unit = child.get("QuantityScu"), "scu"
            else:
                amount, unit = child.get("Quantity"), "qty"
            if not name or not isinstance(amount, (int, float)) or amount <= 0:
                continue
            head = slot + " : " if slot else ""
            pieces.append("%s%s %s %s" % (head, name, amount_text(amount), unit))
    return pieces


def blueprint_row(record, item_descriptions, columns):
    bp = record.get("Blueprint") or {}
    key = (bp.get("Key") or "").strip()
    output = bp.get("Output") or {}
    name = (output.get("Name") or "").strip()
    tiers = bp.get("Tiers") or []
    if not key or not name or not tiers:
        return None
    tier = tiers[0]
    time = tier.get("CraftTimeSeconds")
    if not isinstance(time, (int, float)) or time < 0:
        return None
    item_class = (output.get("Class") or "").strip().lower()
    text = item_descriptions.get(item_class, "")
    description = "||".join([text + "||BP||" + craft_time_text(time)] + recipe_pieces(tier))
    row = {c: "" for c in columns}
    row.update({
        "ClassName": key,
        "UUID": (bp.get("UUID") or "").strip(),
        "DisplayName": name,
        "Type": (output.get("Type") or "").strip(),
        "SubType": (output.get("Subtype") or "").strip(),
        "Description": description,
        "UI_Category": ui_category(record),
    })
    return row


def read_blueprints(folder):
    records = []
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path, encoding="utf-8") as f:
            records.append(json.load(f))
    return records


def blueprint_rows(records, item_rows, columns):
    """Rows for every usable record; a later record of the same key is dropped."""
    descriptions = {r["ClassName"].lower(): r.get("Description") or "" for r in item_rows}
    rows = {}
    for record in records:
        row = blueprint_row(record, descriptions, columns)
        if row:
            rows.setdefault(row["ClassName"], row)
    return list(rows.values())


def coverage(rows):
    with_text = sum(1 for r in rows if not r["Description"].startswith("||BP||"))
    return "blueprints: %d rows (%d with the crafted item's description)" % (len(rows), with_text)
