// Overlay page entry: set-home alerts and the mining-assist grid.

import '@fontsource/orbitron/400.css';
import '@fontsource/orbitron/700.css';
import './styles/base.css';
import './styles/overlay.css';

import { render } from 'preact';
import { useEffect, useMemo } from 'preact/hooks';
import { call } from './api';
import { connect } from './connection';
import { create_drag } from './overlay_drag';
import { appearance, home_alerts, mining } from './overlay_state';
import { install_overlay_functions } from './overlay_functions';
import { use_store } from './store';

function Overlay() {
  const look = use_store(appearance);
  const alerts = use_store(home_alerts);
  const grid = use_store(mining);

  // The appearance record is data, so it reaches CSS as custom properties.
  useEffect(() => {
    const root = document.documentElement.style;
    root.setProperty('--overlay-main', look.colors.main);
    root.setProperty('--overlay-border', look.colors.border);
    root.setProperty('--overlay-font', look.colors.font);
    root.setProperty('--overlay-opacity', String(look.opacity));
  }, [look]);

  // Draggable only while the table shows unlocked: otherwise clicks pass
  // through to the game.
  const draggable = grid.enabled && !grid.locked;
  const drag = useMemo(() => create_drag((dx, dy) => call('move_window_by', dx, dy)), []);

  const counts = Array.from({ length: grid.columns }, (_, i) => i + 1);
  return (
    <div
      class="overlay"
      data-locked={draggable ? 'false' : 'true'}
      onPointerDown={(e) => {
        if (!draggable || e.button !== 0) return;
        (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
        drag.start(e.screenX, e.screenY);
      }}
      onPointerMove={(e) => drag.move(e.screenX, e.screenY)}
      onPointerUp={() => drag.end()}
      onPointerCancel={() => drag.end()}
    >
      {alerts.length > 0 && (
        <ul id="home-alerts" class="home-alerts">
          {alerts.map((name, i) => (
            <li key={i + ':' + name} class="home-alert">
              <span class="home-alert-tag">SET HOME</span>{' '}
              <span class="home-alert-name">{name}</span>
            </li>
          ))}
        </ul>
      )}
      {grid.enabled && (
        <table id="mining-table" class="mining-table">
          <thead>
            <tr>
              <th class="mineral">{grid.locked ? 'Mineral' : 'Mineral ✥'}</th>
              {counts.map((c) => (
                <th key={c}>×{c}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {grid.rows.map((row, r) => (
              <tr key={r}>
                <td class="mineral">{row.mineral}</td>
                {counts.map((c) => (
                  <td key={c}>{String(row.sigs[c - 1] ?? 0)}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

install_overlay_functions();
render(<Overlay />, document.getElementById('overlay')!);
connect('overlay');
