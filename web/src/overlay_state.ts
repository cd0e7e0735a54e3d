// What the back end has pushed into the overlay page.

import { create_store } from './store';

export interface Appearance {
  opacity: number;
  colors: { main: string; border: string; font: string };
}

export interface MiningRow {
  mineral: string;
  sigs: unknown[];
}

export interface Mining {
  rows: MiningRow[];
  columns: number;
  enabled: boolean;
  locked: boolean;
}

export const appearance = create_store<Appearance>({
  opacity: 0.9,
  colors: { main: '#292929', border: '#B08512', font: '#B08512' },
});
export const home_alerts = create_store<string[]>([]);
export const mining = create_store<Mining>({ rows: [], columns: 5, enabled: false, locked: true });
