// Full screen. A browser only enters full screen from a user gesture inside
// the page, so the page does the switch itself and tells the back end, which
// keeps its window's state in step (toggle_fullscreen).

import { call_or } from '../api';

export async function toggle_fullscreen(): Promise<void> {
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch {
    // refused (no gesture, or not allowed here): the window stays as it is
    return;
  }
  await call_or(null, 'toggle_fullscreen');
}

export function install_fullscreen_key(): void {
  window.addEventListener('keydown', (e) => {
    if (e.key === 'F11') {
      e.preventDefault();
      void toggle_fullscreen();
    }
  });
}
