// The header: monitoring mode, character and location, all driven by pushes.

import { connection } from '../connection';
import { toggle_fullscreen } from './fullscreen';
import { session } from '../state';
import { use_store } from '../store';

export function Header() {
  const s = use_store(session);
  const link = use_store(connection);
  const active = s.monitoring === true;
  return (
    <header class="app-header">
      <div class="brand">
        <img class="brand-mark" src="graphic/hoardex.svg" alt="" width={40} height={40} />
        <div class="brand-text">
          <span class="brand-name">HOARDEX</span>
          <span class="brand-sub">Star Citizen inventory ledger</span>
        </div>
      </div>
      <div class="session">
        <div
          id="monitoring-state"
          class={'monitor ' + (active ? 'monitor-active' : 'monitor-passive')}
          data-state={active ? 'active' : 'passive'}
          title={active ? 'In a PU session: every event is recorded' : 'Waiting for a PU session'}
        >
          <span class="monitor-dot" />
          {active ? 'ACTIVE MONITORING' : 'PASSIVE'}
        </div>
        <div class="session-field">
          <span class="session-label">Character</span>
          <span id="character-name" class="session-value" title={s.character}>
            {s.character}
          </span>
        </div>
        <div class="session-field">
          <span class="session-label">Location</span>
          <span id="location-name" class="session-value" title={s.location}>
            {s.location}
          </span>
        </div>
        {link !== 'open' && (
          <div id="link-state" class="link-state" data-state={link}>
            {link === 'lost' ? 'DISCONNECTED' : 'CONNECTING…'}
          </div>
        )}
        <button
          id="fullscreen-toggle"
          class="btn fullscreen-toggle"
          type="button"
          title="Full screen (F11)"
          aria-label="Full screen"
          onClick={() => void toggle_fullscreen()}
        >
          <svg class="fullscreen-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
            <path d="M1 5V1h4M11 1h4v4M15 11v4h-4M5 15H1v-4" fill="none" stroke="currentColor" stroke-width="1.6" />
          </svg>
        </button>
      </div>
    </header>
  );
}
