// The log backup scans from Options in Chromium against the real program:
// each button runs its scan and shows the counts, or the back end's reason
// when there is nothing to scan.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page } from './browser.mjs';

let app;
let browser;

before(async () => {
  app = await start_with_fixture();
  app.ev.close();
  const lines = [
    '[Notice] <AccountLoginCharacterStatus_Character> Character: nickname="Opal" playerGEID=201900000071 state STATE_CURRENT',
    '[Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_opt] locationId[-1]',
    '[Notice] <SHUDEvent_OnNotification> Added notification "Received Blueprint: Omnisky III Cannon: " [2] to queue.',
  ];
  const dir = path.join(app.gameDir, 'logbackups');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'Game Build(1) 03 May 26 (09 00 00).log'), lines.map((l, i) => `<2026-05-03T09:00:0${i}.000Z> ${l}\r\n`).join(''));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

describe('log backup scans in Options', () => {
  test('both scans show their counts', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#options');
    try {
      await dismiss_restart_dialog(page, { within: 1000 });
      await page.click('#options-scan-blueprints');
      await page.waitForFunction(() => document.getElementById('options-scan-blueprints-status')?.textContent?.startsWith('Files scanned'));
      assert.equal(await page.textContent('#options-scan-blueprints-status'),
        'Files scanned: 1, blueprints written: 1, skipped by date: 0, test-server logs skipped: 0.');
      await page.click('#options-scan-rsi');
      await page.waitForFunction(() => document.getElementById('options-scan-rsi-status')?.textContent?.startsWith('Files scanned'));
      // The live Game.log is read; the May backup is before the RSI cutoff.
      assert.equal(await page.textContent('#options-scan-rsi-status'), 'Files scanned: 1, tiers newly granted: 0.');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
