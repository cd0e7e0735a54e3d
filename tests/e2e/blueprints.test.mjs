// The Blueprints view in Chromium against the real program: the library is
// listed once per blueprint with its owners, the category filter and the
// search narrow it, a blueprint is added for a character from the
// catalogue's suggestions, and an owner line's Remove takes it away again;
// each change comes back as the pushed library.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const ADA = '201900000061';
const BO = '201900000062';

let app;
let browser;

before(async () => {
  app = await start_with_fixture(`DELETE FROM master_items WHERE UI_Category LIKE 'BP_%';
       INSERT INTO master_items (ClassName, DisplayName, Type, UI_Category, Description) VALUES
         ('BP_z_rifle', 'Zephyr Rifle', 'WeaponPersonal', 'BP_Weapons_Rifle', 'A rifle.||BP||2m 30s||Frame : Iron 0.02 scu'),
         ('BP_z_cannon', 'Zephyr Cannon', 'WeaponGun', 'BP_Veh_Weapons_Laser', '||BP||9m'),
         ('BP_z_mag', 'Zephyr Magazine', 'WeaponAttachment', 'BP_Ammo_Ballistic', '||BP||10s');
       INSERT INTO character (geid, nickname) VALUES ('${ADA}', 'Ada'), ('${BO}', 'Bo');
       INSERT INTO blueprint (geid, ClassName) VALUES ('${ADA}', 'BP_z_rifle'), ('${BO}', 'BP_z_rifle'), ('${BO}', 'BP_z_cannon');`);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

const shown = (page) =>
  page.$$eval('#view-blueprints .vt-main', (els) =>
    els
      .map((e) => ({ top: new DOMMatrix(getComputedStyle(e).transform).m42, cls: e.dataset.class }))
      .sort((a, b) => a.top - b.top)
      .map((r) => r.cls),
  );

describe('blueprints view', () => {
  test('library with owners, filter, search, add and remove', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#blueprints');
    try {
      await page.waitForSelector('#view-blueprints .vt-main');
      await dismiss_restart_dialog(page, { within: 1000 });
      assert.deepEqual((await shown(page)).sort(), ['BP_z_cannon', 'BP_z_rifle']);
      const rifle = page.locator('#view-blueprints .vt-main[data-class="BP_z_rifle"]');
      assert.equal(await rifle.locator('.bp-c-owners').textContent(), 'Ada, Bo');
      assert.equal(await rifle.locator('.bp-c-category').textContent(), 'Weapons Rifle');
      assert.equal(await page.textContent('#blueprints-count'), '2 of 2 blueprints');

      // The category filter offers the fixed groups; a label narrows the list.
      assert.equal(await page.locator('#blueprints-category optgroup').count(), 5);
      await page.selectOption('#blueprints-category', 'Vehicle Weapons Laser');
      assert.deepEqual(await shown(page), ['BP_z_cannon']);
      await page.selectOption('#blueprints-category', '');
      await page.fill('#blueprints-search', 'ada');
      assert.deepEqual(await shown(page), ['BP_z_rifle']);
      await page.fill('#blueprints-search', '');

      // Add for Ada: the suggestions leave out what Ada owns.
      await page.selectOption('#blueprints-character', ADA);
      await page.fill('#blueprints-add-name', 'Zephyr');
      await page.waitForFunction(() => document.querySelectorAll('#blueprints-suggestions option').length === 2);
      const offered = await page.$$eval('#blueprints-suggestions option', (os) => os.map((o) => o.value));
      assert.deepEqual(offered, ['Zephyr Cannon', 'Zephyr Magazine']);
      await page.fill('#blueprints-add-name', 'Zephyr Magazine');
      await page.click('#blueprints-add-button');
      await page.waitForSelector('#view-blueprints .vt-main[data-class="BP_z_mag"]');
      // The pushed library may come before the call's answer: wait for the message.
      const message = (text) => page.waitForFunction((t) => document.getElementById('blueprints-message')?.textContent === t, text);
      await message('Added Zephyr Magazine.');
      assert.equal(app.sql(`SELECT COUNT(*) FROM blueprint WHERE geid='${ADA}' AND ClassName='BP_z_mag'`), '1');
      // The same again is refused and says so.
      await page.fill('#blueprints-add-name', 'Zephyr Magazine');
      await page.click('#blueprints-add-button');
      await page.waitForSelector('#blueprints-message.status-error');

      // Remove Bo's rifle from the open line; Ada keeps hers.
      await rifle.click();
      const bo_line = page.locator(`#view-blueprints .vt-sub[data-geid="${BO}"]`);
      await bo_line.locator('.bp-remove').click();
      await page.waitForFunction(() => document.querySelector('#view-blueprints .vt-main[data-class="BP_z_rifle"] .bp-c-owners')?.textContent === 'Ada');
      await message('Removed Zephyr Rifle from Bo.');
      assert.equal(app.sql(`SELECT COUNT(*) FROM blueprint WHERE ClassName='BP_z_rifle'`), '1');
      await screenshot(page, 'blueprints');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
