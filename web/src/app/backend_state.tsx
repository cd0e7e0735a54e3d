// Shown over the whole page while the back end cannot be reached: nothing
// under it can work, so nothing under it can be used (the app is inert).

import { useEffect, useState } from 'preact/hooks';
import { connection, next_attempt, reconnect_now } from '../connection';
import { use_store } from '../store';

export function BackendState() {
  const link = use_store(connection);
  const due = use_store(next_attempt);
  const [now, set_now] = useState(Date.now());
  const down = link === 'lost' || link === 'restarting';
  useEffect(() => {
    if (!down) return;
    const t = window.setInterval(() => set_now(Date.now()), 500);
    return () => window.clearInterval(t);
  }, [down]);
  if (!down) return null;
  const seconds = due === null ? null : Math.max(0, Math.ceil((due - now) / 1000));
  const restarting = link === 'restarting';
  return (
    <div id="backend-state" class="backend-state" data-state={link} role="alert">
      <div class="backend-box">
        <h2>{restarting ? 'Restarting…' : 'Hoardex is not running'}</h2>
        <p>
          {restarting
            ? 'Hoardex is starting again. This page reconnects by itself as soon as it answers.'
            : 'This page cannot reach the Hoardex program: it was closed or has stopped. Start Hoardex again; this page reconnects by itself.'}
        </p>
        {!restarting && (
          <p class="backend-retry">
            <span id="backend-next">{seconds === null || seconds === 0 ? 'Trying now…' : 'Next try in ' + seconds + ' s'}</span>
            <button id="backend-retry" type="button" class="btn" onClick={() => reconnect_now()}>
              Retry now
            </button>
          </p>
        )}
      </div>
    </div>
  );
}
