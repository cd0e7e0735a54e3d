// The main page's views, in navigation order. A new view is one file in this
// folder and one line here; the first entry is the view shown at start.

import type { ComponentType } from 'preact';
import { InventoryView } from './inventory';
import { ItemDbView } from './itemdb';
import { OptionsView } from './options';
import { ShipsView } from './ships';

export interface ViewEntry {
  /** The address fragment (#options) and the view's element id (view-options). */
  id: string;
  label: string;
  component: ComponentType;
}

export const VIEWS: ViewEntry[] = [
  { id: 'inventory', label: 'Items', component: InventoryView },
  { id: 'itemdb', label: 'Item database', component: ItemDbView },
  { id: 'ships', label: 'Ships', component: ShipsView },
  { id: 'options', label: 'Options', component: OptionsView },
];
