// Dragging the overlay: the page cannot move its own window, so it sends the
// pointer's screen movement to the back end (move_window_by). One call at a
// time; movement made meanwhile is added up and sent next, so a fast drag
// never queues a burst of calls.

export type Mover = (dx: number, dy: number) => Promise<unknown>;

export interface Drag {
  start(screen_x: number, screen_y: number): void;
  move(screen_x: number, screen_y: number): void;
  end(): void;
}

export function create_drag(mover: Mover): Drag {
  let last: { x: number; y: number } | null = null;
  let pending_x = 0;
  let pending_y = 0;
  let in_flight = false;

  const flush = () => {
    if (in_flight || (pending_x === 0 && pending_y === 0)) return;
    const dx = pending_x;
    const dy = pending_y;
    pending_x = 0;
    pending_y = 0;
    in_flight = true;
    mover(dx, dy)
      .catch(() => undefined)
      .finally(() => {
        in_flight = false;
        flush();
      });
  };

  return {
    start(x, y) {
      last = { x, y };
    },
    move(x, y) {
      if (!last) return;
      // Whole pixels only: the remainder stays in `last` for the next move.
      const dx = Math.trunc(x - last.x);
      const dy = Math.trunc(y - last.y);
      if (dx === 0 && dy === 0) return;
      last = { x: last.x + dx, y: last.y + dy };
      pending_x += dx;
      pending_y += dy;
      flush();
    },
    end() {
      last = null;
    },
  };
}
