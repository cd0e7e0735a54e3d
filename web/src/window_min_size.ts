// The main window's minimum size. Chromium's app mode (the window the host
// opens) has no minimum-size setting, but lets its page resize the window:
// a window made smaller than the minimum grows back once the user stops
// dragging. A browser that refuses (an ordinary tab) simply ignores it.

const MIN_WIDTH = 900;
const MIN_HEIGHT = 600;
const SETTLE_MS = 250; // after the last resize event, so a drag is not fought

interface Size {
  width: number;
  height: number;
}

/** The size to grow a window to, or null when it is large enough (or the screen is no larger). */
export function grown_size(outer: Size, screen_avail: Size): Size | null {
  const width = Math.max(outer.width, Math.min(MIN_WIDTH, screen_avail.width));
  const height = Math.max(outer.height, Math.min(MIN_HEIGHT, screen_avail.height));
  return width === outer.width && height === outer.height ? null : { width, height };
}

export function install_min_size(win: Window = window): void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const check = () => {
    if (win.document.fullscreenElement) return;
    const target = grown_size(
      { width: win.outerWidth, height: win.outerHeight },
      { width: win.screen.availWidth, height: win.screen.availHeight },
    );
    if (target) win.resizeTo(target.width, target.height);
  };
  win.addEventListener('resize', () => {
    clearTimeout(timer);
    timer = setTimeout(check, SETTLE_MS);
  });
  check();
}
