"""Rules of the hardpoint derivation, on one small made-up ship.

Run with: python3 -m unittest discover -s scripts/catalogue
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import hardpoints  # noqa: E402


def item(cls, type_, sub, size, tags=""):
    return {"ClassName": cls, "Type": type_, "SubType": sub, "Size": size, "Tags": tags,
            "UI_Category": "Component_" + type_}


CATALOGUE = [
    item("COOL_A_S1", "Cooler", "UNDEFINED", 1),
    item("COOL_B_S1", "Cooler", "UNDEFINED", 1),
    item("COOL_C_S2", "Cooler", "UNDEFINED", 2),
    item("POWR_A_S1", "PowerPlant", "Power", 1),
    item("GUN_A_S2", "WeaponGun", "Gun", 2),
    item("GUN_B_S3", "WeaponGun", "Gun", 3),
    item("GUN_C_S4", "WeaponGun", "Gun", 4),
    item("GUN_PDC_S2", "WeaponGun", "Gun", 2, "PDC"),
    item("GIMBAL_S3", "Turret", "GunTurret", 3),
    item("GIMBAL_S3_ALT", "Turret", "GunTurret", 3),
    item("RACK_S3", "MissileLauncher", "MissileRack", 3),
    item("MISL_S2", "Missile", "Missile", 2),
    {"ClassName": "TEST_Ship", "Type": "Vehicle", "SubType": "Spaceship", "Size": 3, "Tags": "",
     "UI_Category": "Ship"},
]

RAW = [
    {"ClassName": "GIMBAL_S3", "__ref": "ref-gimbal",
     "SItemPortContainerComponentParams": {"Ports": [
         {"Name": "hardpoint_class_2", "Flags": "", "MinSize": 2, "MaxSize": 3, "RequiredPortTags": "",
          "Types": [{"Type": "WeaponGun", "SubTypes": [{"value": "Gun"}]}]}]},
     "SEntityComponentDefaultLoadoutParams": {"loadout": {"SItemPortLoadoutManualParams": {"entries": [
         {"itemPortName": "hardpoint_class_2", "entityClassName": "", "entityClassReference": "ref-gun-b"}]}}}},
    {"ClassName": "GIMBAL_S3_ALT", "__ref": "ref-alt",
     "SItemPortContainerComponentParams": {"Ports": [
         {"Name": "pdc_gun", "Flags": "uneditable", "MinSize": 2, "MaxSize": 2, "RequiredPortTags": "PDC",
          "Types": [{"Type": "WeaponGun", "SubTypes": [{"value": "Gun"}]}]},
         {"Name": "seat", "Flags": "", "MinSize": 1, "MaxSize": 1, "RequiredPortTags": "",
          "Types": [{"Type": "Seat", "SubTypes": []}]}]}},
    {"ClassName": "RACK_S3", "__ref": "ref-rack",
     "SItemPortContainerComponentParams": {"Ports": [
         {"Name": "missile_01_attach", "Flags": "$uneditable", "MinSize": 2, "MaxSize": 2,
          "RequiredPortTags": "", "Types": [{"Type": "Missile", "SubTypes": [{"value": "Missile"}]}]}]}},
    {"ClassName": "GUN_B_S3", "__ref": "ref-gun-b"},
]

TREE = {
    "_path": "v2/ships/test_ship-ports.json",
    "Coolers": [{"PortName": "hardpoint_cooler", "Size": 1, "Loadout": "COOL_A_S1",
                 "Types": ["Cooler.UNDEFINED"], "InstalledItem": {"ClassName": "COOL_A_S1", "Type": "Cooler.UNDEFINED", "Size": 1}},
                {"PortName": "hardpoint_cooler_empty", "Size": 0, "Loadout": "", "Types": ["Cooler.UNDEFINED"]}],
    "PowerPlants": [{"PortName": "hardpoint_power_plant", "Size": 1, "Loadout": "POWR_A_S1",
                     "Types": ["PowerPlant.Power"], "InstalledItem": {"ClassName": "POWR_A_S1", "Type": "PowerPlant.Power", "Size": 1}}],
    "PilotHardpoints": [{"PortName": "hardpoint_weapon_left", "Size": 3, "Loadout": "GIMBAL_S3", "Types": ["Turret.GunTurret"],
                         "InstalledItem": {"ClassName": "GIMBAL_S3", "Type": "Turret.GunTurret", "Size": 3, "Ports": [
                             {"PortName": "hardpoint_class_2", "Size": 3, "Loadout": "GUN_B_S3", "Types": ["WeaponGun.Gun"],
                              "InstalledItem": {"ClassName": "GUN_B_S3", "Type": "WeaponGun.Gun", "Size": 3, "Ports": [
                                  {"PortName": "magazine", "Size": 1, "Loadout": "MAG", "Types": ["WeaponAttachment.Magazine"]}]}}]}}],
    "MissileRacks": [{"PortName": "hardpoint_rack", "Size": 3, "Loadout": "RACK_S3", "Types": ["MissileLauncher.MissileRack"],
                      "InstalledItem": {"ClassName": "RACK_S3", "Type": "MissileLauncher.MissileRack", "Size": 3, "Ports": [
                          {"PortName": "missile_01_attach", "Size": 2, "Loadout": "MISL_S2", "Types": ["Missile.Missile"],
                           "InstalledItem": {"ClassName": "MISL_S2", "Type": "Missile.Missile", "Size": 2}}]}}],
    "MainThrusters": [{"PortName": "hardpoint_thruster_main", "Size": 1, "Loadout": "THR",
                       "Types": ["MainThruster.FixedThruster"], "InstalledItem": {"ClassName": "THR", "Type": "MainThruster.FixedThruster"}}],
}
SHIPS = [{"ClassName": "TEST_Ship"}]


class Hardpoints(unittest.TestCase):
    def setUp(self):
        rows, self.mounts = hardpoints.build_hardpoints([TREE], SHIPS, CATALOGUE, RAW)
        self.rows = {r["hardpoint_path"]: r for r in rows}

    def test_slots_take_their_stock_class_and_eligible_classes(self):
        cases = [
            # path, type, subtype, size range, editable, default, eligible, mount, dynamic, depth
            ("hardpoint_cooler", "Cooler", "", (1, 1), 1, "COOL_A_S1", ["COOL_A_S1", "COOL_B_S1"], 0, 0, 0),
            ("hardpoint_cooler_empty", "Cooler", "", ("", ""), 0, "", None, 0, 0, 0),
            ("hardpoint_power_plant", "PowerPlant", "Power", (1, 1), 1, "POWR_A_S1", ["POWR_A_S1"], 0, 0, 0),
            ("hardpoint_weapon_left", "Turret", "GunTurret", (3, 3), 1, "GIMBAL_S3", ["GIMBAL_S3", "GIMBAL_S3_ALT"], 1, 1, 0),
            # The gimbal's own port definition gives the gun's size range.
            ("hardpoint_weapon_left/hardpoint_class_2", "WeaponGun", "Gun", (2, 3), 1, "GUN_B_S3",
             ["GUN_A_S2", "GUN_B_S3", "GUN_PDC_S2"], 0, 0, 1),
            ("hardpoint_rack", "MissileLauncher", "MissileRack", (3, 3), 1, "RACK_S3", ["RACK_S3"], 1, 1, 0),
            # Flagged uneditable in the rack's definition: fixed, with no list.
            ("hardpoint_rack/missile_01_attach", "Missile", "Missile", (2, 2), 0, "MISL_S2", None, 0, 0, 1),
        ]
        self.assertEqual(sorted(self.rows), sorted(c[0] for c in cases))  # thruster and magazine left out
        for path, type_, sub, sizes, editable, default, classes, mount, dynamic, depth in cases:
            r = self.rows[path]
            with self.subTest(path=path):
                self.assertEqual(r["owner_class_name"], "TEST_Ship")
                self.assertEqual((r["component_type"], r["component_subtype"]), (type_, sub))
                self.assertEqual((r["min_size"], r["max_size"]), sizes)
                self.assertEqual(r["editable"], editable)
                self.assertEqual(r["default_class_name"], default)
                self.assertEqual(json.loads(r["eligible_class_names"]) if r["eligible_class_names"] else None, classes)
                self.assertEqual((r["is_mount"], r["dynamic_children"], r["depth"]), (mount, dynamic, depth))
                self.assertEqual(r["parent_path"], path.rpartition("/")[0] or None)

    def test_housings_list_their_component_ports(self):
        mounts = {m["class_name"]: m for m in self.mounts}
        self.assertEqual(sorted(mounts), ["GIMBAL_S3", "GIMBAL_S3_ALT", "RACK_S3"])
        self.assertEqual((mounts["GIMBAL_S3"]["component_type"], mounts["GIMBAL_S3"]["component_subtype"],
                          mounts["GIMBAL_S3"]["size"]), ("Turret", "GunTurret", 3))
        self.assertEqual(json.loads(mounts["GIMBAL_S3"]["child_ports"]), [{
            "name": "hardpoint_class_2", "types": [{"type": "WeaponGun", "sub_types": ["Gun"]}],
            "min_size": 2, "max_size": 3, "required_port_tags": [], "uneditable": False,
            "default_class": "GUN_B_S3"}])  # default found by its entity reference
        alt = json.loads(mounts["GIMBAL_S3_ALT"]["child_ports"])
        self.assertEqual([p["name"] for p in alt], ["pdc_gun"])  # the seat is no component port
        self.assertEqual((alt[0]["required_port_tags"], alt[0]["uneditable"], alt[0]["default_class"]),
                         (["PDC"], True, ""))
        self.assertTrue(json.loads(mounts["RACK_S3"]["child_ports"])[0]["uneditable"])

    def test_required_tags_and_sub_types_filter_the_catalogue(self):
        guns = [i for i in CATALOGUE if i["Type"] == "WeaponGun"]
        any_gun = [("WeaponGun", [])]
        self.assertEqual(hardpoints.eligible(guns, any_gun, 2, 2, ["PDC"]), ["GUN_PDC_S2"])
        self.assertEqual(hardpoints.eligible(guns, any_gun, 4, 4), ["GUN_C_S4"])
        self.assertEqual(hardpoints.eligible(guns, [("WeaponGun", ["Other"])], 2, 4), [])
        self.assertEqual(hardpoints.eligible(guns, [("WeaponGun", ["Other"])], 2, 4, default="X"), ["X"])
        self.assertEqual(hardpoints.accepted_types(["Turret.GunTurret", "Turret.BallTurret", "Cooler"]),
                         [("Turret", ["GunTurret", "BallTurret"]), ("Cooler", [])])

    def test_ports_files_of_unknown_ships_are_skipped(self):
        tree = dict(TREE, _path="v2/ships/nobody-ports.json")
        rows, _ = hardpoints.build_hardpoints([tree], SHIPS, CATALOGUE, RAW)
        self.assertEqual(rows, [])


if __name__ == "__main__":
    unittest.main()
