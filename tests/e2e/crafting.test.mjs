// The Crafting view in Chromium against the real program and its real seed
// (the P4-AR rifle blueprint with its quality bands and base stats): stocks
// are added through the form, the craft window offers a stock per slot and
// its stat preview follows the picked quality, the craft is queued and the
// stock goes down, and completing it books the rifle at the chosen place.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const ADA = '201900000071';
const RIFLE_BP = 'BP_CRAFT_behr_rifle_ballistic_01';

let app;
let browser;

before(async () => {
  app = await start_with_fixture(`INSERT INTO character (geid, nickname) VALUES ('${ADA}', 'Ada');
       INSERT INTO blueprint (geid, ClassName) VALUES ('${ADA}', '${RIFLE_BP}');`);
  for (const [name, scu, quality] of [['Aluminum', 0.1, 900], ['Hephaestanite', 0.05, 500], ['Iron', 0.05, 200]])
    assert.equal(await app.call('update_crafting_inventory', name, scu, 0, quality, ADA, 'Area18'), true);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

const change_of = (page, stat, mode = '') => page.locator(`#craft-preview tr[data-stat="${stat}"][data-mode="${mode}"] .craft-change`).textContent();

describe('crafting view', () => {
  test('add stocks, craft with a preview, queue, complete', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#crafting');
    try {
      await page.waitForSelector('#view-crafting .vt-main[data-resource="Iron"]');
      await dismiss_restart_dialog(page, { within: 1000 });
      assert.equal(await page.textContent('#craft-count'), '3 of 3 resources');

      // A second Iron stock of the best quality, through the form; the name comes from the resource list.
      await page.selectOption('#craft-add-character', ADA);
      await page.fill('#craft-add-name', 'Iro');
      await page.waitForFunction(() => [...document.querySelectorAll('#craft-add-names option')].some((o) => o.value === 'Iron'));
      await page.fill('#craft-add-name', 'Iron');
      await page.fill('#craft-add-quality', '1000');
      await page.fill('#craft-add-place', 'Area18');
      await page.fill('#craft-add-amount', '0.0504');
      await page.click('#craft-add-button');
      await page.waitForSelector('#craft-message:has-text("Added 0.05 SCU of Iron")');
      const iron = page.locator('#view-crafting .vt-main[data-resource="Iron"]');
      await page.waitForFunction(() => document.querySelector('#view-crafting .vt-main[data-resource="Iron"]')?.textContent.includes('0.1 SCU'));
      await iron.click();
      await page.waitForSelector('#view-crafting .craft-stock-line[data-quality="1000"]');
      assert.match(await page.locator('#view-crafting .craft-stock-line[data-quality="1000"]').textContent(), /Ada.*Q1000.*Area18.*0\.05 SCU/);
      await screenshot(page, 'crafting-table');

      // The craft window: pick the blueprint, the recipe's slots and time appear.
      await page.click('#craft-open');
      await page.waitForSelector('#craft-window');
      await page.selectOption('#craft-character', ADA);
      await page.waitForFunction(() => document.querySelectorAll('#craft-blueprint option').length > 1);
      await page.selectOption('#craft-blueprint', RIFLE_BP);
      await page.waitForSelector('#craft-slots .craft-slot[data-slot="Barrel"]');
      assert.equal(await page.locator('#craft-slots .craft-slot').count(), 3);
      assert.match(await page.textContent('#craft-time'), /2m 30s/);

      // Barrel starts at the best Iron (Q1000): damage +7.5 %, fire rate +12 %.
      const barrel = page.locator('.craft-slot[data-slot="Barrel"] select');
      await page.waitForFunction(() => document.querySelector('#craft-preview tr[data-stat="gpp_weapon_damage"] .craft-change')?.textContent === '+7.5 %');
      assert.equal(await change_of(page, 'gpp_weapon_firerate'), '+12 %');
      assert.match(await page.locator('#craft-preview tr[data-stat="__dps__"] .craft-value').textContent(), /162 → 195\.05/);
      await screenshot(page, 'crafting-window-q1000');
      // Q200 Iron: 0.925 + 0.15 × 0.2 = 0.955 -> −4.5 %.
      await barrel.selectOption({ label: 'Q200 · Area18 · 0.05 SCU' });
      await page.waitForFunction(() => document.querySelector('#craft-preview tr[data-stat="gpp_weapon_damage"] .craft-change')?.textContent === '−4.5 %');
      assert.equal(await page.locator('#craft-preview tr[data-stat="gpp_weapon_damage"] .craft-change').getAttribute('class'), 'craft-change bad');
      await screenshot(page, 'crafting-window-q200');

      // Queue it for Area18: the Q200 Iron goes from 0.05 to 0.03 SCU.
      await page.fill('#craft-place', 'Area18');
      await page.click('#craft-submit');
      await page.waitForSelector('#craft-window', { state: 'detached' });
      await page.waitForSelector('#craft-queue .craft-entry');
      assert.match(await page.textContent('#craft-queue .craft-entry'), /1 × P4-AR Rifle/);
      assert.equal(app.sql(`SELECT SCU FROM crafting WHERE geid = '${ADA}' AND DisplayName = 'Iron' AND Quality = 200`), '0.03');
      assert.equal(app.sql(`SELECT SCU FROM crafting WHERE geid = '${ADA}' AND DisplayName = 'Iron' AND Quality = 1000`), '0.05');
      await page.waitForSelector('#view-crafting .craft-stock-line[data-quality="200"]:has-text("0.03 SCU")');

      // Complete: the entry says so and the rifle is in Ada's items at Area18.
      await page.click('#craft-queue .craft-complete');
      await page.waitForSelector('#craft-queue .craft-done');
      assert.equal(app.sql(`SELECT Count FROM inventory WHERE geid = '${ADA}' AND ClassName = 'behr_rifle_ballistic_01' AND LocationName = 'Area18'`), '1');
      const items = await app.call('get_merged_inventory');
      assert.ok(items.some((r) => JSON.stringify(r).includes('P4-AR Rifle') && JSON.stringify(r).includes('Area18')));
      await screenshot(page, 'crafting-queue-completed');

      // Removing the completed entry empties the queue; the stocks stay taken.
      await page.click('#craft-queue .craft-cancel');
      await page.waitForSelector('#craft-queue .craft-entry', { state: 'detached' });
      assert.equal(app.sql(`SELECT SCU FROM crafting WHERE geid = '${ADA}' AND DisplayName = 'Iron' AND Quality = 200`), '0.03');
      assert.deepEqual(problems, []);
    } catch (e) {
      await screenshot(page, 'crafting-failure');
      throw e;
    } finally {
      await page.close();
    }
  });
});
