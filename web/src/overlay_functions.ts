// The front-end functions the back end calls in the overlay window.

import { appearance, home_alerts, mining, type Appearance, type MiningRow } from './overlay_state';
import { define_frontend_function } from './registry';

const texts = (list: unknown): string[] => (Array.isArray(list) ? list.map((x) => String(x ?? '')) : []);
const colour = (value: unknown, fallback: string) => (typeof value === 'string' && value ? value : fallback);

function read_appearance(record: unknown): Appearance {
  const r = (record ?? {}) as { opacity?: unknown; colors?: Record<string, unknown> };
  const base = appearance.get();
  const c = r.colors ?? {};
  const opacity = Number(r.opacity);
  return {
    opacity: Number.isFinite(opacity) ? Math.max(0, Math.min(1, opacity)) : base.opacity,
    colors: {
      main: colour(c.main, base.colors.main),
      border: colour(c.border, base.colors.border),
      font: colour(c.font, base.colors.font),
    },
  };
}

function read_rows(rows: unknown): MiningRow[] {
  if (!Array.isArray(rows)) return [];
  return rows.map((row) => {
    const r = (row ?? {}) as { mineral?: unknown; sigs?: unknown };
    return { mineral: String(r.mineral ?? ''), sigs: Array.isArray(r.sigs) ? r.sigs : [] };
  });
}

export function install_overlay_functions(): void {
  define_frontend_function('applyState', (record: unknown, alerts: unknown) => {
    appearance.set(read_appearance(record));
    home_alerts.set(texts(alerts));
  });
  define_frontend_function('showHomeAlerts', (alerts: unknown) => home_alerts.set(texts(alerts)));
  // The main window has closed: the overlay goes with it.
  define_frontend_function('closeWindow', () => window.close());
  define_frontend_function('updateMiningOverlay', (rows: unknown, columns: unknown, enabled: unknown, locked: unknown) => {
    const n = Math.trunc(Number(columns));
    mining.set({
      rows: read_rows(rows),
      columns: Number.isFinite(n) ? Math.max(1, Math.min(20, n)) : 5,
      enabled: enabled === true,
      locked: locked !== false,
    });
  });
}
