"""Crafting reference data from the blueprint records and the item catalogue:
the quality bands of each slot's stat modifiers (crafting_property_modifier),
the crafted items' unmodified stats (crafting_base_stat), the craftable
resource names by kind (craftresources.json) and the per-resource quality
bands (resource_bands.json). Standard library only.

A value no source holds is left out, never made up.
"""

import json

MODIFIER_COLUMNS = ["blueprint_class", "slot_name", "gpp_key", "range_type", "start_quality",
                    "end_quality", "value_at_start", "value_at_end", "seq"]
BASE_STAT_COLUMNS = ["blueprint_class", "gpp_key", "mode_name", "base_value", "unit"]

# The recipe parser strips these from a resource name; the list leaves them out too.
NAME_SUFFIXES = (" (Ore)", " (Raw)")


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def number_text(value):
    """Plain decimal text, no exponent, at most 6 decimals: 0.8 -> "0.8", 1.0 -> "1"."""
    text = ("%.6f" % float(value)).rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def gpp_key(modifier_key):
    return "gpp_" + modifier_key.strip().lower()


def _groups(record):
    tiers = ((record.get("Blueprint") or {}).get("Tiers")) or []
    if not tiers:
        return []
    return ((tiers[0].get("Requirements") or {}).get("Children")) or []


def modifier_bands(modifier):
    """(range_type, start_q, end_q, at_start, at_end) per band of one modifier.

    With ValueSegments each segment is a band (its own modifier or additive
    pair); otherwise QualityRange and ModifierRange give one multiplying band.
    A modifier without ranges, or a band with a missing number, gives nothing.
    """
    kind = (modifier.get("ValueRangeType") or "").strip()
    additive = kind.endswith("additive")
    range_type = "additive" if additive else "multiplier"
    bands = []
    segments = modifier.get("ValueSegments")
    if isinstance(segments, list) and segments:
        for seg in segments:
            if not isinstance(seg, dict):
                continue
            lo, hi = seg.get("QualityMin"), seg.get("QualityMax")
            if additive:
                a, b = seg.get("AdditiveAtStart"), seg.get("AdditiveAtEnd")
            else:
                a, b = seg.get("ModifierAtStart"), seg.get("ModifierAtEnd")
            if all(number(v) for v in (lo, hi, a, b)) and lo <= hi:
                bands.append((range_type, int(lo), int(hi), a, b))
        return bands
    if not kind:
        return bands
    q, m = modifier.get("QualityRange"), modifier.get("ModifierRange")
    if isinstance(q, dict) and isinstance(m, dict):
        lo, hi = q.get("Min"), q.get("Max")
        a, b = m.get("AtMinQuality"), m.get("AtMaxQuality")
        if all(number(v) for v in (lo, hi, a, b)) and lo <= hi:
            bands.append((range_type, int(lo), int(hi), a, b))
    return bands


def modifier_rows(records):
    """crafting_property_modifier rows: one per band, seq counting per (slot, stat)."""
    rows = {}
    for record in records:
        key = (((record.get("Blueprint") or {}).get("Key")) or "").strip()
        if not key:
            continue
        for group in _groups(record):
            slot = (group.get("Name") or group.get("Key") or "").strip()
            if not slot:
                continue
            for modifier in group.get("Modifiers") or []:
                if not isinstance(modifier, dict) or not (modifier.get("Key") or "").strip():
                    continue
                stat = gpp_key(modifier["Key"])
                for range_type, lo, hi, a, b in modifier_bands(modifier):
                    seq = sum(1 for k in rows if k[:3] == (key, slot, stat))
                    rows[(key, slot, stat, seq)] = {
                        "blueprint_class": key, "slot_name": slot, "gpp_key": stat,
                        "range_type": range_type, "start_quality": lo, "end_quality": hi,
                        "value_at_start": number_text(a), "value_at_end": number_text(b), "seq": seq,
                    }
    return [rows[k] for k in sorted(rows, key=lambda k: (k[0].lower(), k[0], k[1], k[2], k[3]))]


def _damage(shot):
    """Damage of one shot: the sum of its damage kinds."""
    if not isinstance(shot, dict):
        return None
    values = [v for v in shot.values() if number(v)]
    return sum(values) if values else None


def item_base_stats(item):
    """(gpp_key, mode_name, value, unit) of the stats the item record holds.

    Only stats whose meaning in the record is plain: per fire mode the damage
    of one shot and the rounds per minute; the item's health; a shield's
    health; a quantum drive's standard jump speed; armour's temperature range.
    """
    stats = []
    modes = ((item.get("Weapon") or {}).get("Modes")) or []
    for mode in modes:
        if not isinstance(mode, dict):
            continue
        name = (mode.get("Name") or "").strip()
        damage = _damage(mode.get("DamagePerShot"))
        if damage is not None and damage > 0:
            stats.append(("gpp_weapon_damage", name, damage, ""))
        rate = mode.get("RoundsPerMinute")
        if number(rate) and rate > 0:
            stats.append(("gpp_weapon_firerate", name, rate, "rpm"))
    health = (item.get("Durability") or {}).get("Health")
    if number(health) and health > 0:
        stats.append(("gpp_health_maxhealth", "", health, "HP"))
    shield = (item.get("Shield") or {}).get("Health")
    if number(shield) and shield > 0:
        stats.append(("gpp_shield_maxhealth", "", shield, "HP"))
    speed = (((item.get("QuantumDrive") or {}).get("StandardJump")) or {}).get("Speed")
    if number(speed) and speed > 0:
        stats.append(("gpp_quantum_speed", "", speed, "m/s"))
    temps = item.get("TemperatureResistance") or {}
    if number(temps.get("Min")):
        stats.append(("gpp_armor_temperaturemin", "", temps["Min"], "°C"))
    if number(temps.get("Max")):
        stats.append(("gpp_armor_temperaturemax", "", temps["Max"], "°C"))
    return stats


def base_stat_rows(records, items_by_class):
    """crafting_base_stat rows for the stats a blueprint's modifiers change,
    where the crafted item's record holds them. Two modes of one name keep the first."""
    rows = {}
    for record in records:
        bp = record.get("Blueprint") or {}
        key = (bp.get("Key") or "").strip()
        item = items_by_class.get(((bp.get("Output") or {}).get("Class") or "").strip().lower())
        if not key or not item:
            continue
        changed = {gpp_key(m["Key"]) for g in _groups(record) for m in (g.get("Modifiers") or [])
                   if isinstance(m, dict) and (m.get("Key") or "").strip()}
        if "gpp_weapon_damage" in changed:
            changed.add("gpp_weapon_firerate")  # damage per second needs the rate too
        for stat, mode, value, unit in item_base_stats(item):
            if stat in changed:
                rows.setdefault((key, stat, mode), {
                    "blueprint_class": key, "gpp_key": stat, "mode_name": mode,
                    "base_value": number_text(value), "unit": unit})
    return [rows[k] for k in sorted(rows, key=lambda k: (k[0].lower(), k[0], k[1], k[2]))]


def resource_name(name):
    name = name.strip()
    for suffix in NAME_SUFFIXES:
        name = name.replace(suffix, "")
    return name.strip()


def craft_resources(records, commodities):
    """{"mining": [...], "harvest": [...]} of every ingredient name, sorted.

    A resource the recipes measure in SCU is mined; one they count in whole
    units is harvested (the ledger keeps unit stocks as harvested ones). A
    name the records give both ways, or that the commodities file files
    under Organic, is harvested. Placeholder names are left out.
    """
    groups = {}
    for c in commodities or []:
        if isinstance(c, dict) and isinstance(c.get("Name"), str):
            groups[resource_name(c["Name"])] = set(c.get("CommodityGroups") or [])
    mining, harvest = set(), set()
    for record in records:
        for group in _groups(record):
            for child in group.get("Children") or []:
                name = resource_name(child.get("Name") or "")
                if not name or name.startswith("@") or "PLACEHOLDER" in name.upper():
                    continue
                (mining if child.get("Kind") == "resource" else harvest).add(name)
    harvest |= {n for n in mining if "Organic" in groups.get(n, ())}
    mining -= harvest
    return {"mining": sorted(mining), "harvest": sorted(harvest)}


def resource_bands():
    """The copied extracts hold no quality bands per resource (the resource
    records with quality ranges were not copied): the file keeps its shape
    and stays empty until an extract gives them."""
    return {"craftables": {}}


def json_text(value):
    return json.dumps(value, indent=2, ensure_ascii=False, sort_keys=True) + "\n"


def coverage(modifier_rows_, base_rows, resources, records):
    bps = {((r.get("Blueprint") or {}).get("Key") or "").strip() for r in records} - {""}
    with_bands = {r["blueprint_class"] for r in modifier_rows_}
    with_base = {r["blueprint_class"] for r in base_rows}
    return ("crafting_property_modifier: %d bands over %d of %d blueprints\n"
            "crafting_base_stat: %d rows over %d blueprints\n"
            "craftresources: %d mining, %d harvest"
            % (len(modifier_rows_), len(with_bands), len(bps), len(base_rows), len(with_base),
               len(resources["mining"]), len(resources["harvest"])))
