"""Rules of the crafting reference data, on small made-up records.

Run with: python3 -m unittest discover -s scripts/catalogue
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import crafting  # noqa: E402


def record(key="BP_CRAFT_test_gun", cls="test_gun_01", groups=None):
    return {"Blueprint": {"Key": key, "Output": {"Class": cls},
                          "Tiers": [{"Requirements": {"Children": groups or []}}]}}


def group(name, modifiers=(), children=()):
    return {"Kind": "group", "Name": name, "Modifiers": list(modifiers), "Children": list(children)}


LINEAR = {"Key": "weapon_damage", "ValueRangeType": "linear", "QualityRange": {"Min": 0, "Max": 1000},
          "ModifierRange": {"AtMinQuality": 0.9, "AtMaxQuality": 1.1}}
SEGMENTED = {"Key": "health_maxhealth", "ValueRangeType": "linear", "QualityRange": {"Min": 0, "Max": 500},
             "ModifierRange": {"AtMinQuality": 0.8, "AtMaxQuality": 1},
             "ValueSegments": [{"QualityMin": 0, "QualityMax": 500, "ModifierAtStart": 0.8, "ModifierAtEnd": 1},
                               {"QualityMin": 501, "QualityMax": 1000, "ModifierAtStart": 1,
                                "ModifierAtEnd": 1.2}]}
PIPS = {"Key": "itemresource_powergeneration", "ValueRangeType": "linear_integer_additive",
        "QualityRange": {"Min": 0, "Max": 399}, "ModifierRange": [],
        "ValueSegments": [{"QualityMin": 0, "QualityMax": 399, "AdditiveAtStart": -1, "AdditiveAtEnd": -1},
                          {"QualityMin": 400, "QualityMax": 1000, "AdditiveAtStart": 0, "AdditiveAtEnd": 1}]}
NO_RANGE = {"Key": "armor_damagemitigation", "QualityRange": [], "ModifierRange": []}


class Bands(unittest.TestCase):
    def test_modifier_forms(self):
        cases = [
            (LINEAR, [("multiplier", 0, 1000, 0.9, 1.1)]),
            # the segments are the bands; the repeated first range is not a third one
            (SEGMENTED, [("multiplier", 0, 500, 0.8, 1), ("multiplier", 501, 1000, 1, 1.2)]),
            (PIPS, [("additive", 0, 399, -1, -1), ("additive", 400, 1000, 0, 1)]),
            (NO_RANGE, []),
            (dict(LINEAR, ModifierRange={"AtMinQuality": None, "AtMaxQuality": 1.1}), []),
            (dict(LINEAR, QualityRange={"Min": 900, "Max": 100}), []),
        ]
        for modifier, expected in cases:
            with self.subTest(modifier=modifier["Key"], expected=expected):
                self.assertEqual(crafting.modifier_bands(modifier), expected)

    def test_rows_count_seq_per_slot_and_stat(self):
        rows = crafting.modifier_rows([record(groups=[
            group("Frame", [SEGMENTED, LINEAR]), group("Barrel", [LINEAR]), group("", [LINEAR])])])
        got = [(r["slot_name"], r["gpp_key"], r["seq"], r["value_at_start"], r["value_at_end"]) for r in rows]
        self.assertEqual(got, [
            ("Barrel", "gpp_weapon_damage", 0, "0.9", "1.1"),
            ("Frame", "gpp_health_maxhealth", 0, "0.8", "1"),
            ("Frame", "gpp_health_maxhealth", 1, "1", "1.2"),
            ("Frame", "gpp_weapon_damage", 0, "0.9", "1.1"),
        ])  # a slot without a name cannot be picked, so it has no bands


class BaseStats(unittest.TestCase):
    ITEM = {"Weapon": {"Modes": [
        {"Name": "Rapid", "RoundsPerMinute": 810.0, "DamagePerShot": {"Physical": 12.0, "Energy": 1.5}},
        {"Name": "Single", "RoundsPerMinute": 300.0, "DamagePerShot": {"Physical": 12.0}},
        {"Name": "Charge", "RoundsPerMinute": 0, "DamagePerShot": {}}]},
        "Durability": {"Health": 0.0, "Lifetime": 0.0}}

    def test_only_changed_stats_that_the_item_holds(self):
        bp = record(groups=[group("Frame", [LINEAR, SEGMENTED])])
        rows = crafting.base_stat_rows([bp], {"test_gun_01": self.ITEM})
        got = [(r["gpp_key"], r["mode_name"], r["base_value"], r["unit"]) for r in rows]
        # health 0 is no value; the rate comes with the damage for damage per second
        self.assertEqual(got, [
            ("gpp_weapon_damage", "Rapid", "13.5", ""), ("gpp_weapon_damage", "Single", "12", ""),
            ("gpp_weapon_firerate", "Rapid", "810", "rpm"), ("gpp_weapon_firerate", "Single", "300", "rpm"),
        ])

    def test_missing_item_or_unchanged_stat_gives_nothing(self):
        self.assertEqual(crafting.base_stat_rows([record(groups=[group("Frame", [LINEAR])])], {}), [])
        shield = {"Shield": {"Health": 48800.0}}
        self.assertEqual(crafting.base_stat_rows([record(groups=[group("Frame", [LINEAR])])],
                                                 {"test_gun_01": shield}), [])


class Resources(unittest.TestCase):
    def test_kinds(self):
        bp = record(groups=[group("A", children=[
            {"Kind": "resource", "Name": "Iron", "QuantityScu": 0.1},
            {"Kind": "item", "Name": "Saldynium (Ore)", "Quantity": 1},
            {"Kind": "resource", "Name": "Glowmoss", "QuantityScu": 0.1},
            {"Kind": "resource", "Name": "Tin", "QuantityScu": 0.1},
            {"Kind": "item", "Name": "Tin", "Quantity": 2},
            {"Kind": "item", "Name": "@item_unknown", "Quantity": 2},
            {"Kind": "item", "Name": "<= PLACEHOLDER =>", "Quantity": 2}])])
        commodities = [{"Name": "Glowmoss", "CommodityGroups": ["Organic"]}, {"Name": "Iron", "CommodityGroups": ["Metal"]}]
        self.assertEqual(crafting.craft_resources([bp], commodities),
                         {"mining": ["Iron"], "harvest": ["Glowmoss", "Saldynium", "Tin"]})

    def test_bands_file_keeps_its_shape(self):
        self.assertEqual(crafting.resource_bands(), {"craftables": {}})

    def test_number_text(self):
        for value, text in [(0.8, "0.8"), (1.0, "1"), (-1, "-1"), (5.88e-09, "0"), (168000000.0, "168000000")]:
            with self.subTest(value=value):
                self.assertEqual(crafting.number_text(value), text)


if __name__ == "__main__":
    unittest.main()
