// The header: the listener's mode, character, location and the time of the
// last log line read, from get_session_status when the stream opens and the
// pushes after it.

import { connection } from '../connection';
import { toggle_fullscreen } from './fullscreen';
import { listener_status, session } from '../state';
import type { ListenerStatus, Session } from '../state';
import { use_store } from '../store';

export type MonitorState = 'stopped' | 'no_folder' | 'missing' | 'active' | 'passive';

interface MonitorView {
  state: MonitorState;
  label: string;
  tip: string;
}

/** What the mode badge says: a listener that cannot read the log outranks the session. */
export function monitor_view(s: Session, l: ListenerStatus): MonitorView {
  if (l.monitoring === false && l.log === 'not_set')
    return { state: 'no_folder', label: 'NO GAME FOLDER', tip: 'No game folder is set: choose it in Options to start monitoring' };
  if (l.monitoring === false)
    return { state: 'stopped', label: 'NOT MONITORING', tip: 'The log listener is stopped: save the game folder in Options to start it' };
  if (l.log === 'missing')
    return {
      state: 'missing',
      label: 'NO GAME.LOG',
      tip: 'Game.log was not found' + (l.log_path ? ' at ' + l.log_path : '') + '; it is read as soon as the game creates it',
    };
  if (s.monitoring === true) return { state: 'active', label: 'ACTIVE MONITORING', tip: 'In a PU session: every event is recorded' };
  return { state: 'passive', label: 'PASSIVE', tip: 'Waiting for a PU session' };
}

const two = (n: number) => String(n).padStart(2, '0');
export function clock_text(ms: number): string {
  const d = new Date(ms);
  return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
}

export function Header() {
  const s = use_store(session);
  const l = use_store(listener_status);
  const link = use_store(connection);
  const m = monitor_view(s, l);
  const last = l.last_line === null ? 'none yet' : clock_text(l.last_line);
  const last_tip =
    l.last_line === null
      ? 'No log line has been read since the listener started'
      : 'The listener last read a line of Game.log at ' + new Date(l.last_line).toLocaleString();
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
        <div id="monitoring-state" class={'monitor monitor-' + m.state} data-state={m.state} title={m.tip}>
          <span class="monitor-dot" />
          {m.label}
        </div>
        <div class="session-field session-character">
          <span class="session-label">Character</span>
          <span id="character-name" class="session-value" title={s.character}>
            {s.character}
          </span>
        </div>
        <div class="session-field session-location">
          <span class="session-label">Location</span>
          <span id="location-name" class="session-value" title={s.location}>
            {s.location}
          </span>
        </div>
        <div class="session-field session-last">
          <span class="session-label">Last log line</span>
          <span id="last-line" class="session-value session-time" title={last_tip} data-time={l.last_line ?? ''}>
            {last}
          </span>
        </div>
        {link !== 'open' && (
          <div id="link-state" class="link-state" data-state={link}>
            {link === 'lost' ? 'DISCONNECTED' : link === 'restarting' ? 'RESTARTING…' : 'CONNECTING…'}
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
