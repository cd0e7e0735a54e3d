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

// ---- Components: get_component_inventory, "receiveComponentData" --------

// ---- Commodities: "receiveCommodityData" ---------------------------------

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
