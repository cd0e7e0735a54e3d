"""Rules of the blueprint rows, on small made-up blueprint records.

Run with: python3 -m unittest discover -s scripts/catalogue
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blueprints  # noqa: E402
import convert  # noqa: E402


def record(key="BP_CRAFT_test_rifle", cls="test_rifle_ballistic_01", out_type="WeaponPersonal",
           subtype="Medium", name="Testa Rifle", path="fpsgear/weapons/rifle/x.xml", time=150,
           slots=None):
    if slots is None:
        slots = [("Frame", {"Kind": "resource", "Name": "Aluminum", "QuantityScu": 0.04}),
                 ("Grip", {"Kind": "item", "Name": "Hadanite", "Quantity": 7})]
    return {
        "Raw": {"Blueprint": {"__path": "libs/foundry/records/crafting/blueprints/crafting/" + path}},
        "Blueprint": {
            "UUID": "bp-uuid-1", "Key": key,
            "Output": {"Class": cls, "Type": out_type, "Subtype": subtype, "Name": name},
            "Tiers": [{"CraftTimeSeconds": time, "Requirements": {"Kind": "root", "Children": [
                {"Kind": "group", "Name": slot, "Children": [child]} for slot, child in slots]}}],
        },
    }


class Category(unittest.TestCase):
    def test_table(self):
        cases = [
            # vehicle weapons: class word first, then the path folder
            (dict(out_type="WeaponGun", cls="banu_tachyoncannon_s1",
                  path="vehiclegear/weapons/$templates/ballistic/x.xml"), "BP_Veh_Weapons_Tachyon"),
            (dict(out_type="WeaponGun", cls="amrs_scattergun_s3",
                  path="vehiclegear/weapons/laser/scatter/x.xml"), "BP_Veh_Weapons_Laser"),
            (dict(out_type="WeaponGun", cls="apar_massdriver_s2", path="x.xml"), "BP_Veh_Weapons_Ballistic"),
            (dict(out_type="WeaponGun", cls="odd_gun", path="vehiclegear/weapons/$templates/x.xml"),
             "BP_Veh_Weapon"),
            # personal weapons: a whole word of the class; sniper before rifle
            (dict(cls="behr_sniper_ballistic_01"), "BP_Weapons_Sniper"),
            (dict(cls="ksar_smg_energy_01"), "BP_Weapons_SMG"),
            (dict(cls="apar_hmg_ballistic_01"), "BP_Weapons"),
            # magazines and armour from the path
            (dict(out_type="WeaponAttachment", subtype="Magazine", path="fpsgear/ammo/laser/x.xml"),
             "BP_Ammo_Laser"),
            (dict(out_type="WeaponAttachment", subtype="Magazine", path="fpsgear/ammo/x.xml"), "BP_Ammo"),
            (dict(out_type="WeaponAttachment", subtype="IronSight", path="fpsgear/x.xml"), "BP_WeaponAttachment"),
            (dict(out_type="Char_Armor_Torso", path="fpsgear/armour/combat/heavy/x.xml"), "BP_Armour_Combat"),
            (dict(out_type="Char_Armor_Legs", path="fpsgear/armour/x.xml"), "BP_Armour"),
            # ship components by type
            (dict(out_type="QuantumDrive", path="vehiclegear/quantumdrive/size1/x.xml"), "BP_Veh_QD"),
            (dict(out_type="PowerPlant"), "BP_Veh_Power"),
            (dict(out_type="Container", cls="cargo_shipmining_pod_mole", path="vehiclegear/x.xml"),
             "BP_Veh_Mining"),
            (dict(out_type="Misc", cls="carryable_probe", path="missionitems/x.xml"), "BP_Mission"),
            (dict(out_type="Misc", cls="thing", path="other/x.xml"), "BP_Misc"),
        ]
        for kwargs, want in cases:
            with self.subTest(**kwargs):
                self.assertEqual(blueprints.ui_category(record(**kwargs)), want)


class Recipe(unittest.TestCase):
    def test_time_text(self):
        for seconds, want in [(540, "9m"), (150, "2m 30s"), (5190, "1h 26m 30s"), (10, "10s"),
                              (0, "0s"), (90061, "1d 1h 1m 1s"), (3600, "1h")]:
            self.assertEqual(blueprints.craft_time_text(seconds), want, seconds)

    def test_amount_text_has_no_exponent(self):
        for value, want in [(0.36, "0.36"), (7, "7"), (0.125, "0.125"), (1e-05, "0.00001"), (2.0, "2")]:
            self.assertEqual(blueprints.amount_text(value), want, value)

    def test_row(self):
        items = [{"ClassName": "Test_Rifle_Ballistic_01", "Description": "A rifle."}]
        rows = blueprints.blueprint_rows([record()], items, convert.MASTER_ITEMS_COLUMNS)
        self.assertEqual(len(rows), 1)
        row = rows[0]
        self.assertEqual(list(row), convert.MASTER_ITEMS_COLUMNS)
        self.assertEqual(row["ClassName"], "BP_CRAFT_test_rifle")
        self.assertEqual(row["DisplayName"], "Testa Rifle")
        self.assertEqual(row["Type"], "WeaponPersonal")
        self.assertEqual(row["UI_Category"], "BP_Weapons_Rifle")
        # The item's text (class matched without case), then the recipe.
        self.assertEqual(row["Description"],
                         "A rifle.||BP||2m 30s||Frame : Aluminum 0.04 scu||Grip : Hadanite 7 qty")

    def test_bad_slots_and_records_are_left_out(self):
        slots = [("Frame", {"Kind": "resource", "Name": "Iron", "QuantityScu": 0}),
                 ("Grip", {"Kind": "item", "Name": "", "Quantity": 3}),
                 ("", {"Kind": "resource", "Name": "Tin", "QuantityScu": 0.5}),
                 ("Barrel", {"Kind": "item", "Name": "Wood", "Quantity": "2"})]
        rows = blueprints.blueprint_rows(
            [record(slots=slots), record(key="BP_no_name", name=""), record(key="BP_neg", time=-1),
             record(key="BP_CRAFT_test_rifle", name="Second of the same key")],
            [], convert.MASTER_ITEMS_COLUMNS)
        self.assertEqual([r["ClassName"] for r in rows], ["BP_CRAFT_test_rifle"])
        self.assertEqual(rows[0]["DisplayName"], "Testa Rifle")
        self.assertEqual(rows[0]["Description"], "||BP||2m 30s||Tin 0.5 scu")


if __name__ == "__main__":
    unittest.main()
