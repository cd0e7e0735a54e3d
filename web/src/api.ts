// Calls into the back end: POST /api/{operation} with the positional arguments
// as a JSON array. The token comes from the page address the host opened.

export class ApiError extends Error {
  constructor(
    readonly operation: string,
    readonly status: number,
    message: string,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

export function page_token(): string {
  return new URLSearchParams(window.location.search).get('token') ?? '';
}

/**
 * Runs one back-end operation and resolves with its result.
 * Rejects with ApiError on a failed operation (500, with the back end's
 * error text), an unknown operation (404), too few arguments (400) or a
 * refused request (403); a network failure rejects with status 0.
 */
export async function call<T = unknown>(operation: string, ...args: unknown[]): Promise<T> {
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
  const record = (body ?? {}) as { result?: unknown; error?: unknown };
  if (!response.ok) {
    const text = typeof record.error === 'string' ? record.error : 'HTTP ' + response.status;
    throw new ApiError(operation, response.status, text);
  }
  return (record.result ?? null) as T;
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
