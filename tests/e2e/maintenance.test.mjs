// The Options page's maintenance sections in Chromium against the real
// program: a backup from a typed folder updates the last backup date; a purge
// names the character and what goes before anything is deleted, Cancel
// deletes nothing, and the confirmed purge reaches only that character; the
// ticked localization customisations reach the game folder's global.ini (or
// an export folder, leaving the game folder alone); a home chosen for one
// character is stored and shown for that character only.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const rules = JSON.parse(fs.readFileSync(new URL('../../database/customglobal.json', import.meta.url), 'utf8'));
const [ruleKey, ruleText] = Object.entries(rules.component_enhanced)[0];

let app;
let browser;
let out;
const iniIn = (root) => path.join(root, 'data', 'Localization', 'english', 'global.ini');

before(async () => {
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-e2e-backup-'));
  app = await start_with_fixture(`INSERT INTO character (geid, nickname) VALUES ('601', 'Mira'), ('602', 'Tovo');
       INSERT INTO location (location_key, location_name, inventory_id) VALUES ('mx_dock', 'Maint Dock', '8101');
       INSERT INTO location (location_key, location_name) VALUES ('zz_home_a', 'Home Alpha'), ('zz_home_b', 'Home Beta');
       INSERT INTO blueprint (geid, ClassName) VALUES ('601', 'mx_bp'), ('602', 'mx_bp');
       INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('601', 'mx_cup', '8101', 'Maint Dock', 1), ('602', 'mx_cup', '8101', 'Maint Dock', 1);`);
  fs.writeFileSync(path.join(app.userDir, `global_${version}.ini`), `Frontend_PU_Version=Alpha\n${ruleKey}=Plain\nui_Other=kept\n`);
  app.ev.close();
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
  await dismiss_restart_dialog(page, { within: 1500 });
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
      assert.equal(app.sql(`SELECT count(*) FROM blueprint`), '2');

      await page.click('#purge-custom');
      await page.click('#purge-confirm-ok');
      await page.waitForFunction(() => document.getElementById('purge-status')?.textContent === 'The chosen tables were purged.');
      assert.equal(app.sql(`SELECT group_concat(geid) FROM blueprint`), '602');

      await page.waitForFunction(() => [...document.querySelectorAll('#purge-location option')].some((o) => o.value === 'mx_dock'));
      await page.selectOption('#purge-location', 'mx_dock');
      await page.click('#purge-nuke-location');
      assert.match(await page.textContent('#purge-confirm-text'), /of Mira at Maint Dock\?/);
      await page.click('#purge-confirm-ok');
      await page.waitForFunction(() => /^Everything of Mira at Maint Dock deleted\.$/.test(document.getElementById('purge-status')?.textContent ?? ''));
      assert.equal(app.sql(`SELECT group_concat(geid) FROM inventory WHERE ClassName = 'mx_cup'`), '602');
      assert.deepEqual(problems, []);
    } catch (e) {
      await screenshot(page, 'maintenance-purge');
      throw e;
    } finally {
      await page.close();
    }
  });
});

describe('options: localization patch and homes', () => {
  test('the ticked customisations reach the game folder, then an export folder', async () => {
    const { page, problems } = await open_options();
    try {
      assert.equal(await page.isDisabled('#localization-apply'), true);
      await page.check('#localization-options input[value="component_enhanced"]');
      await page.click('#localization-apply');
      await page.waitForFunction(
        () => document.getElementById('localization-status')?.textContent === 'global.ini written into the game folder.',
      );
      const label = app.sql('SELECT patch FROM version LIMIT 1');
      const deployed = `Frontend_PU_Version=${label} - HOARDEX Enhanced\r\n${ruleKey}=${ruleText}\r\nui_Other=kept\r\n`;
      assert.equal(fs.readFileSync(iniIn(app.gameDir), 'utf8'), deployed);
      assert.match(fs.readFileSync(path.join(app.gameDir, 'user.cfg'), 'utf8'), /^g_language = english\r?\n$/);

      // Exported: the game folder keeps what it has.
      await page.check('#localization-custom');
      assert.equal(await page.isDisabled('#localization-apply'), true);
      const target = path.join(out, 'loc', 'export');
      await page.fill('#localization-folder-input', target);
      await page.click('#localization-apply');
      await page.waitForFunction(
        () => document.getElementById('localization-status')?.textContent === 'global.ini and user.cfg exported.',
      );
      assert.equal(fs.readFileSync(iniIn(target), 'utf8'), deployed);
      assert.equal(fs.readFileSync(iniIn(app.gameDir), 'utf8'), deployed);

      // A refusal is shown as the back end words it.
      fs.writeFileSync(path.join(out, 'loc', 'a-file'), 'x');
      await page.fill('#localization-folder-input', path.join(out, 'loc', 'a-file'));
      await page.click('#localization-apply');
      await page.waitForFunction(() =>
        /^Could not create Localization folder: /.test(document.getElementById('localization-status')?.textContent ?? ''),
      );
      assert.deepEqual(problems, []);
    } catch (e) {
      await screenshot(page, 'options-localization');
      throw e;
    } finally {
      await page.close();
    }
  });

  test('a home set for one character is stored and listed for that one', async () => {
    const { page, problems } = await open_options();
    try {
      await page.waitForSelector('#home-list [data-geid="601"]');
      assert.equal(await page.textContent('#home-list [data-geid="601"] .kv-value'), 'Not set');
      await page.selectOption('#home-citizen', '601');
      await page.waitForFunction(() => [...document.querySelectorAll('#home-location option')].some((o) => o.value === 'zz_home_b'));
      await page.selectOption('#home-location', 'zz_home_b');
      await page.click('#home-save');
      await page.waitForFunction(() => document.getElementById('home-status')?.textContent === 'Home of Mira set to Home Beta.');
      await page.waitForFunction(
        () => document.querySelector('#home-list [data-geid="601"] .kv-value')?.textContent === 'Home Beta',
      );
      assert.equal(await page.textContent('#home-list [data-geid="602"] .kv-value'), 'Not set');
      assert.equal(app.sql(`SELECT group_concat(geid || ':' || COALESCE(home, '-')) FROM character WHERE geid IN ('601', '602')`), '601:zz_home_b,602:-');
      // Choosing the character again shows the home it has.
      await page.selectOption('#home-citizen', '602');
      await page.selectOption('#home-citizen', '601');
      assert.equal(await page.inputValue('#home-location'), 'zz_home_b');
      assert.deepEqual(problems, []);
    } catch (e) {
      await screenshot(page, 'options-home');
      throw e;
    } finally {
      await page.close();
    }
  });
});
