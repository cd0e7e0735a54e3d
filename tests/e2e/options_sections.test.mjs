// The Options page's localization patch and home sections in Chromium against
// the real program: ticked customisations reach the game folder's global.ini
// (or an export folder, leaving the game folder alone), and a home chosen for
// one character is stored and shown for that character only.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { start } from '../blackbox/harness.mjs';
import { launch, open_page, screenshot } from './browser.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const rules = JSON.parse(fs.readFileSync(new URL('../../database/customglobal.json', import.meta.url), 'utf8'));
const [ruleKey, ruleText] = Object.entries(rules.component_enhanced)[0];

let app;
let browser;
let dbPath;
let out;
const sql = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath, text], { encoding: 'utf8' }).trim();
const iniIn = (root) => path.join(root, 'data', 'Localization', 'english', 'global.ini');

before(async () => {
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-e2e-loc-'));
  app = await start({ gameLog: 'an older session\n' });
  const ev = app.events('main');
  await ev.opened;
  await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 15000);
  dbPath = path.join(app.userDir, `sc_data_${version}.db`);
  fs.writeFileSync(path.join(app.userDir, `global_${version}.ini`), `Frontend_PU_Version=Alpha\n${ruleKey}=Plain\nui_Other=kept\n`);
  sql(`INSERT INTO character (geid, nickname) VALUES ('701', 'Mira'), ('702', 'Tovo');
       INSERT INTO location (location_key, location_name) VALUES ('zz_home_a', 'Home Alpha'), ('zz_home_b', 'Home Beta');`);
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
  await page.waitForSelector('#localization-apply');
  await page
    .waitForSelector('#hoardex-patch-restart-modal', { timeout: 1500 })
    .then(() => page.evaluate(() => document.getElementById('hoardex-patch-restart-modal')?.remove()))
    .catch(() => {});
  return opened;
}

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
      const label = sql('SELECT patch FROM version LIMIT 1');
      const deployed = `Frontend_PU_Version=${label} - HOARDEX Enhanced\r\n${ruleKey}=${ruleText}\r\nui_Other=kept\r\n`;
      assert.equal(fs.readFileSync(iniIn(app.gameDir), 'utf8'), deployed);
      assert.match(fs.readFileSync(path.join(app.gameDir, 'user.cfg'), 'utf8'), /^g_language = english\r?\n$/);

      // Exported: the game folder keeps what it has.
      await page.check('#localization-custom');
      assert.equal(await page.isDisabled('#localization-apply'), true);
      const target = path.join(out, 'export');
      await page.fill('#localization-folder-input', target);
      await page.click('#localization-apply');
      await page.waitForFunction(
        () => document.getElementById('localization-status')?.textContent === 'global.ini and user.cfg exported.',
      );
      assert.equal(fs.readFileSync(iniIn(target), 'utf8'), deployed);
      assert.equal(fs.readFileSync(iniIn(app.gameDir), 'utf8'), deployed);

      // A refusal is shown as the back end words it.
      fs.writeFileSync(path.join(out, 'a-file'), 'x');
      await page.fill('#localization-folder-input', path.join(out, 'a-file'));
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
      await page.waitForSelector('#home-list [data-geid="701"]');
      assert.equal(await page.textContent('#home-list [data-geid="701"] .kv-value'), 'Not set');
      await page.selectOption('#home-citizen', '701');
      await page.waitForFunction(() => [...document.querySelectorAll('#home-location option')].some((o) => o.value === 'zz_home_b'));
      await page.selectOption('#home-location', 'zz_home_b');
      await page.click('#home-save');
      await page.waitForFunction(() => document.getElementById('home-status')?.textContent === 'Home of Mira set to Home Beta.');
      await page.waitForFunction(
        () => document.querySelector('#home-list [data-geid="701"] .kv-value')?.textContent === 'Home Beta',
      );
      assert.equal(await page.textContent('#home-list [data-geid="702"] .kv-value'), 'Not set');
      assert.equal(sql(`SELECT group_concat(geid || ':' || COALESCE(home, '-')) FROM character WHERE geid IN ('701', '702')`), '701:zz_home_b,702:-');
      // Choosing the character again shows the home it has.
      await page.selectOption('#home-citizen', '702');
      await page.selectOption('#home-citizen', '701');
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
