// Exports in Chromium against the real program: the Items table's Export CSV
// writes what the table shows (after a search, in its sort order) as a CSV
// file in the export folder, Copy puts the same text on the clipboard, and
// the Options page exports every tracked table into a new folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const GEID = '201900000071';

let app;
let browser;
const BOM = '\uFEFF';

before(async () => {
  app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, Type, UI_Category) VALUES
         ('e2e_x_rifle', 'Xport Rifle, "Mk II"', 'WeaponPersonal', 'FPS_Weapon'),
         ('e2e_x_pistol', 'Xport Pistol', 'WeaponPersonal', 'FPS_Weapon'),
         ('e2e_x_snack', 'Yummy Snack', 'Food', 'Misc');
       INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Zoë');
       INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES
         ('${GEID}', 'e2e_x_rifle', '9001', 'Xport Yard', 2, ''),
         ('${GEID}', 'e2e_x_pistol', '9001', 'Xport Yard', 5, 'YES'),
         ('${GEID}', 'e2e_x_snack', '9002', 'Yonder Pier', 1, '');`);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

async function open_tab(hash, ready) {
  const opened = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + hash);
  await opened.page.waitForSelector(ready);
  await dismiss_restart_dialog(opened.page, { within: 1500 });
  return opened;
}

const EXPECTED = [
  'Item,Qty,Location,Citizens,State',
  'Xport Pistol,5,Xport Yard,Zoë,Hangar',
  '"Xport Rifle, ""Mk II""",2,Xport Yard,Zoë,',
  '',
].join('\r\n');

describe('exports', () => {
  test('the Items table exports and copies what it shows', async () => {
    const { page, problems } = await open_tab('#inventory', '#view-inventory .inv-line-stack');
    try {
      await page.fill('#inventory-search', 'xport');
      await page.waitForFunction(() => document.querySelectorAll('#view-inventory .inv-line-stack').length === 2);
      await page.click('#inventory-export');
      const status = page.locator('#inventory-export-status');
      await status.waitFor();
      assert.match(await status.textContent(), /^2 rows saved to .*items_\d{8}_\d{6}\.csv$/);
      const folder = path.join(app.userDir, 'exports');
      const files = fs.readdirSync(folder);
      assert.equal(files.length, 1);
      assert.equal(fs.readFileSync(path.join(folder, files[0]), 'utf8'), BOM + EXPECTED);

      await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(app.mainUrl).origin });
      await page.click('#inventory-copy');
      await page.waitForFunction(() => document.getElementById('inventory-export-status')?.textContent === '2 rows copied as CSV.');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), EXPECTED);
      await screenshot(page, 'export-items');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('Options exports every tracked table into a new folder', async () => {
    const { page, problems } = await open_tab('#options', '#export-ledger');
    try {
      assert.equal(await page.inputValue('#export-folder-input'), path.join(app.userDir, 'exports'));
      const chosen = path.join(app.appdata, 'ledger exports');
      await page.fill('#export-folder-input', chosen);
      await page.click('#export-folder-save');
      await page.waitForFunction(() => document.getElementById('export-folder-status')?.textContent.startsWith('Exports go to'));
      await page.click('#export-ledger');
      await page.waitForFunction(() => / exported to /.test(document.getElementById('export-ledger-status')?.textContent ?? ''));
      const [made] = fs.readdirSync(chosen);
      assert.match(made, /^Hoardex_Ledger_\d{8}_\d{6}$/);
      const inventory = fs.readFileSync(path.join(chosen, made, 'inventory.csv'), 'utf8');
      const lines = inventory.slice(1).trimEnd().split('\r\n');
      assert.equal(lines.length, 1 + Number(app.sql('SELECT COUNT(*) FROM inventory')));
      assert.match(inventory, /e2e_x_pistol/);
      const status = await page.textContent('#export-ledger-status');
      assert.match(status, /^\d+ tables \([\d,]+ rows\) exported to /);
      await screenshot(page, 'export-options');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
