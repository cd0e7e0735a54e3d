// Options: "Check for updates". The answer arrives as a push: up to date,
// not applicable to this build, failed, or the update banner itself.

import { useState } from 'preact/hooks';
import { call } from '../api';
import { update_state } from '../state';
import { use_store } from '../store';

export const CHECK_TEXT: Record<'ok' | 'skip' | 'error', string> = {
  ok: 'Hoardex is up to date.',
  skip: 'This build does not check for updates (run from source, or updated by the Store).',
  error: 'The update check failed. Try again later.',
};

export function UpdateSection() {
  const u = use_store(update_state);
  // The offer count when the check was asked; null before any check.
  const [asked, set_asked] = useState<number | null>(null);

  const check = async () => {
    update_state.update((s) => ({ ...s, check_result: null }));
    set_asked(u.offers);
    try {
      await call('check_for_updates_manual');
    } catch {
      update_state.update((s) => ({ ...s, check_result: 'error' }));
    }
  };

  const offered = asked !== null && u.offers > asked && u.info !== null;
  const waiting = asked !== null && u.check_result === null && !offered;
  const text =
    asked === null
      ? ''
      : u.check_result
        ? CHECK_TEXT[u.check_result]
        : offered
          ? `Hoardex ${u.info?.version} is available: see the notice at the top.`
          : 'Checking…';
  const kind = u.check_result === 'error' ? 'error' : u.check_result === 'ok' ? 'saved' : 'note';

  return (
    <section class="panel" id="options-updates">
      <h2>Updates</h2>
      <div class="kv">
        <button id="options-check-updates" type="button" class="btn" disabled={waiting} onClick={() => void check()}>
          Check for updates
        </button>
        <span id="options-check-updates-status" class={'status status-' + kind} role="status">
          {text}
        </span>
      </div>
    </section>
  );
}
