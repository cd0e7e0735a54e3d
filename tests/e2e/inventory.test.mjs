// The Items view in Chromium against the real program: a fixture ledger is
// shown, searched, filtered and sorted; a manual add changes a count; a move
// appended to the Game.log reaches the open table through the ledger's push
// without losing the user's sort, search, open stack or scroll; and the time
// to draw 10,000 stacks is measured (printed, not asserted).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const GEID = '201900000077';
const OTHER = '201900000078';
const LOC = `${GEID}:Location:7001`;

let seq = 0;
const stamp = () => `<2026-03-04T11:${String(Math.floor(seq / 60) % 60).padStart(2, '0')}:${String(seq++ % 60).padStart(2, '0')}.000Z>`;
const queued = (req, src, tgt, item, amount = 1) =>
  `${stamp()} [Notice] <InventoryManagementRequest> Queued Request[${req}] Type[Move] for 'Quill' [${GEID}] ` +
  `Source Inventory[${src}] Target Inventory[${tgt}]. Source[${item}] amount[${amount}] rank[]. Target[NULL] amount[0] rank[]. ` +
  `Item[NONE] action[None]. RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]`;
const done = (req) =>
  `${stamp()} [Notice] <InventoryManagement> Request[${req}] for 'Quill' [${GEID}] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]`;

let app;
let browser;
const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));

before(async () => {
  // Made-up catalogue entries and a small ledger of two characters.
  app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, Type, SubType, Description, UI_Category) VALUES
         ('e2e_rifle', 'Zephyr Test Rifle', 'WeaponPersonal', 'Medium', 'Class: Energy (Laser)', 'FPS_Weapon'),
         ('e2e_pistol', 'Zephyr Test Pistol', 'WeaponPersonal', 'Small', '', 'FPS_Weapon'),
         ('e2e_helmet', 'Zephyr Test Helmet', 'Char_Armor_Helmet', 'Heavy', '', 'FPS_Armor'),
         ('e2e_snack', 'Zephyr Test Snack', 'Food', '', '', 'Misc');
       INSERT INTO location (location_key, location_name, inventory_id) VALUES
         ('e2e_testville', 'Zephyr Testville', '7001'), ('e2e_dock', 'Zephyr Dock', '7002');
       INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Quill'), ('${OTHER}', 'Marlow');
       INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES
         ('${GEID}', 'e2e_rifle', '7001', 'Zephyr Testville', 2, ''),
         ('${OTHER}', 'e2e_rifle', '7002', 'Zephyr Dock', 1, 'YES'),
         ('${GEID}', 'e2e_pistol', '7001', 'Zephyr Testville', 4, ''),
         ('${OTHER}', 'e2e_snack', '7002', 'Zephyr Dock', 9, '');
       INSERT INTO loadout (geid, port_path, ClassName) VALUES ('${GEID}', 'head', 'e2e_helmet');`, { waitLogPath: true });
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

/** Opens the Items view, with the start-up restart notice (payload applied) out of the way. */
async function open_items() {
  const opened = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#inventory');
  const { page } = opened;
  await page.waitForSelector('#view-inventory .inv-line-stack');
  await dismiss_restart_dialog(page, { within: 1500 });
  return opened;
}

/** The stack lines on screen: [name, qty] in order. */
const stack_rows = (page) =>
  page.$$eval('#view-inventory .inv-line-stack', (els) =>
    els
      .map((e) => ({ top: new DOMMatrix(getComputedStyle(e).transform).m42, name: e.dataset.name, qty: e.querySelector('.inv-qty').textContent }))
      .sort((a, b) => a.top - b.top)
      .map((r) => [r.name, r.qty]),
  );
const zephyr = async (page) => (await stack_rows(page)).filter(([n]) => n.startsWith('Zephyr'));

describe('items view', () => {
  test('shows the fixture, narrows by search, character and filter, sorts, expands', async () => {
    const { page, problems } = await open_items();
    try {
      assert.deepEqual(await zephyr(page), [
        ['Zephyr Test Helmet', '1'],
        ['Zephyr Test Pistol', '4'],
        ['Zephyr Test Rifle', '3'],
        ['Zephyr Test Snack', '9'],
      ]);
      const rifle = page.locator('.inv-line-stack[data-name="Zephyr Test Rifle"]');
      assert.equal(await rifle.locator('.inv-c-location').textContent(), 'Zephyr Dock, Zephyr Testville');
      assert.equal(await rifle.locator('.inv-c-citizens').textContent(), 'Marlow, Quill');
      assert.match(await rifle.locator('.inv-c-flags').textContent(), /Hangar/);
      assert.match(await page.locator('.inv-line-stack[data-name="Zephyr Test Helmet"] .inv-c-flags').textContent(), /Worn/);

      // Expanding shows the breakdown; worn lines offer no edits.
      await rifle.click();
      const entries = page.locator('.inv-line-entry[data-name="Zephyr Test Rifle"]');
      assert.equal(await entries.count(), 2);
      assert.deepEqual(await entries.evaluateAll((els) => els.map((e) => e.dataset.location + '/' + e.dataset.citizen).sort()), [
        'Zephyr Dock/Marlow',
        'Zephyr Testville/Quill',
      ]);

      await page.fill('#inventory-search', 'zephyr test p');
      assert.deepEqual(await zephyr(page), [['Zephyr Test Pistol', '4']]);
      await page.fill('#inventory-search', 'zephyr');

      // One character's share of each stack.
      await page.selectOption('#inventory-citizen', 'Marlow');
      assert.deepEqual(await zephyr(page), [
        ['Zephyr Test Rifle', '1'],
        ['Zephyr Test Snack', '9'],
      ]);
      await page.selectOption('#inventory-citizen', '');

      // Category filter from the back end's filter options.
      await page.click('#inventory-filters-btn');
      await page.waitForSelector('#inventory-filter-options fieldset');
      const legends = await page.$$eval('#inventory-filter-options legend', (els) => els.map((e) => e.textContent));
      assert.ok(legends.includes('WEAPONS') && legends.includes('ARMOUR'), legends.join(','));
      await page.check('#inventory-filter-wt_pistol');
      await screenshot(page, 'inventory-filters');
      await page.click('#inventory-filter-done');
      assert.deepEqual(await zephyr(page), [['Zephyr Test Pistol', '4']]);
      await page.click('#inventory-filters-btn');
      await page.check('#inventory-filter-wt_rifle');
      await page.check('#inventory-filter-wd_laser'); // another group: narrows
      await page.click('#inventory-filter-done');
      assert.deepEqual(await zephyr(page), [['Zephyr Test Rifle', '3']]);
      await page.click('.inv-chip-clear');
      assert.equal((await zephyr(page)).length, 4);

      // Sorting by quantity, largest first, then back.
      await page.click('#inventory-sort-qty');
      assert.deepEqual((await zephyr(page)).map(([, q]) => q), ['9', '4', '3', '1']);
      await page.click('#inventory-sort-qty');
      assert.deepEqual((await zephyr(page)).map(([, q]) => q), ['1', '3', '4', '9']);
      await screenshot(page, 'inventory');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('an add dialog changes the count and the row updates', async () => {
    const { page, problems } = await open_items();
    try {
      await page.fill('#inventory-search', 'zephyr test pistol');
      await page.click('.inv-line-stack[data-name="Zephyr Test Pistol"]');
      await page.click('.inv-line-entry[data-name="Zephyr Test Pistol"] .inv-act:text-is("Add")');
      await page.waitForSelector('#inventory-dialog');
      const title = await page.textContent('#inventory-dialog h2');
      assert.equal(title, 'ADD ITEM');
      const heading_font = await page.$eval('#inventory-dialog h2', (e) => getComputedStyle(e).fontFamily);
      assert.match(heading_font, /Orbitron/);
      await page.fill('#inventory-dialog-amount', '2.5');
      await page.click('#inventory-dialog-ok');
      assert.match(await page.textContent('#inventory-dialog-error'), /whole number/);
      await page.fill('#inventory-dialog-amount', '3');
      await screenshot(page, 'inventory-add-dialog');
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(await page.textContent('#inventory-status'), 'Added 3 × Zephyr Test Pistol at Zephyr Testville.');
      await page.waitForFunction(
        () => document.querySelector('.inv-line-stack[data-name="Zephyr Test Pistol"] .inv-qty')?.textContent === '7',
      );
      assert.equal(await page.textContent('.inv-line-entry[data-name="Zephyr Test Pistol"] .inv-qty'), '7');
      assert.equal(app.sql(`SELECT SUM(Count) FROM inventory WHERE ClassName = 'e2e_pistol'`).trim(), '7');

      // Moving more than is held is refused, and the dialog says so.
      await page.click('.inv-line-entry[data-name="Zephyr Test Pistol"] .inv-act:text-is("Move")');
      await page.fill('#inventory-dialog-target', 'Zephyr Dock');
      await page.fill('#inventory-dialog-amount', '99');
      await page.click('#inventory-dialog-ok');
      await page.waitForFunction(() => /Not moved/.test(document.getElementById('inventory-dialog-error')?.textContent ?? ''));
      await page.click('#inventory-dialog button:text-is("Cancel")');

      // The toolbar's add: an item by name (with suggestions), a character and a place.
      await page.click('#inventory-add-btn');
      await page.fill('#inventory-dialog-name', 'Zephyr Test Sn');
      await page.waitForFunction(() =>
        [...document.querySelectorAll('#inventory-dialog-name-options option')].some((o) => o.value === 'Zephyr Test Snack'),
      );
      await page.fill('#inventory-dialog-name', 'Zephyr Test Snack');
      await page.selectOption('#inventory-dialog-citizen', GEID);
      await page.fill('#inventory-dialog-place', 'Zephyr Do');
      await page.waitForFunction(() =>
        [...document.querySelectorAll('#inventory-dialog-place-options option')].some((o) => o.value === 'Zephyr Dock'),
      );
      await page.fill('#inventory-dialog-place', 'Zephyr Dock');
      await page.fill('#inventory-dialog-amount', '2');
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      await page.fill('#inventory-search', 'zephyr test snack');
      await page.waitForFunction(
        () => document.querySelector('.inv-line-stack[data-name="Zephyr Test Snack"] .inv-qty')?.textContent === '11',
      );
      assert.equal(
        await page.textContent('.inv-line-stack[data-name="Zephyr Test Snack"] .inv-c-citizens'),
        'Marlow, Quill',
      );
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('a move appended to the Game.log updates the open table and keeps the view state', async () => {
    const { page, problems } = await open_items();
    try {
      append(
        `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_e2e] locationId[-1]`,
        `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: name Quill nickname="Quill" playerGEID=${GEID} state STATE_CURRENT`,
      );
      await app.waitForLine(`[STARTUP] Startup scan ACTIVE for GEID ${GEID}.`, 8000);
      append(
        `${stamp()} [Notice] <RequestLocationInventory> Player[Quill] requested inventory for Location[E2E_Testville] [Team_ActorFeatures][Inventory]`,
        `${stamp()} [Notice] <RequestInventory> Request[1] Inventory[${LOC}] [Team_CoreGameplayFeatures][Inventory]`,
      );
      await app.waitForLine('[STARTUP] Scan complete. Loadout UI refreshed.', 5000);

      // The user's state: search, sort by quantity (largest first), the rifle open, scrolled.
      await page.fill('#inventory-search', 'zephyr');
      await page.click('#inventory-sort-qty');
      await page.click('.inv-line-stack[data-name="Zephyr Test Rifle"]');

      append(queued('9100', 'INVALID', LOC, 'e2e_rifle', 5), done('9100'));
      await app.waitForLine('[INVENTORY] DB Updated (TO_LOCAL→inventory): e2e_rifle. UI Notified.', 5000);
      await page.waitForFunction(
        () => document.querySelector('.inv-line-stack[data-name="Zephyr Test Rifle"] .inv-qty')?.textContent === '8',
        null,
        { timeout: 5000 },
      );
      const after = await zephyr(page);
      // Re-sorted by the same key with the new count; search and open stack kept.
      // (The start-up scan found no worn helmet in this log: it may be gone.)
      assert.deepEqual(after.slice(0, 3), [
        ['Zephyr Test Snack', '11'],
        ['Zephyr Test Rifle', '8'],
        ['Zephyr Test Pistol', '7'],
      ]);
      assert.equal(await page.inputValue('#inventory-search'), 'zephyr');
      assert.equal(await page.getAttribute('#inventory-sort-qty', 'class'), 'vt-sort vt-sorted');
      assert.equal(await page.locator('.inv-line-entry[data-name="Zephyr Test Rifle"]').count(), 2);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('10,000 stacks: only visible lines are drawn; time to draw is printed', async () => {
    const { page, problems } = await open_items();
    try {
      const result = await page.evaluate(async () => {
        const stacks = [];
        for (let i = 0; i < 10000; i++) {
          const n = String(i).padStart(5, '0');
          stacks.push({
            name: 'Bulk Item ' + n,
            class_name: 'bulk_' + n,
            qty: (i * 7) % 97,
            location: 'Place ' + (i % 50),
            citizens: 'Quill',
            is_worn: false,
            hangar: i % 10 === 0,
            tags: ['WEAPON'],
            breakdown: [
              { location: 'Place ' + (i % 50), raw_location: 'Place ' + (i % 50), citizen: 'Quill', qty: (i * 7) % 97, is_storage: false, storage_id: null, geid: '1' },
            ],
          });
        }
        document.getElementById('inventory-search').value = '';
        document.getElementById('inventory-search').dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((r) => setTimeout(r, 50));
        const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const t0 = performance.now();
        window.receiveInventoryData(stacks);
        while (!document.querySelector('.inv-line-stack[data-name="Bulk Item 00000"]')) await new Promise((r) => setTimeout(r, 1));
        await painted();
        const first_draw = performance.now() - t0;
        // Scrolling to the end draws the last stacks and still only a screenful.
        const scroller = document.getElementById('inventory-scroller');
        const t1 = performance.now();
        scroller.scrollTop = scroller.scrollHeight;
        scroller.dispatchEvent(new Event('scroll'));
        while (!document.querySelector('.inv-line-stack[data-name="Bulk Item 09999"]')) await new Promise((r) => requestAnimationFrame(r));
        await painted();
        const scroll_draw = performance.now() - t1;
        // A push while scrolled halfway keeps the place.
        scroller.scrollTop = 100 * 36;
        scroller.dispatchEvent(new Event('scroll'));
        await painted();
        await painted();
        window.receiveInventoryData(stacks.map((s) => ({ ...s, qty: s.qty + 1 })));
        while (document.querySelector('.inv-line-stack[data-name="Bulk Item 00100"] .inv-qty')?.textContent !== String(((100 * 7) % 97) + 1))
          await new Promise((r) => setTimeout(r, 5));
        await painted();
        const kept_scroll = scroller.scrollTop;
        const top_line = [...document.querySelectorAll('#view-inventory .inv-line-stack')].find(
          (e) => new DOMMatrix(getComputedStyle(e).transform).m42 === 100 * 36,
        )?.dataset.name;
        return {
          kept_scroll,
          top_line,
          first_draw,
          scroll_draw,
          drawn: document.querySelectorAll('#view-inventory .inv-line').length,
          count: document.getElementById('inventory-count').textContent,
        };
      });
      console.log(
        `[BENCH] items view: 10,000 stacks drawn in ${result.first_draw.toFixed(1)} ms ` +
          `(scroll to end ${result.scroll_draw.toFixed(1)} ms, ${result.drawn} lines in the DOM)`,
      );
      assert.ok(result.drawn < 200, `${result.drawn} lines drawn`);
      assert.equal(result.kept_scroll, 3600);
      assert.equal(result.top_line, 'Bulk Item 00100');
      assert.match(result.count, /^10000 of 10000 stacks/);
      await screenshot(page, 'inventory-10k');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
