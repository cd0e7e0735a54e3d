// The back end's pushes arrive over Server-Sent Events, one push text per
// message: `name(arg1, arg2);` with JSON arguments. The page's
// Content-Security-Policy forbids eval, and a push must never run arbitrary
// script anyway: the text is parsed and only a registered front-end function
// is called.

import { page_token } from './api';
import { frontend_function } from './registry';

export interface PushCall {
  name: string;
  args: unknown[];
}

const NAME = /^\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*\(/;
// The updater's fixed texts quote a plain word with single quotes:
// receiveUpdateCheckResult('ok')
const SINGLE_QUOTED = /^'([^'\\"]*)'$/;

/** Parses one push text; null when it is not a single call with JSON arguments. */
export function parse_push(text: string): PushCall | null {
  const head = NAME.exec(text);
  if (!head) return null;
  let rest = text.trimEnd();
  if (rest.endsWith(';')) rest = rest.slice(0, -1).trimEnd();
  if (!rest.endsWith(')')) return null;
  const inner = rest.slice(head[0].length, -1).trim();
  if (inner === '') return { name: head[1], args: [] };
  try {
    const args: unknown = JSON.parse('[' + inner + ']');
    return Array.isArray(args) ? { name: head[1], args } : null;
  } catch {
    const word = SINGLE_QUOTED.exec(inner);
    return word ? { name: head[1], args: [word[1]] } : null;
  }
}

/** Runs one push text; returns whether a registered function took it. */
export function dispatch_push(text: string): boolean {
  const call = parse_push(text);
  if (!call) {
    console.warn('[UI] Unreadable push ignored: ' + text.slice(0, 120));
    return false;
  }
  const fn = frontend_function(call.name);
  if (!fn) {
    console.warn('[UI] Push for unknown function ignored: ' + call.name);
    return false;
  }
  try {
    fn(...call.args);
  } catch (e) {
    console.error('[UI] ' + call.name + ' failed:', e);
  }
  return true;
}

export type WindowName = 'main' | 'overlay';

/**
 * Opens the push stream. Opening it is what tells the back end the page has
 * loaded, so call this after every front-end function is registered.
 * EventSource reconnects by itself after an error.
 */
export function open_push_stream(window_name: WindowName, on_push?: () => void): EventSource {
  const url = '/events?window=' + window_name + '&token=' + encodeURIComponent(page_token());
  const source = new EventSource(url);
  source.onmessage = (event: MessageEvent<string>) => {
    if (dispatch_push(event.data)) on_push?.();
  };
  return source;
}
