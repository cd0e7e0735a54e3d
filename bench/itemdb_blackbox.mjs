// The item database view with the real catalogue (the built seed database's
// master_items, some 15,600 entries) through the running program:
//  - the reply of get_itemdb_data over loopback: time to the answer's
//    headers (the server builds the whole body first, so this is its time),
//    time to the last byte, and the body's size;
//  - the draw in headless chromium: from the click on the tab to the
//    "Loading" line painted and to the first entries painted, the longest
//    task the page ran meanwhile (what a user would feel as a freeze), and
//    one search keystroke and one category change on the whole catalogue.
//
//   node bench/itemdb_blackbox.mjs [runs=5]
//
// Needs the dev build (HOARDEX_BIN, default build/dev/hoardex) and chromium.
import http from 'node:http';
import fs from 'node:fs';
import { start } from '../tests/blackbox/harness.mjs';
import { launch, open_page } from '../tests/e2e/browser.mjs';

const runs = Math.max(1, Number(process.argv[2] ?? 5) | 0);
const version = fs.readFileSync(new URL('../database/VERSION', import.meta.url), 'utf8').trim();

function post(app, op) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    let head = 0;
    const req = http.request(
      { host: '127.0.0.1', port: app.port, method: 'POST', path: '/api/' + op, agent: false,
        headers: { 'X-Hoardex-Token': app.token, Host: `127.0.0.1:${app.port}`, 'Content-Type': 'application/json', 'Content-Length': 2 } },
      (res) => {
        head = Number(process.hrtime.bigint() - t0) / 1e6;
        let bytes = 0;
        const chunks = [];
        res.on('data', (c) => {
          bytes += c.length;
          chunks.push(c);
        });
        res.on('end', () => {
          const total = Number(process.hrtime.bigint() - t0) / 1e6;
          const rows = JSON.parse(Buffer.concat(chunks).toString('utf8')).result.length;
          resolve({ head, total, bytes, rows, status: res.statusCode });
        });
      },
    );
    req.on('error', reject);
    req.end('[]');
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, best ${Math.min(...xs).toFixed(1)} ms`;

const app = await start({ gameLog: 'an older session\n' });
const ev = app.events('main');
let browser;
try {
  await ev.opened;
  await app.waitForLine((l) => l.includes('already applied to this DB') || l.startsWith('[COLLECTION SEED]'), 30000);
  ev.close();

  await post(app, 'get_itemdb_data'); // warm the page cache of the database file
  const replies = [];
  for (let i = 0; i < runs; i++) replies.push(await post(app, 'get_itemdb_data'));
  const r0 = replies[0];
  console.log(`[BENCH] get_itemdb_data: ${r0.rows} entries, ${(r0.bytes / 1e6).toFixed(2)} MB (${r0.bytes} bytes)`);
  console.log(`[BENCH]   server (to headers): ${fmt(replies.map((r) => r.head))}`);
  console.log(`[BENCH]   whole reply:         ${fmt(replies.map((r) => r.total))}`);

  browser = await launch();
  const draws = [];
  for (let i = 0; i < runs; i++) {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#inventory');
    await page.waitForSelector('#nav-itemdb');
    await page.waitForTimeout(300);
    const d = await page.evaluate(async () => {
      const tasks = [];
      const po = new PerformanceObserver((l) => tasks.push(...l.getEntries().map((e) => e.duration)));
      po.observe({ type: 'longtask' });
      const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const until = async (test) => {
        while (!test()) await new Promise((r) => requestAnimationFrame(r));
        await painted();
        return performance.now();
      };
      const t0 = performance.now();
      document.getElementById('nav-itemdb').click();
      const tab = await until(() => document.getElementById('itemdb-empty') || document.querySelector('#view-itemdb .vt-main'));
      const rows = await until(() => document.querySelector('#view-itemdb .vt-main'));
      const count = document.getElementById('itemdb-count').textContent;
      const lines = document.querySelectorAll('#view-itemdb .vt-row').length;
      await new Promise((r) => setTimeout(r, 100));
      const open_longest = Math.max(0, ...tasks);

      // One keystroke on the whole catalogue, then a category.
      const search = document.getElementById('itemdb-search');
      const before = count;
      const t1 = performance.now();
      search.value = 'r';
      search.dispatchEvent(new Event('input', { bubbles: true }));
      const typed = (await until(() => document.getElementById('itemdb-count').textContent !== before)) - t1;
      search.value = '';
      search.dispatchEvent(new Event('input', { bubbles: true }));
      await until(() => document.getElementById('itemdb-count').textContent === before);
      const select = document.getElementById('itemdb-category');
      const t2 = performance.now();
      select.value = 'FPS_Weapon';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      const filtered = (await until(() => document.getElementById('itemdb-count').textContent !== before)) - t2;
      po.disconnect();
      return { tab: tab - t0, rows: rows - t0, count, lines, open_longest, typed, filtered };
    });
    if (problems.length) console.log('[BENCH] page problems: ' + JSON.stringify(problems));
    draws.push(d);
    await page.close();
  }
  console.log(`[BENCH] item database tab (${draws[0].count}, ${draws[0].lines} lines in the DOM):`);
  console.log(`[BENCH]   click to the tab painted:       ${fmt(draws.map((d) => d.tab))}`);
  console.log(`[BENCH]   click to the entries painted:   ${fmt(draws.map((d) => d.rows))}`);
  console.log(`[BENCH]   longest task while opening:     ${fmt(draws.map((d) => d.open_longest))}`);
  console.log(`[BENCH]   one search keystroke, painted:  ${fmt(draws.map((d) => d.typed))}`);
  console.log(`[BENCH]   a category chosen, painted:     ${fmt(draws.map((d) => d.filtered))}`);
} finally {
  await browser?.close();
  await app.stop();
}
