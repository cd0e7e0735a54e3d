// The overlay page against the real program: the back end's own pushes (the
// appearance at load, a character's Set Home alert, the mining table from the
// shipped signature file) drawn legibly in a window of the size the back end
// gives it, with nothing cut off and no scroll bar; and the Options page's
// overlay settings, which save through the same operation.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { start } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

let app;
let browser;
let seq = 0;
const login = (nick, geid) =>
  `<2026-06-09T10:00:${String(seq++ % 60).padStart(2, '0')}.000Z> [Notice] <Expect Incoming Connection> session=e2e nickname="${nick}" playerGEID=${geid} [Team_Network]`;

// The back end's window size (the overlay's size formula), for the viewport.
const size = (enabled, columns, rows, alerts) => {
  let [w, h] = enabled ? [140 + 58 * columns, 36 + 21 * rows] : [500, 0];
  if (alerts > 0) h = enabled ? h + 28 * alerts + 8 : 28 * alerts + 24;
  return { width: Math.max(w, 200), height: Math.max(h, 40) };
};

before(async () => {
  app = await start({ gameLog: '' });
  await app.waitForLine('[SYSTEM] Starting Log Listener (auto-start)...', 5000);
  // Scroll bars take their room as in a Windows window, so one would show.
  browser = await launch({ viewport: { width: 500, height: 100 }, classic_scrollbars: true });
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

/** Everything inside the window: no scroll bar, no cell cut off. */
async function fits(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const box = document.querySelector('.overlay').getBoundingClientRect();
    const inside = [...document.querySelectorAll('.overlay tr, .home-alert')].every((el) => {
      const r = el.getBoundingClientRect();
      return r.bottom <= box.bottom + 0.5 && r.right <= box.right + 0.5;
    });
    return {
      scroll: root.scrollHeight > root.clientHeight || root.scrollWidth > root.clientWidth,
      inside,
    };
  });
}

describe('overlay page', () => {
  test('draws the pushed alerts and the mining table in the window the back end sizes', async () => {
    const { page, problems } = await open_page(browser.context, app.overlayUrl);
    try {
      await page.waitForSelector('.overlay');
      // applyState at load: the appearance reaches the page's colours.
      await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--overlay-border').trim() === '#B08512');

      // One at a time: each identity's home check runs on its own thread.
      fs.appendFileSync(app.logPath, login('Early_Bird', '500000000001') + '\r\n');
      await page.waitForFunction(() => document.querySelectorAll('.home-alert').length === 1, null, { timeout: 8000 });
      fs.appendFileSync(app.logPath, login('Night_Owl', '500000000002') + '\r\n');
      await page.waitForFunction(() => document.querySelectorAll('.home-alert').length === 2, null, { timeout: 8000 });
      assert.deepEqual(await page.locator('.home-alert').allTextContents(), ['SET HOME Early_Bird', 'SET HOME Night_Owl']);
      await page.setViewportSize(size(false, 5, 0, 2));
      assert.deepEqual(await fits(page), { scroll: false, inside: true });
      await screenshot(page, 'overlay_alerts');

      // The table on, by signature, five counts: every mineral of the file.
      const all = (await app.call('get_mine_assist_settings')).all_minerals;
      assert.equal(await app.call('save_mine_assist_settings', { enabled: true, locked: true, mode: 'full_sig', columns: 5, custom_minerals: [] }), true);
      await page.waitForFunction((n) => document.querySelectorAll('#mining-table tbody tr').length === n, all.length);
      const grid = await page.evaluate(() =>
        [...document.querySelectorAll('#mining-table tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
      );
      assert.deepEqual(grid[0], ['Mineral', '×1', '×2', '×3', '×4', '×5']);
      assert.ok(grid.slice(1).every((r) => r.length === 6 && r.slice(1).every((v) => /^\d+$/.test(v))));
      // Highest signature first.
      const firsts = grid.slice(1).map((r) => Number(r[1]));
      assert.deepEqual(firsts, [...firsts].sort((a, b) => b - a));
      await page.setViewportSize(size(true, 5, all.length, 2));
      assert.deepEqual(await fits(page), { scroll: false, inside: true });
      await screenshot(page, 'overlay_mining');

      // The widest table, a few chosen minerals, unlocked (draggable).
      assert.equal(
        await app.call('save_mine_assist_settings', { enabled: true, locked: false, mode: 'custom_alpha', columns: 20, custom_minerals: all.slice(0, 3) }),
        true,
      );
      await page.waitForFunction(() => document.querySelectorAll('#mining-table tbody tr').length === 3);
      assert.equal(await page.getAttribute('.overlay', 'data-locked'), 'false');
      assert.equal(await page.locator('#mining-table thead th').count(), 21);
      await page.setViewportSize(size(true, 20, 3, 2));
      assert.deepEqual(await fits(page), { scroll: false, inside: true });
      await screenshot(page, 'overlay_wide');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

describe('options: overlay settings', () => {
  test('shows the saved settings and saves a change', async () => {
    await app.call('save_mine_assist_settings', { enabled: true, locked: true, mode: 'custom_sig', columns: 4, custom_minerals: ['Gold'] });
    const main = await launch();
    const { page, problems } = await open_page(main.context, app.mainUrl.replace(/#.*$/, '') + '#options');
    try {
      await page.waitForSelector('#overlay-columns');
      await dismiss_restart_dialog(page, { within: 1500 });
      assert.equal(await page.isChecked('#overlay-enabled'), true);
      assert.equal(await page.isChecked('#overlay-locked'), true);
      assert.equal(await page.inputValue('#overlay-mode'), 'custom_sig');
      assert.equal(await page.inputValue('#overlay-columns'), '4');
      assert.equal(await page.isChecked('#overlay-minerals input[value="Gold"]'), true);
      await page.locator('#overlay-settings').scrollIntoViewIfNeeded();
      await screenshot(page, 'options_overlay');

      await page.fill('#overlay-columns', '30');
      await page.uncheck('#overlay-locked');
      await page.check('#overlay-minerals input[value="Tin"]');
      await page.click('#overlay-save');
      await page.waitForFunction(() => document.getElementById('overlay-save-status')?.textContent === 'Overlay settings saved.');
      const got = await app.call('get_mine_assist_settings');
      assert.deepEqual([got.enabled, got.locked, got.mode, got.columns, got.custom_minerals], [true, false, 'custom_sig', 20, ['Gold', 'Tin']]);
      assert.equal(await page.inputValue('#overlay-columns'), '20');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
      await main.close();
    }
  });
});
