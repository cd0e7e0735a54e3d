// The front-end functions the back end may call. Every one is installed on
// `window` (the push contract names them as page globals) and recorded here;
// the push dispatcher calls only recorded functions.

export type FrontendFunction = (...args: unknown[]) => void;

const functions = new Map<string, FrontendFunction>();

/** Registers (or replaces) a front-end function under its push name. */
export function define_frontend_function(name: string, fn: FrontendFunction): void {
  functions.set(name, fn);
  (window as unknown as Record<string, unknown>)[name] = fn;
}

export function frontend_function(name: string): FrontendFunction | undefined {
  return functions.get(name);
}

export function frontend_function_names(): string[] {
  return [...functions.keys()];
}
