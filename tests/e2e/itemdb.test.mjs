// The Item database view in Chromium against the real program: a fixture
// catalogue is shown whole in the back end's order (entries without a name
// or with an untranslated "@" key left out), the search and the category
// filter narrow it, a heading sorts it, and an entry opens into its
// description, by mouse and by keyboard.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

let app;
let browser;

before(async () => {
  // The catalogue is replaced by a made-up one, so the whole table is known.
  app = await start_with_fixture(`DELETE FROM master_items;
       INSERT INTO master_items (ClassName, UUID, DisplayName, Type, SubType, UI_Category, Description) VALUES
         ('z_rifle', 'uuid-0001', 'Zephyr Rifle', 'WeaponPersonal', 'Medium', 'FPS_Weapon', 'Manufacturer: Zeta Arms' || char(10) || char(10) || 'A rifle for tests.'),
         ('z_pistol', NULL, 'Zephyr Pistol', 'WeaponPersonal', 'Small', 'FPS_Weapon', NULL),
         ('z_helmet', NULL, 'Zephyr Helmet', 'Char_Armor_Helmet', 'Heavy', 'FPS_Armor', NULL),
         ('z_crate', NULL, 'Zephyr Crate', NULL, NULL, NULL, NULL),
         ('z_mail', NULL, 'Mail @ Zephyr', 'Misc', NULL, 'Misc', NULL),
         ('z_long', NULL, 'Zephyr ${'Very Long '.repeat(12)}Name', 'Misc', NULL, 'Misc', NULL),
         ('z_key', NULL, '@item_Name_z_key', 'Misc', NULL, 'Misc', NULL),
         ('z_blank', NULL, '', 'Misc', NULL, 'Misc', NULL),
         ('z_null', NULL, NULL, 'Misc', NULL, 'Misc', NULL);`);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

/** The entry lines on screen, top to bottom, as their class names. */
const shown = (page) =>
  page.$$eval('#view-itemdb .vt-main', (els) =>
    els
      .map((e) => ({ top: new DOMMatrix(getComputedStyle(e).transform).m42, cls: e.dataset.class }))
      .sort((a, b) => a.top - b.top)
      .map((r) => r.cls),
  );

describe('item database view', () => {
  test('shows the catalogue; search and category narrow it; sorting and opening', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#itemdb');
    try {
      await page.waitForSelector('#view-itemdb .vt-main');
      await dismiss_restart_dialog(page, { within: 1000 });
      // The back end's order: no category first, then by category and name.
      assert.deepEqual(await shown(page), ['z_crate', 'z_helmet', 'z_pistol', 'z_rifle', 'z_mail', 'z_long']);
      assert.equal(await page.textContent('#itemdb-count'), '6 of 6 entries');
      const rifle = page.locator('#view-itemdb .vt-main[data-class="z_rifle"]');
      assert.equal(await rifle.locator('.idb-c-name').textContent(), '▸Zephyr Rifle');
      assert.equal(await rifle.locator('.idb-c-category').textContent(), 'FPS_Weapon');
      assert.equal(await rifle.locator('.idb-c-type').textContent(), 'WeaponPersonal · Medium');

      // Search: every word, any case.
      await page.fill('#itemdb-search', 'ZEPHYR weaponpersonal');
      assert.deepEqual(await shown(page), ['z_pistol', 'z_rifle']);
      assert.equal(await page.textContent('#itemdb-count'), '2 of 6 entries');
      await page.fill('#itemdb-search', 'nothing like it');
      assert.deepEqual(await shown(page), []);
      assert.equal(await page.textContent('#itemdb-empty'), 'Nothing matches.');
      await page.fill('#itemdb-search', '');

      // Category filter, alone and with a search.
      const options = await page.$$eval('#itemdb-category option', (els) => els.map((e) => e.textContent));
      assert.deepEqual(options, ['All categories', 'No category', 'FPS_Armor', 'FPS_Weapon', 'Misc']);
      await page.selectOption('#itemdb-category', 'FPS_Weapon');
      assert.deepEqual(await shown(page), ['z_pistol', 'z_rifle']);
      await page.fill('#itemdb-search', 'rifle');
      assert.deepEqual(await shown(page), ['z_rifle']);
      await page.fill('#itemdb-search', '');
      await page.selectOption('#itemdb-category', { label: 'No category' });
      assert.deepEqual(await shown(page), ['z_crate']);
      await page.selectOption('#itemdb-category', '');

      // A heading sorts: by name, then the other way.
      await page.click('#itemdb-sort-DisplayName');
      assert.deepEqual(await shown(page), ['z_mail', 'z_crate', 'z_helmet', 'z_pistol', 'z_rifle', 'z_long']);
      assert.equal(await page.getAttribute('#view-itemdb [role="columnheader"]:has(#itemdb-sort-DisplayName)', 'aria-sort'), 'ascending');
      await page.click('#itemdb-sort-DisplayName');
      assert.deepEqual(await shown(page), ['z_long', 'z_rifle', 'z_pistol', 'z_helmet', 'z_crate', 'z_mail']);

      // Opening an entry shows its description line by line, then its UUID.
      await page.click('#itemdb-sort-DisplayName'); // back to A-Z: the rifle is last but one
      await rifle.click();
      const details = () => page.$$eval('#view-itemdb .idb-detail', (els) => els.map((e) => e.textContent));
      assert.deepEqual(await details(), ['Manufacturer: Zeta Arms', 'A rifle for tests.', 'UUID uuid-0001']);
      await screenshot(page, 'itemdb');
      // The keyboard: Left closes it, Down moves on, Enter on an entry without a description does nothing.
      await page.keyboard.press('ArrowLeft');
      assert.deepEqual(await details(), []);
      await page.keyboard.press('ArrowUp');
      assert.equal(await page.evaluate(() => document.activeElement?.dataset.class), 'z_pistol');
      await page.keyboard.press('Enter');
      assert.deepEqual(await details(), []);
      await page.keyboard.press('End');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      assert.deepEqual((await details()).length, 3);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('900×600 with a real scroll bar: columns under their headings, text at least 12 px, long names cut with a tooltip', async () => {
    const small = await launch({ viewport: { width: 900, height: 600 }, classic_scrollbars: true });
    const { page, problems } = await open_page(small.context, app.mainUrl.replace(/#.*$/, '') + '#itemdb');
    try {
      await page.waitForSelector('#view-itemdb .vt-main');
      await dismiss_restart_dialog(page, { within: 0 });
      await screenshot(page, 'itemdb-900x600');
      const got = await page.evaluate(() => {
        const head = document.querySelector('#view-itemdb .vt-head');
        const line = document.querySelector('#view-itemdb .vt-main[data-class="z_long"]');
        const left = (root, cls) => root.querySelector('.' + cls).getBoundingClientRect().left;
        const cells = [...document.querySelectorAll('#view-itemdb .vt-cell, #view-itemdb .vt-head-cell button, #view-itemdb .vt-head-cell span')];
        const name = line.querySelector('.idb-c-name');
        return {
          wide: document.documentElement.scrollWidth - document.documentElement.clientWidth,
          offsets: ['idb-c-name', 'idb-c-category', 'idb-c-type', 'idb-c-class'].map((c) => Math.round(left(line, c) - left(head, c))),
          smallest: Math.min(...cells.map((e) => parseFloat(getComputedStyle(e).fontSize))),
          name_cut: name.scrollWidth > name.clientWidth,
          name_title: name.getAttribute('title'),
        };
      });
      assert.ok(got.wide <= 0, `page wider than the window by ${got.wide}px`);
      assert.deepEqual(got.offsets, [0, 0, 0, 0]);
      assert.ok(got.smallest >= 12, `text of ${got.smallest}px`);
      assert.ok(got.name_cut, 'the long name fits: the fixture does not test the cut');
      assert.equal(got.name_title, 'Zephyr ' + 'Very Long '.repeat(12) + 'Name');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
      await small.close();
    }
  });
});
