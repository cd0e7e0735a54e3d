// The main page's views, in navigation order. A new view is one file in this
// folder and one line here; the first entry is the view shown at start.

import type { ComponentType } from 'preact';
import { BlueprintsView } from './blueprints';
import { CraftView } from './craft';
import { InventoryView } from './inventory';
import { ItemDbView } from './itemdb';
import { CommoditiesView, ComponentsView } from './cargo';
import { OptionsView } from './options';
import { StorageView } from './storage';
import { LoadoutView } from './loadout';
import { CollectionView } from './collection';
import { ShipsView } from './ships';

export interface ViewEntry {
  /** The address fragment (#options) and the view's element id (view-options). */
  id: string;
  label: string;
  component: ComponentType;
}

export const VIEWS: ViewEntry[] = [
  { id: 'inventory', label: 'Items', component: InventoryView },
  { id: 'components', label: 'Components', component: ComponentsView },
  { id: 'commodities', label: 'Commodities', component: CommoditiesView },
  { id: 'ships', label: 'Ships', component: ShipsView },
  { id: 'storage', label: 'Storage', component: StorageView },
  { id: 'loadout', label: 'Loadout', component: LoadoutView },
  { id: 'collection', label: 'Collection', component: CollectionView },
  { id: 'crafting', label: 'Crafting', component: CraftView },
  { id: 'blueprints', label: 'Blueprints', component: BlueprintsView },
  { id: 'itemdb', label: 'Item database', component: ItemDbView },
  { id: 'options', label: 'Options', component: OptionsView },
];
