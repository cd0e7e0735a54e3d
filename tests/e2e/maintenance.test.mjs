// The Options page's backup and purge sections in Chromium against the real
// program: a backup from a typed folder updates the last backup date; a purge
// names the character and what goes before anything is deleted, Cancel
// deletes nothing, and the confirmed purge reaches only that character.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { start } from '../blackbox/harness.mjs';
import { launch, open_page, screenshot } from './browser.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();

let app;
let browser;
let dbPath;
let out;
const sql = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath, text], { encoding: 'utf8' }).trim();

before(async () => {
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-e2e-backup-'));
  app = await start({ gameLog: 'an older session\n' });
  const ev = app.events('main');
  await ev.opened;
  await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 15000);
  dbPath = path.join(app.userDir, `sc_data_${version}.db`);
  sql(`INSERT INTO character (geid, nickname) VALUES ('601', 'Mira'), ('602', 'Tovo');
       INSERT INTO location (location_key, location_name, inventory_id) VALUES ('mx_dock', 'Maint Dock', '8101');
       INSERT INTO blueprint (geid, ClassName) VALUES ('601', 'mx_bp'), ('602', 'mx_bp');
       INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('601', 'mx_cup', '8101', 'Maint Dock', 1), ('602', 'mx_cup', '8101', 'Maint Dock', 1);`);
  ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  fs.rmSync(out, { recursive: true, force: true });
});

async function open_options() {
  const opened = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#options');
  const { page } = opened;
  await page.waitForSelector('#backup-create');
  await page
    .waitForSelector('#hoardex-patch-restart-modal', { timeout: 1500 })
    .then(() => page.evaluate(() => document.getElementById('hoardex-patch-restart-modal')?.remove()))
    .catch(() => {});
  return opened;
}

describe('options: maintenance', () => {
  test('a backup into a typed folder shows where it went and the date', async () => {
    const { page, problems } = await open_options();
    try {
      assert.equal(await page.textContent('#backup-last'), 'Never');
      await page.fill('#backup-folder-input', path.join(out, 'missing'));
      await page.click('#backup-create');
      await page.waitForFunction(() => document.getElementById('backup-status')?.textContent === 'Folder not found.');
      await page.fill('#backup-folder-input', out);
      await page.click('#backup-create');
      await page.waitForFunction(() => /^Backup saved: /.test(document.getElementById('backup-status')?.textContent ?? ''));
      await page.waitForFunction(() => /^\d{4}:\d\d:\d\d$/.test(document.getElementById('backup-last')?.textContent ?? ''));
      assert.equal(fs.readdirSync(out).filter((f) => /^Hoardex_Backup_\d{8}_\d{6}\.json$/.test(f)).length, 1);
      // A restore asks first; Cancel leaves everything as it was.
      await page.fill('#restore-file-input', path.join(out, fs.readdirSync(out)[0]));
      await page.click('#restore-start');
      await page.waitForSelector('#restore-confirm');
      await page.click('#restore-confirm-cancel');
      assert.equal(await page.$('#restore-confirm'), null);
      assert.equal(fs.readdirSync(app.userDir).filter((f) => f.startsWith('pre_restore_backup_')).length, 0);
      assert.deepEqual(problems, []);
    } catch (e) {
      await screenshot(page, 'maintenance-backup');
      throw e;
    } finally {
      await page.close();
    }
  });

  test('a purge names what goes and reaches one character only', async () => {
    const { page, problems } = await open_options();
    try {
      await page.waitForFunction(() => document.querySelectorAll('#purge-citizen option').length === 3);
      await page.selectOption('#purge-citizen', '601');
      await page.check('.purge-tables input[value="blueprint"]');
      await page.click('#purge-custom');
      assert.equal(await page.textContent('#purge-confirm-text'), 'Delete all blueprints of Mira?');
      await page.click('#purge-confirm-cancel');
      assert.equal(sql(`SELECT count(*) FROM blueprint`), '2');

      await page.click('#purge-custom');
      await page.click('#purge-confirm-ok');
      await page.waitForFunction(() => document.getElementById('purge-status')?.textContent === 'The chosen tables were purged.');
      assert.equal(sql(`SELECT group_concat(geid) FROM blueprint`), '602');

      await page.waitForFunction(() => [...document.querySelectorAll('#purge-location option')].some((o) => o.value === 'mx_dock'));
      await page.selectOption('#purge-location', 'mx_dock');
      await page.click('#purge-nuke-location');
      assert.match(await page.textContent('#purge-confirm-text'), /of Mira at Maint Dock\?/);
      await page.click('#purge-confirm-ok');
      await page.waitForFunction(() => /^Everything of Mira at Maint Dock deleted\.$/.test(document.getElementById('purge-status')?.textContent ?? ''));
      assert.equal(sql(`SELECT group_concat(geid) FROM inventory WHERE ClassName = 'mx_cup'`), '602');
      assert.deepEqual(problems, []);
    } catch (e) {
      await screenshot(page, 'maintenance-purge');
      throw e;
    } finally {
      await page.close();
    }
  });
});
