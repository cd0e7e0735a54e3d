// The Components and Commodities tabs in Chromium against the real program:
// a fixture ledger shows, a filter narrows, an edit dialog changes a count, a
// trade appended to the Game.log reaches the open table through the ledger's
// push, and the time to draw 10,000 stacks is printed (not asserted).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { launch, open_page, screenshot } from './browser.mjs';

const GEID = '201900000091';
const OTHER = '201900000092';

let seq = 0;
const stamp = () => `<2026-07-08T09:${String(Math.floor(seq / 60) % 60).padStart(2, '0')}:${String(seq++ % 60).padStart(2, '0')}.000Z>`;

let app;
let browser;
const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));

before(async () => {
  app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, Type, Size, Grade, Class, Manufacturer, UI_Category, GUID) VALUES
         ('e2e_cool', 'Yonder Chill: a cooler', 'Cooler', 1, 'B', 'Military', 'ACOM', 'Component_Cooler', NULL),
         ('e2e_shield', 'Yonder Wall', 'Shield', 2, 'C', 'Civilian', 'Behring', 'Component_Shield', NULL),
         ('Carryable_TBO_FL_8SCU_Commodity_Gas_Yonderium', 'Yonderium', 'Cargo', 8, '', '', '', 'Commodity', 'e2e-guid-y'),
         ('Carryable_TBO_FL_16SCU_Commodity_Gas_Yonderium', 'Yonderium', 'Cargo', 16, '', '', '', 'Commodity', 'e2e-guid-y'),
         ('Carryable_TBO_FL_1SCU_Commodity_Metal_Yonsteel', 'Yonsteel', 'Cargo', 1, '', '', '', 'Commodity', 'e2e-guid-s');
       INSERT INTO location (location_key, location_name, inventory_id) VALUES ('e2e_yard', 'Yonder Yard', '8001'), ('e2e_pier', 'Yonder Pier', '8002');
       INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Juno'), ('${OTHER}', 'Rook');
       INSERT INTO ship (geid, ClassName, ShipName) VALUES ('${GEID}', 'e2e_ship', 'Yonder Star'), ('${GEID}', 'e2e_ship', '[UNNAMED-3]');
       INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, Mounted, Hangar, Size, Class, Grade, Type) VALUES
         ('${GEID}', 'e2e_cool', '8001', 'Yonder Yard', 2, 0, '', 1, 'Military', 'B', 'Cooler'),
         ('${OTHER}', 'e2e_cool', NULL, '[_M_O_U_N_T_]Yonder Star', 1, 0, '', 1, 'Military', 'B', 'Cooler'),
         ('${OTHER}', 'e2e_shield', '8002', 'Yonder Pier', 1, 0, 'YES', 2, 'Civilian', 'C', 'Shield');
       INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES
         ('${GEID}', 'e2e-guid-y', 'Carryable_TBO_FL_8SCU_Commodity_Gas_Yonderium', 8, 3, 'Yonder Yard'),
         ('${GEID}', 'e2e-guid-y', 'Carryable_TBO_FL_16SCU_Commodity_Gas_Yonderium', 16, 2, 'Yonder Yard'),
         ('${OTHER}', 'e2e-guid-s', 'Carryable_TBO_FL_1SCU_Commodity_Metal_Yonsteel', 1, 5, 'Yonder Pier');`, { waitLogPath: true });
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

async function open_tab(id) {
  const opened = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#' + id);
  const { page } = opened;
  await page.waitForSelector(`#view-${id} .inv-line-stack`);
  return opened;
}

/** The stack lines on screen, in order: [name, first number cell]. */
const rows = (page, id) =>
  page.$$eval(`#view-${id} .inv-line-stack`, (els) =>
    els
      .map((e) => ({ top: new DOMMatrix(getComputedStyle(e).transform).m42, name: e.dataset.name, qty: e.querySelector('.inv-c-qty').textContent }))
      .sort((a, b) => a.top - b.top)
      .map((r) => [r.name, r.qty]),
  );
const yonder = async (page, id) => (await rows(page, id)).filter(([n]) => n.startsWith('Yon'));

describe('components tab', () => {
  test('shows the fixture, filters, mounts a component on a ship', async () => {
    const { page, problems } = await open_tab('components');
    try {
      assert.deepEqual(await yonder(page, 'components'), [
        ['Yonder Chill', '3'],
        ['Yonder Wall', '1'],
      ]);
      const chill = page.locator('#view-components .inv-line-stack[data-name="Yonder Chill"]');
      assert.match(await chill.textContent(), /Mounted/);
      assert.match(await chill.textContent(), /Yonder Star, Yonder Yard/);

      // A filter from the back end's options narrows: grade C, then a ship.
      await page.click('#components-filters-btn');
      await page.check('#inventory-filter-grade_c');
      await page.click('#inventory-filter-done');
      assert.deepEqual(await yonder(page, 'components'), [['Yonder Wall', '1']]);
      await page.click('#view-components .inv-chip-clear');
      await page.click('#components-filters-btn');
      // Placeholders are ships of the filter but never mount targets.
      assert.equal(await page.locator('#inventory-filter-ship_Yonder\\ Star').count(), 1);
      await page.check('#inventory-filter-ship_Yonder\\ Star');
      await page.click('#inventory-filter-done');
      assert.deepEqual(await yonder(page, 'components'), [['Yonder Chill', '3']]);
      await page.click('#view-components .inv-chip-clear');

      // Mount one of Juno's two coolers on her named ship.
      await chill.click();
      const yard = page.locator('#view-components .inv-line-entry[data-name="Yonder Chill"][data-location="Yonder Yard"]');
      await yard.locator('button[data-act="mount"]').click();
      await page.waitForSelector('#cargo-dialog-ship option', { state: 'attached' });
      assert.deepEqual(await page.$$eval('#cargo-dialog-ship option', (os) => os.map((o) => o.value)), ['Yonder Star']);
      await page.click('#cargo-dialog-ok');
      await page.waitForSelector('#cargo-dialog', { state: 'detached' });
      assert.equal(await page.textContent('#components-status'), 'Mounted 1 × Yonder Chill on Yonder Star.');
      await page.waitForFunction(() =>
        document.querySelector('#view-components .inv-line-entry[data-name="Yonder Chill"][data-location="Yonder Yard"] .inv-c-qty')?.textContent === '1',
      );
      assert.equal(app.sql(`SELECT Count FROM component WHERE geid='${GEID}' AND LocationName='[_M_O_U_N_T_]Yonder Star'`).trim(), '1');

      // A refused add shows the back end's own reason.
      await page.click('#components-add-btn');
      await page.fill('#cargo-dialog-name', 'No Such Part');
      await page.fill('#cargo-dialog-place', 'Yonder Yard');
      await page.click('#cargo-dialog-ok');
      await page.waitForFunction(() => /catalogue/.test(document.getElementById('cargo-dialog-error')?.textContent ?? ''));
      assert.equal(await page.textContent('#cargo-dialog-error'), "'No Such Part' is not a component of the catalogue.");
      await page.click('#cargo-dialog-cancel');
      await page.waitForSelector('#cargo-dialog', { state: 'detached' });

      // A purchase in the game log reaches the open table: sorted by quantity, the stack still open.
      await page.click('#components-sort-qty');
      append(
        `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_e2e] locationId[-1]`,
        `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: nickname="Juno" playerGEID=${GEID} state STATE_CURRENT`,
        `${stamp()} [Notice] <RequestLocationInventory> Player[Juno] requested inventory for Location[e2e_yard] [Inventory]`,
        `${stamp()} [Notice] <RequestInventory> Request[1] Inventory[${GEID}:Location:8001] Location: x [Inventory]`,
      );
      await app.waitForLine('[SYSTEM] Location Session Updated: Yonder Yard', 8000);
      append(
        `${stamp()} [Notice] <SendShopBuyRequest> Sending SShopBuyRequest - shopName[E2E_Shop] itemName[e2e_cool] quantity[2] [Team_NAPU][Shops]`,
        `${stamp()} [Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Success] [Team_NAPU][Shops]`,
      );
      await page.waitForFunction(
        () => document.querySelector('#view-components .inv-line-stack[data-name="Yonder Chill"] .inv-c-qty')?.textContent === '5',
        null,
        { timeout: 8000 },
      );
      assert.deepEqual(await yonder(page, 'components'), [
        ['Yonder Chill', '5'],
        ['Yonder Wall', '1'],
      ]);
      assert.equal(await page.getAttribute('#components-sort-qty', 'class'), 'vt-sort vt-sorted');
      assert.equal(await page.locator('#view-components .inv-line-entry[data-name="Yonder Chill"]').count(), 3);
      await screenshot(page, 'components');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('10,000 stacks: only visible lines are drawn; time to draw is printed', async () => {
    const { page, problems } = await open_tab('components');
    try {
      const result = await page.evaluate(async () => {
        const stacks = [];
        for (let i = 0; i < 10000; i++) {
          const n = String(i).padStart(5, '0');
          stacks.push({
            name: 'Bulk Part ' + n, qty: (i * 7) % 97, locations: 'Place ' + (i % 50), citizens: 'Juno', size: 1 + (i % 6),
            grade: 'B', comp_class: 'Military', type: 'Cooler', is_mounted: i % 9 === 0, hangar: false, tags: ['COOLER'],
            breakdown: [
              { location: 'Place ' + (i % 50), raw_location: 'Place ' + (i % 50), citizen: 'Juno', qty: (i * 7) % 97, is_mounted: false, is_storage: false, storage_id: null, geid: '1' },
            ],
          });
        }
        const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        await new Promise((r) => setTimeout(r, 50));
        const t0 = performance.now();
        window.receiveComponentData(stacks);
        while (!document.querySelector('#view-components .inv-line-stack[data-name="Bulk Part 00000"]')) await new Promise((r) => setTimeout(r, 1));
        await painted();
        return {
          first_draw: performance.now() - t0,
          drawn: document.querySelectorAll('#view-components .inv-line').length,
          count: document.getElementById('components-count').textContent,
        };
      });
      console.log(`[BENCH] components view: 10,000 stacks drawn in ${result.first_draw.toFixed(1)} ms (${result.drawn} lines in the DOM)`);
      assert.ok(result.drawn < 200, `${result.drawn} lines drawn`);
      assert.match(result.count, /^10000 of 10000 stacks/);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

describe('commodities tab', () => {
  test('shows SCU, filters by box size, an add changes a count, a logged trade updates the open table', async () => {
    const { page, problems } = await open_tab('commodities');
    try {
      assert.deepEqual(await yonder(page, 'commodities'), [
        ['Yonderium', '5'],
        ['Yonsteel', '5'],
      ]);
      const yonderium = page.locator('#view-commodities .inv-line-stack[data-name="Yonderium"]');
      assert.match(await yonderium.textContent(), /56/); // 3 × 8 + 2 × 16 SCU
      assert.match(await yonderium.textContent(), /8 SCU, 16 SCU/);

      await page.click('#commodities-filters-btn');
      await page.check('#inventory-filter-scu_1');
      await page.click('#inventory-filter-done');
      assert.deepEqual(await yonder(page, 'commodities'), [['Yonsteel', '5']]);
      await page.click('#view-commodities .inv-chip-clear');

      // Add two 16 SCU boxes on the 16 SCU line.
      await yonderium.click();
      const sixteen = page.locator('#view-commodities .inv-line-entry[data-name="Yonderium"]').filter({ hasText: '16 SCU' });
      await sixteen.locator('button[data-act="add"]').click();
      assert.equal(await page.textContent('#cargo-dialog-box-fixed'), '16 SCU');
      await page.fill('#cargo-dialog-amount', '1.5');
      await page.click('#cargo-dialog-ok');
      assert.match(await page.textContent('#cargo-dialog-error'), /whole number/);
      await page.fill('#cargo-dialog-amount', '2');
      await page.click('#cargo-dialog-ok');
      await page.waitForSelector('#cargo-dialog', { state: 'detached' });
      await page.waitForFunction(() =>
        document.querySelector('#view-commodities .inv-line-stack[data-name="Yonderium"] .inv-c-qty')?.textContent === '7',
      );
      assert.equal(app.sql(`SELECT QTY FROM commodity WHERE geid='${GEID}' AND Size=16`).trim(), '4');

      // Sort by SCU, then a buy in the game log: the open table follows it, sort and open stack kept.
      await page.click('#commodities-sort-total_scu');
      append(
        `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_e2e] locationId[-1]`,
        `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: nickname="Juno" playerGEID=${GEID} state STATE_CURRENT`,
        `${stamp()} [Notice] <RequestLocationInventory> Player[Juno] requested inventory for Location[e2e_pier] [Inventory]`,
        `${stamp()} [Notice] <RequestInventory> Request[1] Inventory[${GEID}:Location:8002] Location: x [Inventory]`,
      );
      await app.waitForLine('[SYSTEM] Location Session Updated: Yonder Pier', 8000);
      append(
        `${stamp()} [Notice] <SendCommodityBuyRequest> Sending SendCommodityBuyRequest - resourceGUID[e2e-guid-s] boxSize[1.000000] unitAmount[100] [Team_NAPU]`,
      );
      await page.waitForFunction(
        () => document.querySelector('#view-commodities .inv-line-stack[data-name="Yonsteel"] .inv-c-qty')?.textContent === '105',
        null,
        { timeout: 8000 },
      );
      // 105 SCU of Yonsteel now sorts above Yonderium's 88 (largest first).
      assert.deepEqual(await yonder(page, 'commodities'), [
        ['Yonsteel', '105'],
        ['Yonderium', '7'],
      ]);
      assert.equal(await page.locator('#view-commodities .inv-line-entry[data-name="Yonderium"]').count(), 2);
      await screenshot(page, 'commodities');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('10,000 stacks: only visible lines are drawn; time to draw is printed', async () => {
    const { page, problems } = await open_tab('commodities');
    try {
      const result = await page.evaluate(async () => {
        const stacks = [];
        for (let i = 0; i < 10000; i++) {
          const n = String(i).padStart(5, '0');
          stacks.push({
            name: 'Bulk Good ' + n,
            qty: (i * 7) % 97,
            total_scu: ((i * 7) % 97) * 8,
            tags: ['8 SCU', 'METAL'],
            icon: 'commodity_metals',
            icon_red: false,
            breakdown: [
              { class_name: 'bulk_' + n, size: 8, qty: (i * 7) % 97, total_scu: ((i * 7) % 97) * 8, location: 'Place ' + (i % 50), raw_location: 'Place ' + (i % 50), citizen: 'Juno', geid: '1' },
            ],
          });
        }
        const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        await new Promise((r) => setTimeout(r, 50));
        const t0 = performance.now();
        window.receiveCommodityData(stacks);
        while (!document.querySelector('#view-commodities .inv-line-stack[data-name="Bulk Good 00000"]')) await new Promise((r) => setTimeout(r, 1));
        await painted();
        return {
          first_draw: performance.now() - t0,
          drawn: document.querySelectorAll('#view-commodities .inv-line').length,
          count: document.getElementById('commodities-count').textContent,
        };
      });
      console.log(`[BENCH] commodities view: 10,000 stacks drawn in ${result.first_draw.toFixed(1)} ms (${result.drawn} lines in the DOM)`);
      assert.ok(result.drawn < 200, `${result.drawn} lines drawn`);
      assert.match(result.count, /^10000 of 10000 stacks/);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

describe('at the window minimum of 900×600', () => {
  test('both tables fit their width, and a line\'s buttons are all in view', async () => {
    const small = await launch({ viewport: { width: 900, height: 600 }, classic_scrollbars: true });
    try {
      for (const id of ['components', 'commodities']) {
        const opened = await open_page(small.context, app.mainUrl.replace(/#.*$/, '') + '#' + id);
        const { page, problems } = opened;
        try {
          await page.waitForSelector(`#view-${id} .inv-line-stack`);
          await page.click(`#view-${id} .inv-line-stack`);
          await page.waitForSelector(`#view-${id} .inv-line-entry`);
          const fit = await page.evaluate((id) => {
            const scroller = document.getElementById(id + '-scroller');
            const buttons = [...document.querySelectorAll(`#view-${id} .inv-line-entry .inv-act`)];
            const box = scroller.getBoundingClientRect();
            return {
              overflow: scroller.scrollWidth - scroller.clientWidth,
              // Within the table and within their own cell (a cell clips what does not fit).
              outside: buttons.filter((b) => {
                const r = b.getBoundingClientRect();
                const cell = b.parentElement.getBoundingClientRect();
                return r.right > Math.min(box.right, cell.right) + 0.5 || r.left < Math.max(box.left, cell.left) - 0.5;
              }).length,
              buttons: buttons.length,
            };
          }, id);
          await screenshot(page, id + '-900');
          assert.equal(fit.overflow, 0, id + ': the table scrolls sideways');
          assert.ok(fit.buttons > 0);
          assert.equal(fit.outside, 0, id + ': buttons cut off');
          assert.deepEqual(problems, []);
        } finally {
          await page.close();
        }
      }
    } finally {
      await small.close();
    }
  });
});
