// The main page at the window's minimum size (900×600) and a large one, with
// classic scroll bars that take their room as on Windows: the header keeps
// every field readable, no text is below 12 px, the item columns sit under
// their headings, dialogs taller than the window scroll, and an edit's
// outcome does not move the table. Screenshots: layout-*.png.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const GEID = '201900000091';
const LONG_NAME = 'Commander_Maximilian_Von_Longname_The_Third';
const LONG_PLACE = 'Everus Harbor Orbital Station Refinery Deck Seven Annex';

let app;
let browser;
const t = () => '<' + new Date().toISOString() + '>';

before(async () => {
  // Enough stacks for the table to scroll, so the scroll bar takes its room.
  const rows = [];
  const items = [];
  for (let i = 0; i < 60; i++) {
    items.push(`('e2e_layout_${i}', 'Layout Test Item ${String(i).padStart(2, '0')}', 'Misc')`);
    rows.push(`('${GEID}', 'e2e_layout_${i}', '7101', '${LONG_PLACE}', ${i + 1}, '')`);
  }
  app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ${items.join(',')};
       INSERT INTO location (location_key, location_name, inventory_id) VALUES ('e2e_long_place', '${LONG_PLACE}', '7101');
       INSERT INTO character (geid, nickname) VALUES ('${GEID}', '${LONG_NAME}');
       INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES ${rows.join(',')};
       INSERT INTO ship (geid, ClassName, ShipName) VALUES ('${GEID}', 'AEGS_Gladius', 'Layout Wing');`, { gameLog: '', waitLogPath: true });
  app.ev.close();
  // The header shows a long character and place, in an active session.
  fs.appendFileSync(
    app.logPath,
    [
      `${t()} [Notice] <Expect Incoming Connection> session=1 nickname="${LONG_NAME}" playerGEID=${GEID} [Team_Network]`,
      `${t()} [Notice] <Join PU> address[127.0.0.1] port[64000] shard[test_shard_1] locationId[1] [Team_GameServices]`,
      `${t()} [Notice] <RequestLocationInventory> Player[${LONG_NAME}] requested inventory for Location[e2e_long_place] [Team]`,
      `${t()} [Notice] <RequestInventory> Request[3] Inventory[${GEID}:Location:7101] [Team_ActorFeatures][Inventory]`,
    ].join('\n') + '\n',
  );
  await app.waitForLine('[SYSTEM] Location Session Updated: ' + LONG_PLACE);
  browser = await launch({ viewport: { width: 900, height: 600 }, classic_scrollbars: true });
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

async function open_items() {
  const opened = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#inventory');
  const { page } = opened;
  await page.waitForSelector('#view-inventory .inv-line-stack');
  await page.waitForFunction(() => document.getElementById('location-name')?.textContent !== 'OFFLINE');
  await dismiss_restart_dialog(page, { within: 0 });
  return opened;
}

/** Every visible element that holds text of its own, with its size and whether it is clipped. */
const texts = (page) =>
  page.evaluate(() => {
    const out = [];
    for (const el of document.querySelectorAll('body *')) {
      const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
      if (!own) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') continue;
      out.push({
        id: el.id,
        text: el.textContent.trim().slice(0, 40),
        size: parseFloat(getComputedStyle(el).fontSize),
        clipped: el.scrollWidth > el.clientWidth + 1,
        title: el.getAttribute('title'),
        right: r.right,
      });
    }
    return out;
  });

describe('layout', () => {
  test('900×600: header readable, text at least 12 px, columns under their headings', async () => {
    const { page, problems } = await open_items();
    try {
      await screenshot(page, 'layout-900x600');
      const doc = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
      assert.ok(doc.scroll <= doc.client, `page wider than the window: ${doc.scroll} > ${doc.client}`);

      const all = await texts(page);
      const small = all.filter((e) => e.size < 12).map((e) => `${e.text} (${e.size}px)`);
      assert.deepEqual(small, [], 'text below 12 px');
      // A header value cut short shows in full in its tooltip; nothing leaves the window.
      for (const id of ['character-name', 'location-name', 'last-line', 'monitoring-state']) {
        const e = all.find((x) => x.id === id);
        assert.ok(e, id + ' shown');
        assert.ok(e.right <= 900, `${id} ends at ${e.right}`);
        if (e.clipped) assert.ok(e.title && e.title.length >= e.text.length, `${id} is cut without a tooltip`);
      }
      assert.equal(await page.getAttribute('#character-name', 'title'), LONG_NAME);
      assert.equal(await page.getAttribute('#location-name', 'title'), LONG_PLACE);

      // With a real scroll bar beside the lines, every column starts where its heading does.
      const cols = await page.evaluate(() => {
        const scroller = document.getElementById('inventory-scroller');
        const line = document.querySelector('#view-inventory .inv-line-stack');
        const left = (root, cls) => root.querySelector('.' + cls).getBoundingClientRect().left;
        const head = document.querySelector('#view-inventory .vt-head');
        return {
          bar: scroller.offsetWidth - scroller.clientWidth,
          offsets: ['inv-c-name', 'inv-c-qty', 'inv-c-location', 'inv-c-citizens', 'inv-c-flags'].map((c) =>
            Math.round(left(line, c) - left(head, c)),
          ),
          qty_right: Math.round(line.querySelector('.inv-c-qty').getBoundingClientRect().right - head.querySelector('.inv-c-qty').getBoundingClientRect().right),
        };
      });
      assert.ok(cols.bar >= 10, `a classic scroll bar takes room (${cols.bar}px)`);
      assert.deepEqual(cols.offsets, [0, 0, 0, 0, 0]);
      assert.equal(cols.qty_right, 0);

      // An open stack's edit buttons all fit, none cut off by the column.
      await page.click('#view-inventory .inv-line-stack[data-name="Layout Test Item 00"]');
      const buttons = await page.$$eval('#view-inventory .inv-line-entry .inv-c-actions', (cells) =>
        cells.slice(0, 1).flatMap((cell) => {
          const c = cell.getBoundingClientRect();
          return [...cell.querySelectorAll('button')].map((b) => {
            const r = b.getBoundingClientRect();
            return { label: b.textContent, inside: r.left >= c.left - 0.5 && r.right <= c.right + 0.5 };
          });
        }),
      );
      assert.deepEqual(buttons, ['Add', 'Remove', 'Move', 'Delete'].map((label) => ({ label, inside: true })));
      await screenshot(page, 'layout-open-stack-900x600');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('900×600: the filter dialog scrolls to its last group and fits the window', async () => {
    const { page, problems } = await open_items();
    try {
      await page.click('#inventory-filters-btn');
      await page.waitForSelector('#inventory-filter-options .inv-filter-cat');
      await screenshot(page, 'layout-filters-900x600');
      const box = await page.evaluate(() => {
        const grid = document.getElementById('inventory-filter-options');
        const b = grid.closest('.modal-box').getBoundingClientRect();
        const done = document.getElementById('inventory-filter-done').getBoundingClientRect();
        return { top: b.top, bottom: b.bottom, done_bottom: done.bottom, overflow: grid.scrollHeight - grid.clientHeight, bar: grid.offsetWidth - grid.clientWidth };
      });
      assert.ok(box.top >= 0 && box.bottom <= 600, `dialog from ${box.top} to ${box.bottom}`);
      assert.ok(box.done_bottom <= 600, 'Done button in the window');
      assert.ok(box.overflow > 0, 'the options are taller than the dialog here');
      assert.ok(box.bar >= 10, 'the scroll bar shows there is more');
      const small = (await texts(page)).filter((e) => e.size < 12).map((e) => `${e.text} (${e.size}px)`);
      assert.deepEqual(small, [], 'text below 12 px in the dialog');
      // The last group is reachable by scrolling the grid itself.
      const reached = await page.evaluate(() => {
        const grid = document.getElementById('inventory-filter-options');
        grid.scrollTop = grid.scrollHeight;
        const last = [...grid.querySelectorAll('.inv-filter-cat')].pop().getBoundingClientRect();
        const g = grid.getBoundingClientRect();
        return last.bottom <= g.bottom + 1;
      });
      assert.ok(reached, 'last group scrolled into view');
      await screenshot(page, 'layout-filters-scrolled-900x600');
      await page.click('#inventory-filter-done');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test("an edit's outcome appears without moving the table", async () => {
    const { page, problems } = await open_items();
    try {
      const table_top = () => page.evaluate(() => document.querySelector('#view-inventory .inv-table').getBoundingClientRect().top);
      const before = await table_top();
      await page.click('#view-inventory .inv-line-stack[data-name="Layout Test Item 00"]');
      await page.click('#view-inventory .inv-line-entry[data-name="Layout Test Item 00"] .inv-act[title="Add"]');
      await page.fill('#inventory-dialog-amount', '1');
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-status');
      const status = await page.evaluate(() => {
        const r = document.getElementById('inventory-status').getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, text: document.getElementById('inventory-status').textContent };
      });
      assert.match(status.text, /^Added 1 × Layout Test Item 00/);
      assert.equal(await table_top(), before);
      assert.ok(status.bottom <= before, 'the message sits above the table');
      await screenshot(page, 'layout-status-900x600');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('every table heading fits its column, at 1400 and at 900 px wide', async () => {
    const { page, problems } = await open_items();
    try {
      const tabs = ['inventory', 'components', 'commodities', 'ships', 'storage', 'crafting', 'blueprints', 'itemdb'];
      const cut = [];
      for (const width of [1400, 900]) {
        await page.setViewportSize({ width, height: 700 });
        for (const tab of tabs) {
          await page.evaluate((id) => (location.hash = '#' + id), tab);
          await page.waitForSelector(`#view-${tab} .vt-head`, { state: 'visible' });
          const over = await page.$$eval(`#view-${tab} .vt-head-cell`, (cells) =>
            cells
              .filter((c) => {
                const label = c.firstElementChild;
                return label && label.scrollWidth > c.clientWidth + 1;
              })
              .map((c) => c.textContent.trim()),
          );
          for (const label of over) cut.push(`${tab} at ${width}: ${label}`);
        }
      }
      assert.deepEqual(cut, []);

      // At 900 px the ship table is wider than its window: it scrolls sideways,
      // the headings follow, and the last buttons can be reached.
      await page.evaluate(() => (location.hash = '#ships'));
      await page.waitForSelector('#view-ships .vt-main');
      await page.evaluate(() => {
        const s = document.getElementById('ships-scroller');
        s.scrollLeft = s.scrollWidth;
      });
      await page.waitForTimeout(100);
      const ships = await page.evaluate(() => {
        const scroller = document.getElementById('ships-scroller').getBoundingClientRect();
        const heads = [...document.querySelectorAll('#view-ships .vt-head-cell')];
        const cells = [...document.querySelector('#view-ships .vt-main').children];
        const last = [...document.querySelectorAll('#view-ships .vt-main button')].pop().getBoundingClientRect();
        return {
          offsets: heads.map((h, i) => Math.round(cells[i].getBoundingClientRect().left - h.getBoundingClientRect().left)),
          reachable: last.right <= scroller.right + 0.5 && last.left >= scroller.left - 0.5,
        };
      });
      assert.ok(ships.offsets.every((d) => d === 0), `columns under their headings when scrolled: ${ships.offsets}`);
      assert.ok(ships.reachable, 'the last button is inside the table');
      await screenshot(page, 'layout-ships-900-scrolled');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('1920×1080: the header keeps one line; a value cut short shows whole in its tooltip', async () => {
    const { page, problems } = await open_items();
    try {
      await page.setViewportSize({ width: 1920, height: 1080 });
      await page.waitForFunction(() => document.querySelector('.inv-table').getBoundingClientRect().height > 800);
      await screenshot(page, 'layout-1920x1080');
      const header = await page.evaluate(() => {
        const ids = ['monitoring-state', 'character-name', 'location-name', 'last-line'];
        const middles = ids.map((id) => {
          const r = document.getElementById(id).closest('.session > *').getBoundingClientRect();
          return r.top + r.height / 2;
        });
        const cut = ids
          .map((id) => document.getElementById(id))
          .filter((e) => e.scrollWidth > e.clientWidth + 1)
          .map((e) => ({ id: e.id, whole_in_tooltip: e.getAttribute('title') === e.textContent }));
        return { spread: Math.max(...middles) - Math.min(...middles), cut };
      });
      assert.ok(header.spread < 8, `header fields on one line (middles ${header.spread}px apart)`);
      for (const c of header.cut) assert.ok(c.whole_in_tooltip, c.id);
      assert.ok(!header.cut.some((c) => c.id === 'monitoring-state' || c.id === 'last-line'));
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
