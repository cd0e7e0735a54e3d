"""Ship hardpoint trees and housings for the ship_hardpoint and ship_mount tables.

Inputs: the per-ship port trees of v2-ship-ports.jsonl (stock loadout, sizes,
accepted types), the raw port definitions of items-raw-extract.jsonl (flags,
size ranges, required tags and default loadouts of housings) and the item
catalogue rows built by convert.py. The rules are in database/catalogue/README.md.
"""

import json

# Item types a player fits and swaps on a ship. Ports of any other type
# (thrusters, fuel tanks and intakes, seats, cargo grids, weapon racks,
# countermeasures, avionics) are fixed parts and are left out with their subtrees.
COMPONENT_TYPES = {
    "WeaponGun", "WeaponMining", "Turret", "TurretBase", "UtilityTurret",
    "MissileLauncher", "BombLauncher", "GroundVehicleMissileLauncher", "Missile", "Bomb",
    "Shield", "PowerPlant", "Cooler", "QuantumDrive", "JumpDrive", "Radar",
    "LifeSupportGenerator", "MiningModifier", "ToolArm", "SalvageHead", "SalvageModifier",
    "TractorBeam", "TowingBeam", "Paints", "FlightController", "EMP",
    "QuantumInterdictionGenerator",
}
# Housings: their own ports are child slots, and swapping one brings other ports.
MOUNT_TYPES = {"Turret", "TurretBase", "UtilityTurret", "MissileLauncher", "BombLauncher",
               "GroundVehicleMissileLauncher", "ToolArm"}
UNEDITABLE_FLAGS = {"uneditable", "$uneditable"}
# A port's "UNDEFINED" sub-type accepts every sub-type of its type.
ANY_SUBTYPE = "UNDEFINED"

HARDPOINT_COLUMNS = [
    "owner_class_name", "hardpoint_path", "parent_path", "port_name", "component_type",
    "component_subtype", "min_size", "max_size", "editable", "default_class_name",
    "eligible_class_names", "is_mount", "dynamic_children", "depth",
]
MOUNT_COLUMNS = ["class_name", "component_type", "component_subtype", "size", "child_ports"]

PATH_SEPARATOR = "/"


def split_type(text):
    text = (text or "").strip()
    major, _, minor = text.partition(".")
    return major, minor


def accepted_types(type_texts):
    """[(type, [sub-types])] from "Type.SubType" texts, merged by type, in order."""
    out = []
    for text in type_texts or []:
        major, minor = split_type(text)
        if not major:
            continue
        for entry in out:
            if entry[0] == major:
                break
        else:
            entry = (major, [])
            out.append(entry)
        if minor and minor not in entry[1]:
            entry[1].append(minor)
    return out


def raw_port_types(port):
    """[(type, [sub-types])] of a raw port definition."""
    out = []
    for t in port.get("Types") or []:
        major = (t.get("Type") or "").strip()
        if major:
            subs = [(s.get("value") or "").strip() for s in t.get("SubTypes") or []]
            out.append((major, [s for s in subs if s]))
    return out


def takes(types, item_type, item_subtype):
    for major, subs in types:
        if major == item_type and (not subs or ANY_SUBTYPE in subs or item_subtype in subs):
            return True
    return False


def has_tags(item, required):
    if not required:
        return True
    tags = set(t for t in (item.get("Tags") or "").split(",") if t)
    return all(tag in tags for tag in required)


def eligible(catalogue, types, min_size, max_size, required_tags=(), default=""):
    """Catalogue classes of an accepted type and sub-type within the size range
    that carry every required tag, sorted; the stock class is always one of them."""
    out = set()
    for item in catalogue:
        size = item.get("Size")
        if not isinstance(size, int) or size < min_size or size > max_size:
            continue
        if takes(types, item.get("Type"), item.get("SubType")) and has_tags(item, required_tags):
            out.add(item["ClassName"])
    if default:
        out.add(default)
    return sorted(out, key=lambda c: (c.lower(), c))


class RawIndex:
    """Raw item records by class name, and class names by entity reference."""

    def __init__(self, raw_records):
        self.by_class = {}
        self.class_by_ref = {}
        for r in raw_records:
            cls = (r.get("ClassName") or "").strip()
            if not cls:
                continue
            self.by_class.setdefault(cls, r)
            ref = (r.get("__ref") or "").strip()
            if ref:
                self.class_by_ref.setdefault(ref, cls)

    def ports(self, cls):
        """The raw port definitions of a class by port name."""
        r = self.by_class.get(cls) or {}
        params = r.get("SItemPortContainerComponentParams") or {}
        return {(p.get("Name") or ""): p for p in params.get("Ports") or []}

    def defaults(self, cls):
        """The class's own default loadout: port name -> class name."""
        r = self.by_class.get(cls) or {}
        loadout = ((r.get("SEntityComponentDefaultLoadoutParams") or {}).get("loadout") or {})
        entries = (loadout.get("SItemPortLoadoutManualParams") or {}).get("entries") or []
        out = {}
        for e in entries:
            name = (e.get("itemPortName") or "").strip()
            cls_name = (e.get("entityClassName") or "").strip()
            if not cls_name:
                cls_name = self.class_by_ref.get((e.get("entityClassReference") or "").strip(), "")
            if name:
                out[name] = cls_name
        return out


def flags_of(raw_port):
    return set((raw_port or {}).get("Flags", "").split())


def size_range(port, raw_port):
    """The raw definition's range when there is one, else the tree's one size;
    None when the size is unknown: the tree writes 0 for an empty port."""
    if raw_port and isinstance(raw_port.get("MinSize"), int) and isinstance(raw_port.get("MaxSize"), int):
        return raw_port["MinSize"], raw_port["MaxSize"]
    installed = port.get("InstalledItem") or {}
    size = port.get("Size")
    if not isinstance(size, int) or (size <= 0 and not installed):
        return None
    return size, size


def ship_rows(owner, tree, catalogue_by_type, raw):
    """The hardpoint rows of one ship: every component port of its tree, in
    the tree's order, each with its path, stock class and eligible classes."""
    rows = []
    seen = set()

    def visit(port, parent_path, parent_class, depth):
        name = (port.get("PortName") or "").strip()
        if not name:
            return
        installed = port.get("InstalledItem") or {}
        default = (port.get("Loadout") or installed.get("ClassName") or "").strip()
        types = accepted_types(port.get("Types"))
        raw_port = raw.ports(parent_class).get(name) if parent_class else None
        if raw_port is not None and raw_port_types(raw_port):
            types = raw_port_types(raw_port)
        item_type, item_subtype = split_type(installed.get("Type"))
        if not item_type and types:
            item_type, item_subtype = types[0][0], (types[0][1][0] if types[0][1] else "")
        if item_type not in COMPONENT_TYPES or not any(t[0] in COMPONENT_TYPES for t in types):
            return
        path = name if parent_path is None else parent_path + PATH_SEPARATOR + name
        if path in seen:
            return
        seen.add(path)
        sizes = size_range(port, raw_port)
        required = [t for t in (raw_port or {}).get("RequiredPortTags", "").split() if t]
        candidates = []
        for major, _ in types:
            candidates.extend(catalogue_by_type.get(major, []))
        lo, hi = sizes if sizes else ("", "")
        classes = eligible(candidates, types, lo, hi, required, default) if sizes else []
        editable = not (flags_of(raw_port) & UNEDITABLE_FLAGS) and bool(classes)
        is_mount = item_type in MOUNT_TYPES
        rows.append({
            "owner_class_name": owner,
            "hardpoint_path": path,
            "parent_path": parent_path if parent_path is not None else None,
            "port_name": name,
            "component_type": item_type,
            "component_subtype": item_subtype if item_subtype != ANY_SUBTYPE else "",
            "min_size": lo,
            "max_size": hi,
            "editable": 1 if editable else 0,
            "default_class_name": default,
            "eligible_class_names": json.dumps(classes, separators=(",", ":")) if editable else "",
            "is_mount": 1 if is_mount else 0,
            "dynamic_children": 1 if is_mount and editable else 0,
            "depth": depth,
        })
        for child in installed.get("Ports") or []:
            visit(child, path, default, depth + 1)

    for key, ports in tree.items():
        if key.startswith("_") or not isinstance(ports, list):
            continue
        for port in ports:
            visit(port, None, None, 0)
    return rows


def mount_rows(catalogue, raw):
    """One row per catalogue housing with ports: its type, size and the ports
    a swapped-in housing brings."""
    rows = []
    for item in catalogue:
        if item.get("Type") not in MOUNT_TYPES:
            continue
        ports = raw.ports(item["ClassName"])
        if not ports:
            continue
        defaults = raw.defaults(item["ClassName"])
        child_ports = []
        for name, p in ports.items():
            types = raw_port_types(p)
            if not name or not any(t[0] in COMPONENT_TYPES for t in types):
                continue
            child_ports.append({
                "name": name,
                "types": [{"type": t, "sub_types": subs} for t, subs in types],
                "min_size": p.get("MinSize") if isinstance(p.get("MinSize"), int) else 0,
                "max_size": p.get("MaxSize") if isinstance(p.get("MaxSize"), int) else 0,
                "required_port_tags": [t for t in (p.get("RequiredPortTags") or "").split() if t],
                "uneditable": bool(flags_of(p) & UNEDITABLE_FLAGS),
                "default_class": defaults.get(name, ""),
            })
        if not child_ports:
            continue
        rows.append({
            "class_name": item["ClassName"],
            "component_type": item.get("Type") or "",
            "component_subtype": item.get("SubType") or "",
            "size": item.get("Size") if isinstance(item.get("Size"), int) else "",
            "child_ports": json.dumps(child_ports, separators=(",", ":")),
        })
    return rows


def ship_class_by_stem(ships):
    """Ports files are named after the lower-cased class: stem -> ClassName."""
    return {(s.get("ClassName") or "").strip().lower(): (s.get("ClassName") or "").strip()
            for s in ships if (s.get("ClassName") or "").strip()}


def build_hardpoints(port_trees, ships, catalogue_rows, raw_records):
    """(ship_hardpoint rows, ship_mount rows), sorted by their keys."""
    raw = RawIndex(raw_records)
    by_type = {}
    for item in catalogue_rows:
        if item.get("UI_Category") == "Ship":
            continue
        by_type.setdefault(item.get("Type"), []).append(item)
    classes = ship_class_by_stem(ships)
    hardpoints = []
    for tree in port_trees:
        stem = (tree.get("_path") or "").rsplit("/", 1)[-1]
        if stem.endswith("-ports.json"):
            stem = stem[: -len("-ports.json")]
        owner = classes.get(stem.lower())
        if owner:
            hardpoints.extend(ship_rows(owner, tree, by_type, raw))
    hardpoints.sort(key=lambda r: (r["owner_class_name"], r["hardpoint_path"]))
    mounts = sorted(mount_rows(catalogue_rows, raw), key=lambda r: r["class_name"])
    return hardpoints, mounts
