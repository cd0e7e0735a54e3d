// What a key pressed on a table line does. The table is one tab stop (the
// focused line); these keys move that line or open, close and activate it.

/** What the table knows of the focused line. */
export type FocusedLine = { kind: 'row'; open: boolean; expandable: boolean } | { kind: 'sub'; parent: number };

export type KeyAction =
  | { move: number } // focus line `move`
  | { toggle: true } // open or close the focused row
  | { activate: true } // the focused row's own action
  | null; // not the table's key

/**
 * The action for `key` on line `current` of `count`, where a page is
 * `page` lines. Moves are clamped to the table.
 */
export function key_action(key: string, line: FocusedLine | undefined, current: number, count: number, page: number): KeyAction {
  if (count <= 0) return null;
  const to = (i: number): KeyAction => ({ move: Math.max(0, Math.min(count - 1, i)) });
  const step = Math.max(1, page);
  switch (key) {
    case 'ArrowDown':
      return to(current + 1);
    case 'ArrowUp':
      return to(current - 1);
    case 'PageDown':
      return to(current + step);
    case 'PageUp':
      return to(current - step);
    case 'Home':
      return to(0);
    case 'End':
      return to(count - 1);
  }
  if (!line) return null;
  if (line.kind === 'sub') return key === 'ArrowLeft' ? to(line.parent) : null;
  if (key === 'Enter' || key === ' ') return line.expandable ? { toggle: true } : { activate: true };
  if (key === 'ArrowRight' && line.expandable && !line.open) return { toggle: true };
  if (key === 'ArrowLeft' && line.open) return { toggle: true };
  return null;
}

/** Whole lines in a viewport, less one so a page keeps one line of context. */
export const page_lines = (viewport: number, height: number): number =>
  height > 0 ? Math.max(1, Math.floor(viewport / height) - 1) : 1;
