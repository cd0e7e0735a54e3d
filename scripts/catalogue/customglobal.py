#!/usr/bin/env python3
"""Write database/customglobal.json, the localization patch's text rules.

    python3 scripts/catalogue/customglobal.py [DATA_DIR] [--out FILE]

Per option, the localization keys whose line the patch replaces and the new
text of each. Only "component_enhanced" has rules the extracts can give: ship
components (coolers, power plants, shields, quantum drives, radars) get their
size, grade and class after the name, e.g. "IcePlunge S1 C Comp". The other
options have no rules until a release has the game's texts to derive them
from. Standard library only; sorted, so a re-run gives no diff.
"""

import argparse
import collections
import json
import os
import re

OPTIONS = ["small_fixes", "scrip_viewer", "blueprint_hunter", "component_enhanced", "enhanced_item_data"]
COMPONENT_TYPES = {"Cooler", "PowerPlant", "Shield", "QuantumDrive", "Radar"}
CLASS_SHORT = {"Military": "Mil", "Civilian": "Civ", "Competition": "Comp", "Industrial": "Ind", "Stealth": "Stlh"}
GRADES = "ABCD"
CLASS_RE = re.compile(r"^Class: (\w+)$", re.MULTILINE)


def localization_keys(raw_path):
    """ClassName -> its name key without the '@'."""
    keys = {}
    with open(raw_path, encoding="utf-8") as f:
        for line in f:
            rec = json.loads(line)
            name = ((rec.get("AttachDef") or {}).get("Localization") or {}).get("Name") or ""
            if name.startswith("@item_Name"):
                keys[rec["ClassName"]] = name[1:]
    return keys


def component_rules(data_dir):
    items = os.path.join(data_dir, "sc-items")
    keys = localization_keys(os.path.join(items, "items-raw-extract.jsonl"))
    texts = collections.defaultdict(set)
    with open(os.path.join(items, "v2-items.jsonl"), encoding="utf-8") as f:
        for line in f:
            rec = json.loads(line)
            if (rec.get("Type") or "").split(".")[0] not in COMPONENT_TYPES:
                continue
            key = keys.get(rec["ClassName"])
            name = (rec.get("Name") or "").strip()
            m = CLASS_RE.search(rec.get("Description") or "")
            size, grade = rec.get("Size"), rec.get("Grade")
            if not key or not name or name.startswith("<") or not m or m.group(1) not in CLASS_SHORT:
                continue
            if not isinstance(size, int) or not isinstance(grade, int) or not 1 <= grade <= len(GRADES):
                continue
            texts[key].add(f"{name} S{size} {GRADES[grade - 1]} {CLASS_SHORT[m.group(1)]}")
    # A key shared by items that would read differently is left as the game has it.
    return {k: next(iter(v)) for k, v in sorted(texts.items()) if len(v) == 1 and "=" not in k}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser()
    ap.add_argument("data_dir", nargs="?", default=os.path.join(repo, "..", "shared", "data"))
    ap.add_argument("--out", default=os.path.join(repo, "database", "customglobal.json"))
    args = ap.parse_args()
    rules = {o: {} for o in OPTIONS}
    rules["component_enhanced"] = component_rules(args.data_dir)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        json.dump(rules, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print({o: len(r) for o, r in rules.items()})


if __name__ == "__main__":
    main()
