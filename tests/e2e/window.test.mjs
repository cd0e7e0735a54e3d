// The main window in Chromium's app mode, as the host opens it on a new
// install: made smaller than 900 by 600 it grows back to that size, and the
// page is usable there.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { start } from '../blackbox/harness.mjs';
import { find_chromium, screenshot } from './browser.mjs';

const version = readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();

let app;
let context;
let profile;
let page;
let cdp;
let window_id;

const outer = () => page.evaluate(() => [window.outerWidth, window.outerHeight]);
const set_bounds = (width, height) => cdp.send('Browser.setWindowBounds', { windowId: window_id, bounds: { width, height } });

async function until_outer(want) {
  await page.waitForFunction(([w, h]) => window.outerWidth === w && window.outerHeight === h, want, { timeout: 3000 });
  assert.deepEqual(await outer(), want);
}

before(async () => {
  app = await start({ gameLog: '' });
  profile = mkdtempSync(join(tmpdir(), 'hoardex-e2e-app-'));
  // The host's own command (--app, --window-size), on a screen larger than the window.
  context = await chromium.launchPersistentContext(profile, {
    executablePath: find_chromium(),
    headless: true,
    viewport: null,
    args: [`--app=${app.mainUrl}#options`, '--window-size=1500,1000', '--screen-info={0,0 1920x1080}', '--no-first-run', '--disable-gpu'],
  });
  page = context.pages()[0] ?? (await context.waitForEvent('page'));
  await page.waitForFunction(() => document.getElementById('options-source') !== null);
  cdp = await context.newCDPSession(page);
  ({ windowId: window_id } = await cdp.send('Browser.getWindowForTarget'));
});

after(async () => {
  await context?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  await app?.stop();
});

test('a window made smaller than 900 by 600 grows back to it, a larger one stays', async () => {
  assert.deepEqual(await outer(), [1500, 1000]);
  const cases = [
    // set to, then expected
    [[600, 400], [900, 600]],
    [[700, 800], [900, 800]],
    [[1200, 500], [1200, 600]],
    [[1000, 700], [1000, 700]],
    [[900, 600], [900, 600]],
  ];
  for (const [to, want] of cases) {
    await set_bounds(...to);
    await until_outer(want);
    await page.waitForTimeout(400); // nothing moves it after it settled
    assert.deepEqual(await outer(), want, `set to ${to}`);
  }
});

test('at 900 by 600 the Options controls are all on screen', async () => {
  await set_bounds(900, 600);
  await until_outer([900, 600]);
  const off = await page.evaluate(() => {
    const vw = document.documentElement.clientWidth;
    return ['options-source-input', 'options-browse', 'options-save']
      .map((id) => [id, document.getElementById(id).getBoundingClientRect()])
      .filter(([, r]) => r.width === 0 || r.left < 0 || r.right > vw)
      .map(([id]) => id);
  });
  assert.deepEqual(off, []);
  // A new install starts at the release's data patch, and the page says so from its first load.
  await page.waitForFunction(() => document.getElementById('options-applied-version')?.textContent !== '…');
  assert.equal(await page.textContent('#options-applied-version'), version);
  await screenshot(page, 'options-900x600');
});
