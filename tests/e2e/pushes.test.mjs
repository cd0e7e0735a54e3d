// How the pages take push texts. The stream is answered in the test so each
// case is an exact text; the page, its scripts and its calls come from the
// real server. A push may only ever call a registered front-end function.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../blackbox/harness.mjs';
import { launch, open_with_pushes as open_with_stream, screenshot } from './browser.mjs';

let app;
let browser;

// The session the real back end would report is not the one these texts
// make up: it answers nothing, so the pushes alone decide.
const open_with_pushes = (url, texts, done) =>
  open_with_stream(browser.context, url, texts, done, { session_null: true });

before(async () => {
  app = await start();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

describe('push texts', () => {
  test('arguments arrive unchanged and only registered functions run', async () => {
    const tricky = 'Pilot "Ace" \\ O\'Neil\nline two — → …';
    const texts = [
      // hostile or malformed texts, each of which must change nothing
      'alert(1);',
      'document.title = "taken";',
      'receiveCharacterName("first"); document.title = "taken";',
      'window.receiveCharacterName("dotted");',
      'constructor("return 1")();',
      'toString();',
      'receiveCharacterName(document.title);',
      'receiveCharacterName("unclosed";',
      // well-formed pushes, with and without the closing semicolon
      'receiveMonitoringState(true)',
      'receiveCharacterName(' + JSON.stringify(tricky) + ');',
      'receiveLocationUpdate("Lorville — Teasa Spaceport");',
    ];
    const { page, problems } = await open_with_pushes(
      app.mainUrl,
      texts,
      () => document.getElementById('location-name')?.textContent === 'Lorville — Teasa Spaceport',
    );
    try {
      assert.equal(await page.textContent('#character-name'), tricky);
      assert.equal(await page.getAttribute('#monitoring-state', 'data-state'), 'active');
      assert.equal(await page.title(), 'Hoardex');
      await screenshot(page, 'pushes');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('the overlay draws its alerts and mining grid from pushes', async () => {
    const rows = [
      { mineral: 'Quantanium', sigs: [3170, 6340, 9510] },
      { mineral: 'Agricium', sigs: [3185] },
    ];
    const texts = [
      'applyState({"opacity": 0.9, "colors": {"main": "#292929", "border": "#B08512", "font": "#B08512"}}, ["Early_Bird"]);',
      'showHomeAlerts(["Early_Bird", "Night_Owl"]);',
      'updateMiningOverlay(' + JSON.stringify(rows) + ', 3, true, true);',
    ];
    const { page, problems } = await open_with_pushes(
      app.overlayUrl,
      texts,
      () => document.querySelectorAll('#mining-table tbody tr').length === 2,
    );
    try {
      const missing = await page.evaluate(() =>
        ['applyState', 'showHomeAlerts', 'updateMiningOverlay'].filter((n) => typeof window[n] !== 'function'),
      );
      assert.deepEqual(missing, []);
      assert.deepEqual(await page.locator('.home-alert').allTextContents(), ['SET HOME Early_Bird', 'SET HOME Night_Owl']);
      const grid = await page.evaluate(() =>
        [...document.querySelectorAll('#mining-table tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
      );
      // A count the signature file lacks shows 0.
      assert.deepEqual(grid, [
        ['Mineral', '×1', '×2', '×3'],
        ['Quantanium', '3170', '6340', '9510'],
        ['Agricium', '3185', '0', '0'],
      ]);
      await page.setViewportSize({ width: 320, height: 160 });
      await screenshot(page, 'overlay');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
