// The header's one source of truth: get_session_status when the push stream
// opens, then the pushes. An answer is taken only when no push arrived while
// it was on its way (that push may be newer); otherwise the page asks again.

import { call } from './api';
import { push_count } from './connection';
import { listener_from, listener_status, session } from './state';

interface SessionStatus {
  name?: string | null;
  monitoring?: boolean;
  in_pu?: boolean;
  locationname?: string | null;
  listener?: unknown;
  instance?: string;
}

const MAX_ASKS = 5;
let instance: string | null = null;

/** What to do with the process that answered: keep going, or reload for a new one. */
export function on_instance(seen: string | undefined, reload: () => void): boolean {
  if (!seen) return true;
  if (instance === null) instance = seen;
  if (instance === seen) return true;
  // A new process (restarted, or started again): its data may differ from
  // everything this page holds, so the page loads afresh from it.
  reload();
  return false;
}

export async function sync_session(): Promise<void> {
  for (let ask = 0; ask < MAX_ASKS; ask++) {
    const pushes_before = push_count.get();
    let st: SessionStatus | null;
    try {
      st = await call<SessionStatus | null>('get_session_status');
    } catch {
      return; // the stream's own error handling shows a lost back end
    }
    if (!st) return;
    if (!on_instance(st.instance, () => window.location.reload())) return;
    if (push_count.get() !== pushes_before && ask + 1 < MAX_ASKS) continue;
    session.set({
      monitoring: st.in_pu === true,
      character: st.name || 'AWAITING SESSION...',
      location: st.locationname || 'OFFLINE',
    });
    if (st.listener !== undefined) listener_status.set(listener_from(st.listener));
    return;
  }
}
