// The push stream's state, shown in the header so a stopped back end is visible.

import { open_push_stream, type WindowName } from './pushes';
import { create_store } from './store';

export type ConnectionState = 'connecting' | 'open' | 'lost';

export const connection = create_store<ConnectionState>('connecting');

/** Counts pushes taken; lets a load-time fetch tell whether a push overtook it. */
export const push_count = create_store(0);

export function connect(window_name: WindowName): EventSource {
  const source = open_push_stream(window_name, () => push_count.update((n) => n + 1));
  source.addEventListener('open', () => connection.set('open'));
  // EventSource retries by itself; CLOSED means it gave up (a refused stream).
  source.addEventListener('error', () => connection.set(source.readyState === EventSource.CLOSED ? 'lost' : 'connecting'));
  return source;
}
