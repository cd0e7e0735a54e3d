// The rows of every view's answer and push, as the back end sends them: one
// section per view, in navigation order. A view cleans what arrives (the
// back end is another program) and works on these types from then on.

// ---- Items: get_merged_inventory, "receiveInventoryData" ----------------

/** One place-and-character line of an item stack (the item view's breakdown). */
export interface ItemBreakdown {
  location: string;
  /** What the edit operations take back: the row's place name, "Equipped" or "Unknown". */
  raw_location: string;
  citizen: string;
  qty: number;
  is_storage: boolean;
  storage_id: string | null;
  geid: string;
}

/** One row of "receiveInventoryData" / get_merged_inventory. */
export interface ItemStack {
  name: string;
  class_name: string;
  qty: number;
  location: string;
  citizens: string;
  is_worn: boolean;
  hangar: boolean;
  tags: string[];
  breakdown: ItemBreakdown[];
}

// ---- Components: get_merged_component, "receiveComponentData" -----------

/** One place-and-character line of a component stack. */
export interface ComponentBreakdown {
  /** The place, the container's label, or the ship's name when mounted. */
  location: string;
  /** What the edits take back: the row's place as stored, the mount prefix included. */
  raw_location: string;
  citizen: string;
  qty: number;
  is_mounted: boolean;
  is_storage: boolean;
  storage_id: string | null;
  geid: string | null;
}

/** One row of "receiveComponentData" / get_merged_component. */
export interface ComponentStack {
  name: string;
  qty: number;
  locations: string;
  citizens: string;
  size: number;
  grade: string;
  comp_class: string;
  type: string;
  is_mounted: boolean;
  hangar: boolean;
  tags: string[];
  breakdown: ComponentBreakdown[];
}

// ---- Commodities: get_merged_commodity, "receiveCommodityData" ----------

/** One class-place-and-character line of a commodity stack. */
export interface CommodityBreakdown {
  class_name: string;
  /** SCU of one box; 0 for loose units. */
  size: number;
  qty: number;
  total_scu: number;
  location: string;
  raw_location: string;
  citizen: string;
  geid: string | null;
}

/** One row of "receiveCommodityData" / get_merged_commodity. */
export interface CommodityStack {
  name: string;
  qty: number;
  total_scu: number;
  tags: string[];
  icon: string | null;
  icon_red: boolean;
  breakdown: CommodityBreakdown[];
}

// ---- Storage containers: "receiveStorageData" ----------------------------

// ---- Item database: get_itemdb_data --------------------------------------

/** One catalogue entry; the names are the catalogue's columns. */
export interface ItemDbRow {
  ClassName: string;
  UUID: string | null;
  DisplayName: string;
  Type: string | null;
  SubType: string | null;
  UI_Category: string | null;
  Description: string | null;
}

// ---- Character loadout: "receiveCitizenList", "receiveLoadoutData" -------

// ---- Collection contracts ------------------------------------------------
