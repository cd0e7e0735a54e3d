// The Storage, Loadout and Collection views in Chromium against the real
// program, on a small made-up ledger: boxes grouped by place with their
// edits; the body diagram's slot states, attachments and gender switch; the
// contracts' progress, completion and filters.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const GEID = '201900000091';
const OTHER = '201900000092';
const U = 'Body_ItemPort:Armor_Undersuit';

let app;
let browser;

before(async () => {
  app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, Description, TagDatabase, SubType, UI_Category) VALUES
         ('vx_cup', 'Vexil Cup', '', NULL, NULL, 'Misc'),
         ('vx_gem', 'Vexil Gem', '', NULL, NULL, 'Misc'),
         ('vx_suit', 'Vexil Undersuit', 'A thin suit.', 'undersuit', 'Light', 'Armor'),
         ('vx_core', 'Vexil Core', 'Made-up core.', 'Armor,Medium', 'Medium', 'Armor'),
         ('vx_pistol', 'Vexil Pistol', '', NULL, NULL, 'FPS_Weapon'),
         ('vx_can', 'Vexil Suppressor', '', NULL, NULL, 'FPS_Attachment'),
         ('vx_rock', 'Vexil Rock', '', NULL, NULL, 'Misc'), ('vx_ore', 'Vexil Ore', '', NULL, NULL, 'Misc');
       INSERT INTO location (location_key, location_name, inventory_id) VALUES ('vx_a', 'Vexil Alpha Dock', '7101'), ('vx_b', 'Vexil Beta Yard', '7102');
       INSERT INTO character (geid, nickname, gender) VALUES ('${GEID}', 'Vexa', 'M'), ('${OTHER}', 'Orin', NULL);
       INSERT INTO ship (geid, ClassName, ShipName) VALUES ('${GEID}', 'vx_ship', 'Vexil Wing');
       INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName, BoxName) VALUES
         ('${GEID}', 'box_s', 'Vexil Crate', '7501', 'Vexil Alpha Dock', NULL),
         ('${GEID}', 'box_s', 'Vexil Chest', '7502', 'Vexil Beta Yard', 'Gems'),
         ('${OTHER}', 'box_s', 'Vexil Locker', '7503', 'Vexil Alpha Dock', NULL);
       INSERT INTO inventory (geid, ClassName, LocationID, StorageID, Count) VALUES
         ('${GEID}', 'vx_cup', '7501', '7501', 2), ('${GEID}', 'vx_gem', '7501', '7501', 1),
         ('${GEID}', 'vx_gem', '7502', '7502', 5), ('${OTHER}', 'vx_cup', '7503', '7503', 1),
         ('${GEID}', 'vx_rock', '7101', NULL, 2), ('${OTHER}', 'vx_rock', '7102', NULL, 1), ('${GEID}', 'vx_ore', '7102', NULL, 5);
       INSERT INTO component (geid, ClassName, LocationID, Count) VALUES ('${GEID}', 'VX_ORE', '7101', 1);
       INSERT INTO loadout (geid, port_path, ClassName) VALUES
         ('${GEID}', '${U}', 'vx_suit'), ('${GEID}', '${U}:Armor_Torso', 'vx_core'),
         ('${GEID}', '${U}:Armor_Legs:wep_sidearm', 'vx_pistol'),
         ('${GEID}', '${U}:Armor_Legs:wep_sidearm:barrel_attach', 'vx_can'),
         ('${OTHER}', 'Body_ItemPort:Clothing_Torso_0', 'vx_cup');
       DELETE FROM collection_item; DELETE FROM collection_contract;
       INSERT INTO collection_contract (contract_key, display_name, category, reputation) VALUES
         ('vx_cups', 'Cup collector', 'Vexil', 0), ('vx_gems', 'Gem hoarder', 'Vexil', 4), ('vx_key', 'Yard key', 'Vexil Yard', NULL);
       INSERT INTO collection_item (contract_key, item_type, class_name, amount) VALUES
         ('vx_cups', 'requirement', 'vx_rock', 3), ('vx_gems', 'requirement', 'vx_ore', 4),
         ('vx_gems', 'reward', 'vx_core', 1), ('vx_key', 'requirement', 'vx_ore', 10);`);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

async function open_view(id, ready) {
  const opened = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#' + id);
  const { page } = opened;
  await page.waitForSelector(ready);
  // A fresh start applies the payload and shows the restart notice; it is not under test here.
  await dismiss_restart_dialog(page, { within: 1500 });
  return opened;
}

const boxes = (page) =>
  page.$$eval('#view-storage .sto-box', (els) =>
    els
      .map((e) => ({ top: new DOMMatrix(getComputedStyle(e).transform).m42, id: e.dataset.id, text: e.textContent }))
      .sort((a, b) => a.top - b.top)
      .map((r) => r.id),
  );

describe('storage view', () => {
  test('groups boxes by place and edits them', async () => {
    const { page, problems } = await open_view('storage', '#view-storage .sto-box');
    try {
      // Sorted by place, then name; the places list counts boxes.
      assert.deepEqual(await boxes(page), ['7501', '7503', '7502']);
      const places = await page.$$eval('#storage-places [data-place]', (els) => els.map((e) => e.dataset.place + ':' + e.querySelector('.sto-place-n').textContent));
      assert.deepEqual(places, ['Vexil Alpha Dock:2', 'Vexil Beta Yard:1']);
      await page.click('#storage-places [data-place="Vexil Beta Yard"]');
      assert.deepEqual(await boxes(page), ['7502']);
      assert.match(await page.locator('.sto-box[data-id="7502"]').textContent(), /Vexil Chest\s*Gems/);
      await page.click('#storage-places .sto-place >> nth=0');

      // Contents open under their box.
      await page.click('.sto-box[data-id="7501"] .vt-caret');
      const items = await page.$$eval('.sto-item[data-id="7501"]', (els) => els.map((e) => e.dataset.cls).sort());
      assert.deepEqual(items, ['vx_cup', 'vx_gem']);

      // Label.
      await page.click('.sto-box[data-id="7501"] button:has-text("Label")');
      await page.fill('#storage-dialog-label', ' Cups ');
      await page.click('#storage-dialog-ok');
      await page.waitForSelector('#storage-status');
      await page.waitForFunction(() => /Cups/.test(document.querySelector('.sto-box[data-id="7501"]')?.textContent ?? ''));
      assert.equal(app.sql(`SELECT BoxName FROM storage WHERE StorageID = '7501'`), 'Cups');

      // Relocate, with the place suggestions.
      await page.click('.sto-box[data-id="7501"] button:has-text("Relocate")');
      await page.fill('#storage-dialog-place', 'Beta Y');
      await page.waitForFunction(() => document.querySelectorAll('#storage-dialog-place-options option').length > 0);
      assert.deepEqual(await page.$$eval('#storage-dialog-place-options option', (els) => els.map((e) => e.value)), ['Vexil Beta Yard']);
      assert.deepEqual(await page.$$eval('#storage-dialog-ship option', (els) => els.map((e) => e.value).filter(Boolean)), ['Vexil Wing']);
      await page.fill('#storage-dialog-place', 'Vexil Beta Yard');
      await page.click('#storage-dialog-ok');
      await page.waitForFunction(() => document.querySelector('#storage-places [data-place="Vexil Beta Yard"] .sto-place-n')?.textContent === '2');
      assert.equal(app.sql(`SELECT LocationName FROM storage WHERE StorageID = '7501'`), 'Vexil Beta Yard');

      // Remove one stack, then delete a box.
      await page.click('.sto-item[data-id="7501"][data-cls="vx_gem"] button:has-text("Remove")');
      await page.click('#storage-dialog-ok');
      await page.waitForFunction(() => !document.querySelector('.sto-item[data-id="7501"][data-cls="vx_gem"]'));
      await page.click('.sto-box[data-id="7503"] button:has-text("Delete")');
      await page.click('#storage-dialog-ok');
      await page.waitForFunction(() => !document.querySelector('.sto-box[data-id="7503"]'));
      assert.equal(app.sql(`SELECT COUNT(*) FROM inventory WHERE StorageID IN ('7503')`), '0');
      assert.match(await page.textContent('#storage-count'), /2 of 2 containers/);
      await screenshot(page, 'storage');

      // A box that went meanwhile: the dialog says why nothing changed.
      app.sql(`DELETE FROM storage WHERE StorageID = '7502'`);
      await page.click('.sto-box[data-id="7502"] button:has-text("Label")');
      await page.fill('#storage-dialog-label', 'Late');
      await page.click('#storage-dialog-ok');
      await page.waitForFunction(() => document.getElementById('storage-dialog-error')?.textContent !== '');
      assert.equal(await page.textContent('#storage-dialog-error'), 'No such container is recorded for this character.');
      await page.click('#storage-dialog-cancel');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

const state_of = (page, slot) => page.getAttribute(`#loadout-diagram [data-slot="${slot}"]`, 'data-state');

describe('loadout view', () => {
  test('draws the slots on the body, attachments under their weapon, and switches gender', async () => {
    const { page, problems } = await open_view('loadout', '#loadout-diagram');
    try {
      assert.equal(await page.inputValue('#loadout-citizen'), OTHER); // Orin comes first by name
      await page.selectOption('#loadout-citizen', GEID);
      await page.waitForSelector('#loadout-diagram[data-type="armor"] [data-slot="B"]');
      assert.match(await page.textContent('#loadout-model'), /Armour · Medium armour/);
      const states = {};
      for (const s of ['A', 'B', 'C', 'G1', 'G2', 'G3', 'J1', 'J2', 'P2']) states[s] = await state_of(page, s);
      assert.deepEqual(states, {
        A: 'empty', B: 'active', C: 'active', G1: 'active', G2: 'active', G3: 'empty', J1: 'empty', J2: 'locked', P2: 'locked',
      });
      // The three states differ at a glance: fill and outline of their boxes.
      const look = (slot) =>
        page.$eval(`#loadout-diagram [data-slot="${slot}"] .slot-box`, (e) => {
          const s = getComputedStyle(e);
          return [s.fill, s.strokeDasharray, getComputedStyle(e.parentElement).opacity].join('|');
        });
      const looks = new Set([await look('G1'), await look('G3'), await look('J2')]);
      assert.equal(looks.size, 3);
      assert.equal(await page.locator('#loadout-diagram [data-slot="J2"] .slot-lock').count(), 1);

      // The worn list puts the barrel under the pistol.
      const pistol = page.locator('#loadout-worn > li[data-slot="G1"]');
      assert.match(await pistol.locator('.lo-worn-item').textContent(), /Sidearm\s*Vexil Pistol/);
      assert.deepEqual(await pistol.locator('.lo-att').evaluateAll((els) => els.map((e) => e.dataset.slot + ':' + e.dataset.state)), [
        'G2:active', 'G3:empty', 'G4:empty',
      ]);

      // Gender switch: stored, and the figure changes.
      assert.equal(await page.getAttribute('#loadout-diagram .body', 'data-gender'), 'M');
      await page.click('#loadout-gender-F');
      await page.waitForSelector('#loadout-diagram .body[data-gender="F"]');
      assert.equal(app.sql(`SELECT gender FROM character WHERE geid = '${GEID}'`), 'F');

      // The other character wears clothing.
      await page.selectOption('#loadout-citizen', OTHER);
      await page.waitForSelector('#loadout-diagram[data-type="clothing"]');
      assert.equal(await state_of(page, 'cE'), 'active');
      assert.equal(await state_of(page, 'cH2'), 'locked');

      // A pushed record for the character shown replaces the figure.
      await page.evaluate(() =>
        window.receiveLoadoutData({ type: 'armor', slots: { A: { state: 'active', name: 'Pushed Helmet', icon: 'graphic/x.svg', db_path: 'p' } }, model: 'heavy', gender: 'M' }),
      );
      await page.waitForSelector('#loadout-diagram[data-type="armor"] [data-slot="A"][data-state="active"]');
      assert.match(await page.textContent('#loadout-model'), /Heavy armour/);
      await screenshot(page, 'loadout');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

const cards = (page) =>
  page.$$eval('#collection-groups .col-card', (els) =>
    els.map((e) => `${e.dataset.key}:${e.dataset.complete}:${e.querySelector('.col-bar').getAttribute('aria-valuenow')}`),
  );

describe('collection view', () => {
  test('shows progress per contract, marks complete ones, filters by character and category', async () => {
    const { page, problems } = await open_view('collection', '#collection-groups .col-card');
    try {
      // All characters: 3 rocks (2 + 1), 6 ore (5 items + 1 component of another letter case).
      await page.waitForFunction(() => document.querySelectorAll('#collection-groups .col-card').length === 3);
      assert.deepEqual(await cards(page), ['vx_cups:true:100', 'vx_gems:true:100', 'vx_key:false:60']);
      assert.deepEqual(await page.$$eval('#collection-groups .col-group', (els) => els.map((e) => e.dataset.category)), ['Vexil', 'Vexil Yard']);
      assert.equal(await page.locator('.col-card[data-key="vx_cups"] .col-badge').textContent(), 'Complete');
      assert.match(await page.textContent('.col-card[data-key="vx_key"] .col-qty'), /6 \/ 10/);
      assert.match(await page.textContent('.col-card[data-key="vx_gems"] .col-rewards'), /Vexil Core.*4 × Reputation/);

      // One character's holdings.
      await page.selectOption('#collection-citizen', OTHER);
      await page.waitForFunction(() => document.querySelector('.col-card[data-key="vx_gems"]')?.dataset.complete === 'false');
      assert.deepEqual(await cards(page), ['vx_cups:false:33', 'vx_gems:false:0', 'vx_key:false:0']);
      await page.selectOption('#collection-citizen', GEID);
      await page.waitForFunction(() => document.querySelector('.col-card[data-key="vx_gems"]')?.dataset.complete === 'true');
      assert.deepEqual(await cards(page), ['vx_cups:false:67', 'vx_gems:true:100', 'vx_key:false:60']);

      // One category.
      await page.selectOption('#collection-citizen', '');
      await page.click('#collection-categories button:has-text("Vexil Yard")');
      await page.waitForFunction(() => document.querySelectorAll('#collection-groups .col-card').length === 1);
      assert.deepEqual(await cards(page), ['vx_key:false:60']);
      await screenshot(page, 'collection');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
