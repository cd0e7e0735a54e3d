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

// ---- Storage containers: get_storage_data, "receiveStorageData" ---------

/** One stack inside a container. */
export interface StorageItem {
  display_name: string;
  class_name: string;
  count: number;
  citizen: string;
  source: 'inventory' | 'component';
}

/** One registered container that holds something. */
export interface StorageContainer {
  geid: string;
  storage_id: string;
  class_name: string;
  display_name: string;
  /** "UNKNOWN" when the box was never seen at a place. */
  location_name: string;
  /** The user's own label, or empty text. */
  box_name: string;
  citizen: string;
  items: StorageItem[];
}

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

export type SlotState = 'active' | 'empty' | 'locked';

/** One slot of the figure; main slots without an item are absent. */
export interface LoadoutSlot {
  state: SlotState;
  name: string;
  description?: string;
  icon: string;
  /** Main slots only: the port path the item was found at. */
  db_path?: string;
}

/** get_loadout_data / "receiveLoadoutData". */
export interface LoadoutRecord {
  type: 'armor' | 'clothing';
  slots: Record<string, LoadoutSlot>;
  /** "light", "medium", "heavy", "superheavy", "fatsuit", "flightsuit", "undersuit", "clothing", or null. */
  model: string | null;
  gender: string;
}

// ---- Collection contracts ------------------------------------------------

export interface CollectionItem {
  item_type: 'reward' | 'requirement' | 'reputation';
  class_name: string | null;
  display_name: string;
  amount: number;
  /** Held quantity, for a requirement; 0 for rewards. */
  qty: number;
}

/** get_collection_data. */
export interface CollectionContract {
  contract_key: string;
  display_name: string;
  category: string;
  complete: boolean;
  /** Rewards (the reputation last among them), then requirements. */
  items: CollectionItem[];
}

/** get_characters_collection. */
export interface CollectionCharacter {
  geid: string;
  nickname: string | null;
}

// ---- Blueprint library: get_blueprints, "receiveBlueprintData" ----------

/** One owner of a blueprint: the character's geid (text) and label. */
export interface BlueprintOwner {
  geid: string;
  name: string;
}

/** One owned blueprint class, with every character that owns it. */
export interface BlueprintRow {
  name: string;
  class_name: string;
  type: string;
  tags: string;
  description: string;
  /** The library's category label ("Vehicle Weapons Laser"), empty when the class is not catalogued. */
  category: string;
  citizens: string[];
  citizen_geids: BlueprintOwner[];
}

/** get_blueprint_filter_options: groups of options, each naming a category label as its tag. */
export interface BlueprintFilterGroup {
  id: string;
  label: string;
  options: { id: string; label: string; tag: string }[];
}

/** get_characters_blueprint. */
export interface BlueprintCharacter {
  geid: string;
  nickname: string;
}

// ---- Crafting: get_merged_crafting, "receiveCraftingData"; the craft window; the queue ----

/** One stock of a resource: per character, quality and place. */
export interface CraftBreakdown {
  scu: number;
  qty: number;
  quality: number;
  location: string;
  citizen: string;
  geid: string;
}

/** One resource name with every stock of it. Mined ones count SCU, harvested ones units. */
export interface CraftResource {
  name: string;
  category: 'mining' | 'harvest';
  total_scu: number;
  total_qty: number;
  breakdown: CraftBreakdown[];
}

/** get_blueprint_resources. */
export interface CraftRecipe {
  time_seconds: number;
  resources: { name: string; qty: number; is_harvest: boolean; slot_name: string }[];
}

/** get_crafting_stock_for_citizen: one entry of a resource's list. */
export interface CraftStock {
  scu: number;
  qty: number;
  quality: number;
  location: string;
}

/** get_crafting_stat_preview: one row; the keys a kind lacks are null. */
export interface CraftStat {
  gpp_key: string;
  mode_name: string;
  is_additive: boolean;
  has_absolute: boolean;
  additive_delta: number | null;
  base_value: number | null;
  result_value: number | null;
  pct_change: number | null;
  unit: string;
  favor_high: boolean;
}
export interface CraftPreview {
  item_type: string;
  stats: CraftStat[];
}

/** get_craft_queue / "receiveCraftQueueData". */
export interface CraftQueueEntry {
  id: number;
  geid: string;
  class_name: string;
  display_name: string;
  amount: number;
  output_type: string;
  output_location: string;
  start_time: string;
  duration_seconds: number;
  completed: boolean;
}
