"""Rules of the catalogue converter, on small made-up records.

Run with: python3 -m unittest discover -s scripts/catalogue
"""

import csv
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import convert  # noqa: E402

NULL = "00000000-0000-0000-0000-000000000000"

MANUFACTURERS = [
    {"code": "ACOM", "name": "ACOM", "reference": "m-1"},
    {"code": "ANVL", "name": "Anvil Aerospace", "reference": "m-2"},
    {"code": "", "name": "Anvil Aerospace", "reference": "m-3"},
    {"code": "AEG", "name": "Aegis Dynamics", "reference": "m-4"},
    {"code": "MXOX", "name": "Aegis Dynamics", "reference": "m-5"},
]

COOLER = {
    "UUID": "11111111-0000-0000-0000-000000000001", "ClassName": "COOL_TEST_S01_Frost",
    "Size": 1, "Grade": 1, "Type": "Cooler.UNDEFINED", "Classification": "Ship.Cooler",
    "Name": "Frost",
    "Description": "Item Type: Cooler\nManufacturer: ACOM\nSize: 1\nGrade: C\n"
                   "Class: Competition\n\nKeeps cool, \"mostly\".",
    "Manufacturer": {"Code": "ACOM", "Name": "ACOM"},
}

ITEM_CASES = [
    # (case, record, expected columns)
    ("cooler: type split, grade and class from the text", COOLER, {
        "Type": "Cooler", "SubType": "UNDEFINED", "Grade": "C", "Class": "Racing",
        "UI_Category": "Component_Cooler", "Manufacturer": "ACOM",
        "ManufacturerCode": "ACOM", "Size": 1, "DisplayName": "Frost",
        "UUID": "11111111-0000-0000-0000-000000000001"}),
    ("shield with padded class line", {
        "ClassName": "SHLD_TEST_S02", "Type": "Shield.UNDEFINED", "Size": 2, "Grade": 4,
        "Classification": "Ship.Shield", "Name": "Wall",
        "Description": "Grade: \u00a0A \nClass:\u00a0Military  \n"}, {
        "Grade": "A", "Class": "Military", "UI_Category": "Component_Shield", "Size": 2}),
    ("numeric grade alone gives no letter", {
        "ClassName": "POWR_TEST_S01", "Type": "PowerPlant.Power", "Grade": 3,
        "Classification": "Ship.PowerPlant.Power", "Name": "Spark"}, {
        "Grade": "", "Class": "", "UI_Category": "Component_PowerPlant", "SubType": "Power"}),
    ("paint", {
        "ClassName": "Paint_Test_Blue", "Type": "Paints.UNDEFINED",
        "Classification": "Ship.Paints", "Name": "Test Blue Livery",
        "Tags": ["Paint_Test", "@Paint_Test_Blue"]}, {
        "UI_Category": "Component_Paint", "Type": "Paints",
        "Tags": "Paint_Test,@Paint_Test_Blue"}),
    ("classification only in the ship component list", {
        "ClassName": "QDRV_TEST_S01", "Type": "QuantumDrive.UNDEFINED", "Name": "Hop"}, {
        "UI_Category": "Component_QuantumDrive"}),
    ("commodity box, any letter case, SCU size as size", {
        "ClassName": "carryable_TBO_FL_8SCU_Commodity_Metal_Test", "Type": "Cargo.Cargo",
        "Size": 4, "Name": "Testium"}, {
        "UI_Category": "Commodity", "Size": 8, "DisplayName": "Testium"}),
    ("storage box is not a commodity", {
        "ClassName": "Carryable_TBO_InventoryContainer_1SCU",
        "Type": "InventoryContainer.Cargo", "Name": "Box"}, {
        "UI_Category": "InventoryContainer"}),
    ("personal armour: weight token added to TagDatabase only", {
        "ClassName": "test_armor_medium_core_01", "Type": "Char_Armor_Torso.Medium",
        "Classification": "FPS.Armor.Torso", "Name": "Test Core",
        "Tags": ["test_set", "Color_01", "test_set"],
        "Description": "Item Type: Medium Armor\n"}, {
        "UI_Category": "FPS_Armor", "SubType": "Medium", "Tags": "test_set,Color_01",
        "TagDatabase": "test_set,Color_01,Medium", "Grade": "", "Class": ""}),
    ("flight suit token", {
        "ClassName": "test_flightsuit_01", "Type": "Char_Armor_Undersuit.UNDEFINED",
        "Classification": "FPS.Armor.Undersuit", "Name": "Test Suit",
        "Description": "Item Type: Armored Flight Suit\n"}, {
        "TagDatabase": "FlightSuit", "Tags": ""}),
    ("plain undersuit token", {
        "ClassName": "test_undersuit_01", "Type": "Char_Armor_Undersuit.UNDEFINED",
        "Classification": "FPS.Armor.Undersuit", "Name": "Test Undersuit",
        "Tags": ["Marine"], "Description": "Item Type: Undersuit\n"}, {
        "TagDatabase": "Marine,Undersuit"}),
    ("personal weapon: damage class is not a component class", {
        "ClassName": "test_rifle_ballistic_01", "Type": "WeaponPersonal.Medium",
        "Classification": "FPS.Weapon.Medium", "Name": "Test Rifle",
        "Description": "Class: Ballistic\n"}, {
        "UI_Category": "FPS_Weapon", "Class": "", "Type": "WeaponPersonal",
        "SubType": "Medium"}),
    ("unclassified turret with its game tags", {
        "ClassName": "TEST_Turret_PDC", "Type": "Turret.PDCTurret", "Size": 9,
        "Name": "Remote Turret", "Tags": ["flightReady", "PDC"]}, {
        "UI_Category": "Component_Turret", "SubType": "PDCTurret",
        "Tags": "flightReady,PDC", "TagDatabase": "flightReady,PDC", "Size": 9}),
    ("cargo-rack container is a component, a door container is not", {
        "ClassName": "TEST_Cargo_Rack", "Type": "Container.Cargo", "Name": "Rack"}, {
        "UI_Category": "Component_Container"}),
    ("bay door container", {
        "ClassName": "TEST_BayDoor", "Type": "Container.UNDEFINED", "Name": "Door"}, {
        "UI_Category": "Container"}),
    ("fixed thruster keeps its type", {
        "ClassName": "TEST_Thruster_Retro", "Type": "ManneuverThruster.FixedThruster",
        "Name": "TEST_Thruster_Retro"}, {
        "UI_Category": "ManneuverThruster"}),
    ("personal food", {
        "ClassName": "Food_test_bar_01", "Type": "Food.Junk", "Name": "Test Bar"}, {
        "UI_Category": "Food", "Type": "Food", "SubType": "Junk"}),
    ("type without a dot", {
        "ClassName": "test_plain", "Type": "Gadget", "Name": "Thing"}, {
        "Type": "Gadget", "SubType": "", "UI_Category": "Gadget"}),
    ("name equal to the class name is kept", {
        "ClassName": "test_nameless_01", "Type": "Misc.UNDEFINED",
        "Name": "test_nameless_01"}, {
        "DisplayName": "test_nameless_01", "UI_Category": "Misc"}),
    ("missing name falls back to the class name", {
        "ClassName": "test_noname_02", "Type": "Misc.UNDEFINED"}, {
        "DisplayName": "test_noname_02"}),
    ("placeholder maker is no maker", {
        "ClassName": "test_ph_maker", "Type": "Misc.UNDEFINED", "Name": "x",
        "Manufacturer": {"Code": "UILO_C", "Name": "@LOC_PLACEHOLDER"}}, {
        "Manufacturer": "", "ManufacturerCode": "UILO_C"}),
    ("missing code filled when the maker name has one code", {
        "ClassName": "test_anvil_part", "Type": "Misc.UNDEFINED", "Name": "x",
        "Manufacturer": {"Code": "", "Name": "Anvil Aerospace"}}, {
        "Manufacturer": "Anvil Aerospace", "ManufacturerCode": "ANVL"}),
    ("missing code left empty when the maker name has several", {
        "ClassName": "test_aegis_part", "Type": "Misc.UNDEFINED", "Name": "x",
        "Manufacturer": {"Code": "", "Name": "Aegis Dynamics "}}, {
        "Manufacturer": "Aegis Dynamics", "ManufacturerCode": ""}),
]

SHIP_ITEMS = [{"className": "QDRV_TEST_S01", "classification": "Ship.QuantumDrive"}]

SHIP_CASES = [
    ("spaceship", {
        "ClassName": "TEST_Arrow", "Name": "Test Arrow", "Career": "Combat",
        "Role": "Light Fighter", "Size": 1, "IsSpaceship": True,
        "Description": "Manufacturer: Test\nFocus: Combat",
        "Manufacturer": {"Code": "ANVL", "Name": "Anvil Aerospace"}},
     {"className": "TEST_Arrow", "isSpaceship": True, "isGroundVehicle": False,
      "isGravlevVehicle": False}, {
        "UI_Category": "Ship", "DisplayName": "Test Arrow", "Type": "Vehicle",
        "SubType": "Spaceship", "VehicleClass": "Light Fighter",
        "Tags": "[Role: Light Fighter],[Career: Combat]", "Size": 1,
        "Manufacturer": "Anvil Aerospace", "ManufacturerCode": "ANVL", "UUID": "",
        "Grade": "", "Class": "", "TagDatabase": ""}),
    ("ground vehicle, maker only in the flags", {
        "ClassName": "TEST_Rover", "Name": "Test Rover", "Career": "Ground",
        "Role": "Ground", "Size": 1, "IsVehicle": True, "Manufacturer": {}},
     {"className": "TEST_Rover", "isGroundVehicle": True, "manufacturerCode": "TMBL",
      "manufacturerName": "Tumbril Land Systems"}, {
        "SubType": "GroundVehicle", "Manufacturer": "Tumbril Land Systems",
        "ManufacturerCode": "TMBL"}),
    ("hover bike", {
        "ClassName": "TEST_Hover", "Name": "Test Hover", "Role": "Racing",
        "IsVehicle": True, "IsGravlev": True, "Manufacturer": {}},
     {"className": "TEST_Hover"}, {
        "SubType": "Gravlev", "Tags": "[Role: Racing]"}),
]


def one_item(record):
    rows = convert.build_master_items([record], SHIP_ITEMS, [], [], MANUFACTURERS)
    assert len(rows) == 1
    return rows[0]


class ItemRows(unittest.TestCase):
    def test_item_cases(self):
        for case, record, expected in ITEM_CASES:
            with self.subTest(case):
                row = one_item(record)
                for column, value in expected.items():
                    self.assertEqual(row[column], value, column)
                self.assertEqual(row["RawData"], "")
                self.assertEqual(row["GUID"], "")
                self.assertEqual(row["VehicleClass"], "")

    def test_ship_cases(self):
        for case, ship, flags, expected in SHIP_CASES:
            with self.subTest(case):
                rows = convert.build_master_items([], [], [ship], [flags], MANUFACTURERS)
                self.assertEqual(len(rows), 1)
                for column, value in expected.items():
                    self.assertEqual(rows[0][column], value, column)

    def test_ship_wins_over_an_item_of_the_same_class(self):
        item = {"ClassName": "TEST_Arrow", "Type": "Misc.UNDEFINED", "Name": "crate"}
        ship = {"ClassName": "TEST_Arrow", "Name": "Test Arrow", "Role": "Fighter"}
        rows = convert.build_master_items([item], [], [ship], [], MANUFACTURERS)
        self.assertEqual([(r["ClassName"], r["UI_Category"]) for r in rows],
                         [("TEST_Arrow", "Ship")])

    def test_one_row_per_class_sorted_without_regard_to_case(self):
        records = [{"ClassName": c, "Type": "Misc.UNDEFINED", "Name": c}
                   for c in ["beta", "Alpha", "alpha_2", "Gamma", "beta"]]
        rows = convert.build_master_items(records, [], [], [], MANUFACTURERS)
        self.assertEqual([r["ClassName"] for r in rows], ["Alpha", "alpha_2", "beta", "Gamma"])


COMMODITIES = [
    {"UUID": "c0000000-0000-0000-0000-00000000000a", "Key": "Ore_Borase", "CargoContainers": [
        {"UUID": "b0000000-0000-0000-0000-000000000001", "Name": "oneSCU", "Size": 1},
        {"UUID": "b0000000-0000-0000-0000-000000000002", "Name": "twoSCU", "Size": 2}]},
    {"UUID": "c0000000-0000-0000-0000-00000000000b", "Key": "Ore_Stileron", "CargoContainers": [
        {"UUID": "b0000000-0000-0000-0000-000000000001", "Name": "oneSCU", "Size": 1},
        {"UUID": "B0000000-0000-0000-0000-000000000002", "Name": "twoSCU", "Size": 2}]},
    {"UUID": "C0000000-0000-0000-0000-00000000000C", "Key": "Ore_Tin", "CargoContainers": [
        {"UUID": "b0000000-0000-0000-0000-000000000003", "Name": "oneSCU", "Size": 1}]},
    {"UUID": "c0000000-0000-0000-0000-00000000000d", "Key": "Gold", "CargoContainers": None},
]

GUID_CASES = [
    # (case, class name, UUID, category, expected GUID)
    ("a box of one commodity takes its UUID, lower-cased", "Carryable_TBO_FL_1SCU_Commodity_Metal_Ore_Tin",
     "B0000000-0000-0000-0000-000000000003", "Commodity", "c0000000-0000-0000-0000-00000000000c"),
    ("a shared box is decided by the commodity its class names",
     "Carryable_TBO_FL_1SCU_Commodity_Metal_Ore_Stileron", "b0000000-0000-0000-0000-000000000001",
     "Commodity", "c0000000-0000-0000-0000-00000000000b"),
    ("the other commodity of the same shared box",
     "Carryable_TBO_FL_2SCU_Commodity_Metal_Ore_Borase", "b0000000-0000-0000-0000-000000000002",
     "Commodity", "c0000000-0000-0000-0000-00000000000a"),
    ("a shared box whose class names neither is left empty",
     "Carryable_TBO_FL_1SCU_Commodity_Metal_Ore", "b0000000-0000-0000-0000-000000000001", "Commodity", ""),
    ("a key is matched whole, not inside a longer word",
     "Carryable_TBO_FL_1SCU_Commodity_Metal_Ore_Boraselike", "b0000000-0000-0000-0000-000000000001",
     "Commodity", ""),
    ("a box UUID no commodity uses stays empty", "Carryable_TBO_FL_1SCU_Commodity_Gold",
     "b0000000-0000-0000-0000-0000000000ff", "Commodity", ""),
    ("only commodity rows are filled", "Some_Item_Sharing_A_Box_UUID",
     "b0000000-0000-0000-0000-000000000003", "Misc", ""),
]


class CommodityGuids(unittest.TestCase):
    def test_guid_cases(self):
        rows = [{"ClassName": cls, "UUID": uuid, "UI_Category": cat, "GUID": ""}
                for _, cls, uuid, cat, _ in GUID_CASES]
        matched, decided, undecided = convert.fill_commodity_guids(rows, COMMODITIES)
        for (case, _, _, _, expected), row in zip(GUID_CASES, rows):
            with self.subTest(case):
                self.assertEqual(row["GUID"], expected)
        self.assertEqual((matched, decided, undecided), (3, 2, 2))


STARMAP = [
    {"name": "Daymar", "navIcon": "Moon", "parent": NULL, "jurisdiction": NULL,
     "reference": "ref-daymar", "path": "libs/foundry/records/starmap/pu/starmapobject.stanton2b.xml"},
    {"name": "@generic_locations_blank", "navIcon": "Default", "parent": "ref-daymar",
     "jurisdiction": "jur-1", "reference": "ref-field",
     "path": "libs/foundry/records/starmap/pu/asteroidcluster_daymar_55km.xml"},
    {"navIcon": "Outpost", "parent": "ref-daymar", "jurisdiction": NULL,
     "reference": "ref-ugf", "path": "libs/foundry/records/starmap/pu/ugf/stanton2b _ugf.xml"},
    {"navIcon": "Station", "parent": NULL, "jurisdiction": NULL, "reference": "ref-rr",
     "path": "libs/foundry/records/starmap/pu/station/rr_cru_leo.xml"},
    {"name": "Test Harbor", "navIcon": "Station", "parent": NULL, "jurisdiction": NULL,
     "reference": "ref-harbor", "path": "libs/foundry/records/starmap/pu/station/rr_hur_leo.xml"},
    {"name": "Rx Clinic", "navIcon": "Default", "parent": "ref-harbor", "jurisdiction": NULL,
     "reference": "ref-c1", "path": "libs/foundry/records/starmap/pu/station/rr_hur_leo_clinic.xml"},
    {"name": "Rx Clinic", "navIcon": "Default", "parent": "ref-rr", "jurisdiction": NULL,
     "reference": "ref-c2", "path": "libs/foundry/records/starmap/pu/station/rr_cru_leo_clinic.xml"},
    {"name": "Magda ", "navIcon": "Moon", "parent": "ref-unknown", "jurisdiction": NULL,
     "reference": "ref-magda", "path": "libs/foundry/records/starmap/pu/starmapobject.stanton1c.xml"},
]

LOCATION_CASES = [
    # (key, name, parent, type, jurisdiction)
    ("starmapobject.stanton2b", "Daymar", "", "Moon", ""),
    ("asteroidcluster_daymar_55km", "Asteroid Cluster Daymar 55km",
     "starmapobject.stanton2b", "Default", "jur-1"),
    ("stanton2b _ugf", "Daymar UGF", "starmapobject.stanton2b", "Outpost", ""),
    ("rr_cru_leo", "CRU-LEO Station", "", "Station", ""),
    ("rr_hur_leo", "Test Harbor", "", "Station", ""),
    ("rr_hur_leo_clinic", "Rx Clinic (Test Harbor)", "rr_hur_leo", "Default", ""),
    ("rr_cru_leo_clinic", "Rx Clinic (CRU-LEO Station)", "rr_cru_leo", "Default", ""),
    ("starmapobject.stanton1c", "Magda", "", "Moon", ""),
]


class LocationRows(unittest.TestCase):
    def test_location_cases(self):
        rows = {r["location_key"]: r for r in convert.build_locations(STARMAP)}
        self.assertEqual(len(rows), len(STARMAP))
        paths = {convert.location_key(r["path"]): r["path"] for r in STARMAP}
        for key, name, parent, kind, jurisdiction in LOCATION_CASES:
            with self.subTest(key):
                row = rows[key]
                self.assertEqual(row["location_name"], name)
                self.assertEqual(row["parent"], parent)
                self.assertEqual(row["type"], kind)
                self.assertEqual(row["jurisdiction"], jurisdiction)
                self.assertEqual(row["XmlSource"], paths[key])
                self.assertEqual(row["inventory_id"], "")

    def test_rows_sorted_by_key(self):
        keys = [r["location_key"] for r in convert.build_locations(STARMAP)]
        self.assertEqual(keys, sorted(keys))

    def test_key_is_the_file_name_as_given(self):
        for path, key in [
            ("libs/foundry/records/starmap/pu/stanton2_orison.xml", "stanton2_orison"),
            ("a/b/Stanton2_Orison.XML", "Stanton2_Orison"),
            ("a\\b\\stanton2c_connor's.xml", "stanton2c_connor's"),
        ]:
            with self.subTest(path):
                self.assertEqual(convert.location_key(path), key)


class CsvOutput(unittest.TestCase):
    def test_fields_quoted_only_when_needed(self):
        for value, text in [
            ("plain", "plain"),
            ("", ""),
            (None, ""),
            (12, "12"),
            ("a,b", '"a,b"'),
            ('say "hi"', '"say ""hi"""'),
            ("two\nlines", '"two\nlines"'),
            (" padded ", " padded "),
        ]:
            with self.subTest(value):
                self.assertEqual(convert.csv_field(value), text)

    def test_catalogue_file_reads_back(self):
        rows = convert.build_master_items([COOLER], [], [], [], MANUFACTURERS)
        text = convert.csv_text(convert.MASTER_ITEMS_COLUMNS, rows)
        self.assertTrue(text.startswith(",".join(convert.MASTER_ITEMS_COLUMNS) + "\n"))
        self.assertNotIn("\r", text)
        back = list(csv.DictReader(io.StringIO(text, newline="")))
        self.assertEqual(len(back), 1)
        self.assertEqual(back[0]["Description"], COOLER["Description"])
        self.assertEqual(back[0]["Size"], "1")
        self.assertEqual(list(back[0].keys()), convert.MASTER_ITEMS_COLUMNS)


if __name__ == "__main__":
    unittest.main()
