// Both pages against the real server: they load clean, calls reach the
// back end, and the restart dialog looks as it must.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { start } from '../blackbox/harness.mjs';
import { olderUserFolder } from '../blackbox/older_release.mjs';
import { launch, open_page, screenshot } from './browser.mjs';

// Every function the back end may call in the main window.
const MAIN_FUNCTIONS = [
  'receiveMonitoringState', 'receiveCharacterName', 'receiveLocationUpdate',
  'receiveInventoryData', 'receiveComponentData', 'receiveCommodityData', 'triggerShipRefresh',
  'receiveStorageData', 'receiveBlueprintData', 'receiveCraftingData', 'receiveCraftQueueData',
  'receiveCitizenList', 'receiveLoadoutData', 'receiveUpdateInfo', 'receiveUpdateCheckResult',
  'receiveDownloadProgress', 'receiveUpdateError', 'showPatchRestartDialog',
  'receiveInventoryReadError',
  'receiveListenerStatus', 'closeWindow',
  'receiveScanProgress',
];
const FOLDER_ERROR = 'Path must end with \\StarCitizen\\LIVE or \\StarCitizen\\HOTFIX';
const RESTARTED = 'Game folder saved. Monitoring restarted on this folder.';

let app;
let browser;

/** The HTTP status an operation answers with no arguments. */
async function status_of(op) {
  try {
    await app.call(op);
    return 200;
  } catch (e) {
    if (typeof e.status === 'number') return e.status;
    throw e;
  }
}

async function open_main() {
  const opened = await open_page(browser.context, app.mainUrl + '#options');
  // The Options view's load-time calls have answered.
  await opened.page.waitForFunction(() => document.getElementById('options-app-version')?.textContent !== '…');
  return opened;
}

let appdata;

before(async () => {
  // A player's database of an older release (the payload applies at start),
  // and a game folder with an empty Game.log, already chosen in settings.ini.
  appdata = olderUserFolder();
  app = await start({ appdata, gameLog: '' });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (appdata) rmSync(appdata, { recursive: true, force: true });
});

describe('main page', () => {
  // First in this file: the first page to open gets the dialog that the
  // start-up check queued, and no page after it does.
  test('the payload applied at start shows the restart dialog once, as described', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl + '#options');
    try {
      // The back end would restart for real: answer in its place.
      let restart_calls = 0;
      await page.route('**/api/eel_restart_app', (route) => {
        restart_calls++;
        return route.fulfill({ status: 200, contentType: 'application/json', body: '{"result":null}' });
      });
      await app.waitForLine(/^\[PATCH\] Payload .* applied successfully\.$/, 15_000);
      await page.waitForSelector('#hoardex-patch-restart-modal');
      // Options, already open, shows the version just applied.
      const applied = await app.call('get_applied_version');
      assert.notEqual(applied, '');
      await page.waitForFunction(
        (v) => document.getElementById('options-applied-version')?.textContent === v,
        applied,
      );
      // Called again, it is not doubled.
      await page.evaluate(() => window.showPatchRestartDialog());
      assert.equal(await page.locator('#hoardex-patch-restart-modal').count(), 1);
      const look = await page.evaluate(() => {
        const q = (s) => document.querySelector(s);
        const css = (s) => getComputedStyle(q(s));
        const ratio = (s, parent) => Math.round((parseFloat(css(s).fontSize) / parseFloat(css(parent).fontSize)) * 100) / 100;
        return {
          overlay_class: q('#hoardex-patch-restart-modal').className,
          box_width: css('#hoardex-patch-restart-modal .modal-box').width,
          box_align: css('#hoardex-patch-restart-modal .modal-box').textAlign,
          heading: q('.modal-header').textContent,
          heading_spacing: css('.modal-header h2').letterSpacing,
          header_border: css('.modal-header').borderBottom,
          header_gap: css('.modal-header').marginBottom,
          text: q('.modal-box p').textContent,
          text_colour: css('.modal-box p').color,
          text_font: css('.modal-box p').fontFamily,
          text_spacing: css('.modal-box p').letterSpacing,
          text_gap: css('.modal-box p').marginBottom,
          button: q('.modal-footer #hoardex-patch-ok-btn').textContent,
          button_bg: css('#hoardex-patch-ok-btn').backgroundColor,
          button_border: css('#hoardex-patch-ok-btn').border,
          button_colour: css('#hoardex-patch-ok-btn').color,
          button_spacing: css('#hoardex-patch-ok-btn').letterSpacing,
          button_padding: css('#hoardex-patch-ok-btn').padding,
          button_cursor: css('#hoardex-patch-ok-btn').cursor,
          text_size: ratio('.modal-box p', '.modal-box'),
          button_size: ratio('#hoardex-patch-ok-btn', '.modal-footer'),
        };
      });
      assert.deepEqual(look, {
        overlay_class: 'modal-overlay',
        box_width: '420px',
        box_align: 'center',
        heading: 'HOARDEX UPDATED',
        heading_spacing: '3px',
        header_border: '1px solid rgba(176, 133, 18, 0.4)',
        header_gap: '22px',
        text: 'Hoardex has been updated and will restart.',
        text_colour: 'rgb(212, 175, 55)',
        text_font: 'Orbitron, sans-serif',
        text_spacing: '1px',
        text_gap: '28px',
        button: 'OK',
        button_bg: 'rgba(176, 133, 18, 0.1)',
        button_border: '1px solid rgb(176, 133, 18)',
        button_colour: 'rgb(212, 175, 55)',
        button_spacing: '2px',
        button_padding: '10px 40px',
        button_cursor: 'pointer',
        text_size: 0.95,
        button_size: 0.9,
      });
      // Orbitron is shipped with the page, not taken from the system.
      const orbitron = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Orbitron' && f.status === 'loaded');
      });
      assert.ok(orbitron, 'Orbitron font loaded');
      await screenshot(page, 'restart-dialog');
      const asked = page.waitForRequest('**/api/eel_restart_app');
      await page.click('#hoardex-patch-ok-btn');
      await asked;
      assert.equal(await page.locator('#hoardex-patch-restart-modal').count(), 0);
      assert.equal(restart_calls, 1);
      // The page waits for the new process instead of acting on this one.
      await page.waitForSelector('#backend-state[data-state="restarting"]');
      assert.equal(await page.textContent('#backend-state h2'), 'Restarting…');
      assert.equal(await page.evaluate(() => document.querySelector('.app').inert), true);
      await screenshot(page, 'restarting');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('loads without errors and defines every front-end function', async () => {
    const { page, problems, api_statuses } = await open_main();
    try {
      // The page's own stream, opened with the token from its address, is
      // what tells the back end the window has loaded.
      await page.waitForSelector('#link-state', { state: 'detached' });
      await app.waitForLine('[BRIDGE] Window loaded — evaluate_js enabled.');
      const missing = await page.evaluate(
        (names) => names.filter((n) => typeof window[n] !== 'function'),
        MAIN_FUNCTIONS,
      );
      assert.deepEqual(missing, []);

      // Whatever the page asked for is either answered or not offered by
      // this build, and the back end agrees with what the page saw.
      for (const { op, status } of api_statuses) {
        assert.ok(status === 200 || status === 404, `${op} answered ${status}`);
        if (status === 404) assert.equal(await status_of(op), 404, `${op} is offered after all`);
      }
      const version = await app.call('get_hoardex_local_version');
      assert.equal(await page.textContent('#options-app-version'), version);
      assert.equal(await page.textContent('#character-name'), 'AWAITING SESSION...');
      assert.equal(await page.textContent('#location-name'), 'OFFLINE');
      await screenshot(page, 'main');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('the full screen button switches the page and tells the back end', async () => {
    const { page, problems } = await open_main();
    try {
      await page.click('#fullscreen-toggle');
      await page.waitForFunction(() => document.fullscreenElement !== null);
      await app.waitForLine('[HOST] Full screen of the main window: on');
      await page.keyboard.press('F11');
      await page.waitForFunction(() => document.fullscreenElement === null);
      await app.waitForLine('[HOST] Full screen of the main window: off');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('Options saves the game folder and shows the back end refusal as it is', async () => {
    const { page, problems } = await open_main();
    try {
      const live = app.gameDir;
      const hotfix = join(dirname(live), 'HOTFIX'); // exists, but holds no Game.log
      mkdirSync(hotfix);
      await page.waitForFunction(() => document.getElementById('options-log-status')?.textContent === 'Found');
      assert.equal(await page.textContent('#options-source'), live);
      assert.equal(await page.inputValue('#options-source-input'), live);

      // Browse with no folder picker here says so, opens nothing and keeps
      // what was typed.
      const browse_calls = [];
      page.on('request', (r) => r.url().includes('/api/eel_browse_for_folder') && browse_calls.push(r.url()));
      await page.fill('#options-source-input', '/typed/StarCitizen/LIVE');
      await page.click('#options-browse');
      await page.waitForFunction(
        (t) => document.getElementById('options-save-status')?.textContent === t,
        'No folder picker is available here: type the folder path and press Save.',
      );
      assert.equal(await page.inputValue('#options-source-input'), '/typed/StarCitizen/LIVE');
      assert.equal(await app.call('eel_get_source'), live);
      assert.deepEqual(browse_calls, []);

      const cases = [
        // typed, stored afterwards, status line, Game.log line
        [join(dirname(live), 'PTU'), live, FOLDER_ERROR, 'Found'],
        [live + '/', live, FOLDER_ERROR, 'Found'],
        [hotfix, hotfix, RESTARTED, 'Not found in this folder'],
        ['  ' + live + '  ', live, RESTARTED, 'Found'],
        [live, live, 'Game folder saved.', 'Found'],
      ];
      for (const [typed, stored, status, log] of cases) {
        await page.fill('#options-source-input', typed);
        await page.click('#options-save');
        await page.waitForFunction(
          ([s, l]) =>
            document.getElementById('options-save-status')?.textContent === s &&
            document.getElementById('options-log-status')?.textContent === l,
          [status, log],
        );
        assert.equal(await page.textContent('#options-source'), stored, `shown after saving ${typed}`);
        assert.equal(await app.call('eel_get_source'), stored, `stored after saving ${typed}`);
        if (typed.endsWith('PTU')) await screenshot(page, 'options-error');
      }

      // A fresh page shows the stored folder from its first load.
      const again = await open_main();
      try {
        await again.page.waitForFunction(() => document.getElementById('options-log-status')?.textContent === 'Found');
        assert.equal(await again.page.textContent('#options-source'), live);
        await screenshot(again.page, 'options-saved');
        assert.deepEqual(again.problems, []);
      } finally {
        await again.page.close();
      }
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

describe('overlay page', () => {
  test('loads without errors and defines its three functions', async () => {
    const { page, problems } = await open_page(browser.context, app.overlayUrl);
    try {
      await page.waitForSelector('.overlay');
      const missing = await page.evaluate(() =>
        ['applyState', 'showHomeAlerts', 'updateMiningOverlay'].filter((n) => typeof window[n] !== 'function'),
      );
      assert.deepEqual(missing, []);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
