// The push stream and what the page knows of the back end through it.
//
// EventSource retries by itself as often as the server's `retry:` says, and
// forever; the page takes that over: on an error it closes the stream, shows
// that the back end is gone, and opens a new one after a growing pause. A
// restart asked for from this page waits for the new process more eagerly.

import { open_push_stream, type WindowName } from './pushes';
import { create_store } from './store';

/**
 * connecting: the first stream is being opened; open: pushes arrive;
 * lost: the back end does not answer (stopped or unreachable);
 * restarting: a restart was asked for and the new process is awaited.
 */
export type ConnectionState = 'connecting' | 'open' | 'lost' | 'restarting';

export const connection = create_store<ConnectionState>('connecting');

/** When the next attempt to reach the back end is due (Date.now() ms), while not open. */
export const next_attempt = create_store<number | null>(null);

/** Counts pushes taken; lets a load-time fetch tell whether a push overtook it. */
export const push_count = create_store(0);

/** Pauses after the n-th failure in a row: 1 s, 1 s, 2 s, 4 s … at most 15 s. */
export function retry_delay(failures: number): number {
  return Math.min(15_000, 1_000 * 2 ** Math.max(0, failures - 2));
}
/** While restarting: one attempt a second, for this long; then it counts as gone. */
export const RESTART_PATIENCE_MS = 30_000;
const RESTART_RETRY_MS = 1_000;

let source: EventSource | null = null;
let timer: number | undefined;
let failures = 0;
let restart_until = 0;
let stream_name: WindowName = 'main';
let on_open: (() => void) | undefined;

function schedule(delay: number): void {
  window.clearTimeout(timer);
  next_attempt.set(Date.now() + delay);
  timer = window.setTimeout(open_stream, delay);
}

function on_error(this: EventSource): void {
  if (this !== source) return;
  this.close();
  source = null;
  failures++;
  if (Date.now() < restart_until) {
    connection.set('restarting');
    schedule(RESTART_RETRY_MS);
  } else {
    restart_until = 0;
    // One failed stream may be a blip (the server ended it): the next try,
    // a second later, decides.
    connection.set(failures === 1 ? 'connecting' : 'lost');
    schedule(retry_delay(failures));
  }
}

function open_stream(): void {
  window.clearTimeout(timer);
  source?.close();
  const s = open_push_stream(stream_name, () => push_count.update((n) => n + 1));
  source = s;
  s.addEventListener('open', () => {
    if (s !== source) return;
    failures = 0;
    restart_until = 0;
    next_attempt.set(null);
    connection.set('open');
    on_open?.();
  });
  s.addEventListener('error', on_error);
}

/**
 * Opens the window's push stream and keeps it open. `opened` runs each time a
 * stream opens (the first and every reconnection): pushes made while none was
 * open were lost, so that is when the page asks for what it shows.
 */
export function connect(window_name: WindowName, opened?: () => void): void {
  stream_name = window_name;
  on_open = opened;
  open_stream();
}

/** The Retry button: try now instead of at the next due time. */
export function reconnect_now(): void {
  if (connection.get() === 'open') return;
  open_stream();
}

/**
 * A restart was asked for: the back end goes away and a new one takes its
 * place on the same address. Until it answers (or for RESTART_PATIENCE_MS)
 * the page says so instead of "not running".
 */
export function expect_restart(): void {
  restart_until = Date.now() + RESTART_PATIENCE_MS;
  connection.set('restarting');
  window.setTimeout(() => {
    // No restart came (the old process still answers) or none answered in time.
    if (Date.now() >= restart_until) cancel_restart();
  }, RESTART_PATIENCE_MS);
}

/** The restart was refused or never came: the page shows the link as it is. */
export function cancel_restart(): void {
  restart_until = 0;
  if (connection.get() !== 'restarting') return;
  connection.set(source?.readyState === EventSource.OPEN ? 'open' : 'lost');
  if (!source) schedule(retry_delay(failures));
}
