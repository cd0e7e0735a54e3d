// The HangarLink import dialog of the Ships tab in Chromium against the real
// program, with the made-up pledge export: ships through the Browse button
// (the system dialog is a stand-in zenity that answers the export's path),
// an uncertain match settled on its runner-up, an unmatched title given a
// ship with the picker, Commit and its counts; paints through the page's own
// file input; a bad file dropped on the dialog shows why.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const fixture = fileURLToPath(new URL('../fixtures/hangarlink_pledges.json', import.meta.url));
const GEID = '201900000061';

let app;
let browser;
let bin;

before(async () => {
  bin = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-zenity-'));
  fs.writeFileSync(path.join(bin, 'zenity'), `#!/bin/sh\necho '${fixture.replace(/'/g, "'\\''")}'\n`, { mode: 0o755 });
  app = await start_with_fixture(`INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Pilot');`, { env: { PATH: `${bin}:${process.env.PATH}` } });
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (bin) fs.rmSync(bin, { recursive: true, force: true });
});

describe('HangarLink import dialog', () => {
  test('preview, correct and commit ships, then paints', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#ships');
    try {
      await page.waitForSelector('#ships-import');
      await dismiss_restart_dialog(page, { within: 0 });
      await page.click('#ships-import');
      await page.waitForSelector('#hangar-import');
      await page.selectOption('#hi-citizen', GEID); // chosen for a lone character already; set anyway
      await page.check('input[name="hi-mode"][value="clean"]');
      await page.click('#hi-browse');
      await page.waitForSelector('#hi-table tbody tr');
      assert.equal(await page.textContent('#hi-source-name'), fixture);
      const row = (title) => page.locator('#hi-table tbody tr', { has: page.locator('td:first-child', { hasText: new RegExp(`^${title}$`) }) });
      assert.equal(await page.locator('#hi-table tbody tr').count(), 7);
      assert.match(await row('Avenger Titan').textContent(), /Aegis Avenger Titan.*AEGS_Avenger_Titan.*100\.0/);
      // The uncertain Avenger is marked, with its runner-up offered.
      const avenger = row('Avenger');
      assert.match((await avenger.getAttribute('class')) ?? '', /hi-ambiguous/);
      assert.match(await avenger.locator('.hi-alt').textContent(), /Uncertain; or Aegis Avenger/);
      assert.match((await row('Quantum Teapot').getAttribute('class')) ?? '', /hi-unmatched/);
      await screenshot(page, 'hangar_import_preview');

      await avenger.locator('[data-act="alt"]').click();
      assert.doesNotMatch((await avenger.getAttribute('class')) ?? '', /hi-ambiguous/);
      const avenger_class = await avenger.locator('.hi-match .muted').first().textContent();
      // The unmatched title gets a ship from the picker.
      await row('Quantum Teapot').locator('[data-act="change"]').click();
      await page.fill('.hi-picker-search', 'Gladius Valiant');
      await page.waitForSelector('.hi-pick[data-class="AEGS_Gladius_Valiant"]');
      await screenshot(page, 'hangar_import_picker');
      await page.click('.hi-pick[data-class="AEGS_Gladius_Valiant"]');
      assert.match(await row('Quantum Teapot').textContent(), /Aegis Gladius Valiant.*set/);
      // And a matched one is left out.
      await row('Freelancr MAX').locator('[data-act="change"]').click();
      await page.click('.hi-picker [data-act="skip"]');
      await screenshot(page, 'hangar_import_corrected');

      await page.click('#hi-commit');
      await page.waitForSelector('#hi-status');
      assert.equal(await page.textContent('#hi-status'), 'Imported: 6 ships added, 0 removed.');
      const ships = app.sql(`SELECT ClassName FROM ship WHERE geid = '${GEID}' AND Hangar = 'YES' ORDER BY rowid`).split('\n');
      assert.deepEqual(ships, ['AEGS_Avenger_Titan', 'DRAK_Cutlass_Black', 'RSI_Aurora_MR', 'RSI_Aurora_MR', avenger_class, 'AEGS_Gladius_Valiant']);
      // The table behind the dialog follows.
      await page.waitForSelector('#view-ships .vt-main[data-ship="AEGIS GLADIUS VALIANT"]', { state: 'attached' });

      // Paints through the page's own file input (sent as text).
      await page.check('input[name="hi-kind"][value="paints"]');
      await page.setInputFiles('#hi-file', fixture);
      await page.waitForSelector('#hi-table tbody tr');
      assert.equal(await page.textContent('#hi-source-name'), 'hangarlink_pledges.json');
      assert.equal(await page.locator('#hi-table thead th').nth(1).textContent(), 'Ship');
      assert.match(await page.locator('#hi-table tbody tr').first().textContent(), /Drake Dragonfly - Ghoulish Green.*Drake Dragonfly.*Dragonfly Ghoulish Green Livery/);
      await screenshot(page, 'hangar_import_paints');
      const matched = await page.locator('#hi-table tbody tr:not(.hi-unmatched)').count();
      await page.click('#hi-commit');
      await page.waitForSelector('#hi-status');
      assert.equal(await page.textContent('#hi-status'), `Imported: ${matched} paints added, 0 removed.`);
      assert.equal(app.sql(`SELECT COUNT(*) FROM component WHERE geid = '${GEID}' AND Hangar = 'YES' AND ClassName LIKE 'Paint_%'`), String(matched));

      // A file that is not an export, dropped on the dialog: the reason, nothing written.
      const before = app.sql('SELECT COUNT(*) FROM component') + '/' + app.sql('SELECT COUNT(*) FROM ship');
      await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File(['pledges: ['], 'notes.json', { type: 'application/json' }));
        document.querySelector('.hi-box').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      });
      await page.waitForSelector('#hi-error');
      assert.match(await page.textContent('#hi-error'), /^Could not read file: the file is not JSON/);
      assert.equal(await page.isDisabled('#hi-commit'), true);
      assert.equal(app.sql('SELECT COUNT(*) FROM component') + '/' + app.sql('SELECT COUNT(*) FROM ship'), before);
      await page.click('#hi-close');
      await page.waitForSelector('#hangar-import', { state: 'detached' });
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
