// Calls into the back end: POST /api/{operation} with the positional arguments
// as a JSON array. The token comes from the page address the host opened.

export class ApiError extends Error {
  constructor(
    readonly operation: string,
    readonly status: number,
    message: string,
    /** The back end's error code ("bad_argument", "not_found", "conflict", "busy", "internal"), or '' */
    readonly code: string = '',
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

/** A simple edit's answer: `ok`, or the back end's reason for changing nothing. */
export interface EditAnswer {
  ok: boolean;
  reason: string;
  code: string;
}

export function page_token(): string {
  return new URLSearchParams(window.location.search).get('token') ?? '';
}

async function request(operation: string, args: unknown[]): Promise<{ response: Response; result: unknown }> {
  let response: Response;
  try {
    response = await fetch('/api/' + encodeURIComponent(operation), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Hoardex-Token': page_token() },
      body: JSON.stringify(args),
      credentials: 'omit',
      cache: 'no-store',
    });
  } catch (e) {
    throw new ApiError(operation, 0, e instanceof Error ? e.message : String(e));
  }
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    // An answer without a JSON body (a refusal) is reported by its status.
  }
  const record = (body ?? {}) as { result?: unknown; error?: unknown; code?: unknown };
  if (!response.ok) {
    const text = typeof record.error === 'string' ? record.error : 'HTTP ' + response.status;
    throw new ApiError(operation, response.status, text, typeof record.code === 'string' ? record.code : '');
  }
  return { response, result: record.result ?? null };
}

/**
 * Runs one back-end operation and resolves with its result.
 * Rejects with ApiError on a failed operation (its status and the back end's
 * error text and code: 400 bad argument, 404 not found or unknown operation,
 * 409 conflict, 503 busy, 500 internal), a refused request (403); a network
 * failure rejects with status 0.
 */
export async function call<T = unknown>(operation: string, ...args: unknown[]): Promise<T> {
  return (await request(operation, args)).result as T;
}

/** The reason header's text: percent-encoded UTF-8, as the host writes it. */
export function decode_reason(header: string | null): string {
  if (!header) return '';
  try {
    return decodeURIComponent(header);
  } catch {
    return header;
  }
}

/**
 * Runs a simple edit, whose answer is true or false. A false carries the back
 * end's reason in the headers X-Hoardex-Error (the message) and
 * X-Hoardex-Error-Code; a refused call rejects as with `call`.
 */
export async function call_edit(operation: string, ...args: unknown[]): Promise<EditAnswer> {
  const { response, result } = await request(operation, args);
  if (result === true) return { ok: true, reason: '', code: '' };
  return {
    ok: false,
    reason: decode_reason(response.headers.get('X-Hoardex-Error')),
    code: response.headers.get('X-Hoardex-Error-Code') ?? '',
  };
}

/** Like call, but resolves with the fallback instead of rejecting; logs the failure. */
export async function call_or<T>(fallback: T, operation: string, ...args: unknown[]): Promise<T> {
  try {
    return await call<T>(operation, ...args);
  } catch (e) {
    console.warn('[UI] ' + operation + ' failed: ' + (e instanceof Error ? e.message : String(e)));
    return fallback;
  }
}
