// The component and commodity tables seen from outside: a commodity trade in
// the log books against the shipped catalogue's GUIDs, the ledger's refresh
// pushes item, component and commodity tables in that order, and the manual
// edits answer over HTTP with their single push, refusing bad input without
// writing or failing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { CallError, start_with_fixture } from './harness.mjs';

const GEID = '201900000088';
// Gold's resource GUID, as the game's trade lines carry it (the catalogue
// gives its box classes this GUID).
const GOLD = '21825507-7923-4683-9bf3-9cfe316940e3';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let seq = 0;
const stamp = () => `<2026-05-06T10:00:${String(seq++ % 60).padStart(2, '0')}.000Z>`;
const L = {
  join: () => `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_cc] locationId[-1]`,
  login: () => `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: nickname="Hauler" playerGEID=${GEID} state STATE_CURRENT`,
  locKey: () => `${stamp()} [Notice] <RequestLocationInventory> Player[Hauler] requested inventory for Location[cc_port] [Inventory]`,
  locId: () => `${stamp()} [Notice] <RequestInventory> Request[1] Inventory[${GEID}:Location:5005] Location: x [Inventory]`,
  buy: (guid, box, n) =>
    `${stamp()} [Notice] <SendCommodityBuyRequest> Sending SendCommodityBuyRequest - resourceGUID[${guid}] boxSize[${box}] unitAmount[${n}] [Team_NAPU]`,
};

describe('component and commodity tables', () => {
  let app, ev;
  const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));
  // The pushes of one table received from now on.
  const mark = () => ev.texts.length;
  const since = (at, fn) => ev.texts.slice(at).filter((t) => t.startsWith(fn + '('));
  async function until(what, f, ms = 6000) {
    const end = Date.now() + ms;
    while (!f()) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(25);
    }
  }

  before(async () => {
    app = await start_with_fixture(`INSERT INTO location (location_key, location_name, inventory_id) VALUES ('cc_port', 'CC Port', '5005');
         INSERT OR REPLACE INTO master_items (ClassName, DisplayName, UI_Category, Type, Size, Grade, Class, Manufacturer) VALUES
           ('cc_cooler', 'CC Frost: Cooler', 'Component_Cooler', 'Cooler', 1, 'C', 'Civilian', 'ACOM');
         INSERT INTO ship (geid, ClassName, ShipName) VALUES ('${GEID}', 'cc_ship', 'Kestrel'), ('${GEID}', 'cc_ship', '[UNNAMED-1]');`, { waitLogPath: true });
    ev = app.ev;
    append(L.join(), L.login(), L.locKey(), L.locId());
    await app.waitForLine('[SYSTEM] Location Session Updated: CC Port', 8000);
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('a commodity buy books the catalogue box class and refreshes the tables in order', async () => {
    const at = mark();
    append(L.buy(GOLD, '8.000000', 3));
    await until('the boxes', () => app.sql(`SELECT QTY FROM commodity WHERE geid='${GEID}'`) === '3');
    assert.equal(app.sql(`SELECT ClassName || '|' || Size || '|' || LocationName FROM commodity WHERE geid='${GEID}'`),
      'Carryable_TBO_FL_8SCU_Commodity_Metal_Gold|8|CC Port');
    // The refresh that carries the boxes (an earlier one may still be on its way).
    const carries = (t) => t.startsWith('receiveCommodityData(') && t.includes('"name":"Gold"');
    await until('the refresh', () => ev.texts.slice(at).some(carries), 4000);
    const texts = ev.texts.slice(at);
    const last = texts.findIndex(carries);
    const order = texts.slice(0, last + 1).map((t) => t.slice(0, t.indexOf('('))).filter((f) => /^receive(Inventory|Component|Commodity)Data$/.test(f));
    assert.deepEqual(order.slice(-3), ['receiveInventoryData', 'receiveComponentData', 'receiveCommodityData']);
    const rows = JSON.parse(texts[last].slice('receiveCommodityData('.length, -2));
    const gold = rows.find((r) => r.name === 'Gold');
    assert.equal(gold.total_scu, 24);
    assert.equal(gold.icon, 'commodity_metals');
    assert.deepEqual(gold.breakdown.map((b) => [b.citizen, b.location, b.size, b.qty]), [['Hauler', 'CC Port', 8, 3]]);
    assert.deepEqual(await app.call('get_commodity_scu_options_for_name', 'Gold'), [1, 2, 4, 8, 16, 24, 32]);
  });

  test('commodity edits: one push each, loose units apart from boxes, bad input refused', async () => {
    let at = mark();
    assert.equal(await app.call('edit_commodity_delete', 'Gold', 8, GEID, 'CC Port', 1), true);
    await until('its push', () => since(at, 'receiveCommodityData').length === 1);
    assert.equal(app.sql(`SELECT QTY FROM commodity WHERE geid='${GEID}' AND Size=8`), '2');
    // A loose-unit removal has no loose row to take from: refused, the boxes stay.
    assert.equal(await app.call('edit_commodity_delete', 'Gold', 0, GEID, 'CC Port', 2), false);
    assert.equal(await app.call('edit_commodity_delete', 'Gold', 'big', GEID, 'CC Port', 1), false);
    await app.waitForLine((l) => l.startsWith('[COMMODITY MANUAL ERROR] box size is not a number: big'), 2000);
    // A refusal keeps its false and says why beside it.
    const refusals = [
      ['edit_commodity_delete', ['Gold', 'big', GEID, 'CC Port', 1], 'bad_argument'],
      ['edit_commodity_add', ['Unobtainium', 8, GEID, 'CC Port', 1], 'not_found'],
      ['edit_commodity_delete', ['Gold', 16, GEID, 'CC Port', 1], 'conflict'],
      ['edit_component_move_ship', ['CC Frost', GEID, 'CC Port', '[UNNAMED-1]', 1], 'bad_argument'],
    ];
    for (const [op, args, code] of refusals) {
      const body = JSON.stringify(args);
      const r = await app.request(`/api/${op}`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) }, body });
      assert.equal(r.status, 200, op);
      assert.deepEqual(JSON.parse(r.text), { result: false }, op);
      assert.equal(r.headers['x-hoardex-error-code'], code, op);
      assert.ok(decodeURIComponent(r.headers['x-hoardex-error'] ?? '').length > 0, op);
    }
    for (const amount of [1.5, -1, 10000000, 'x', true]) {
      let status = 200;
      let result;
      try {
        result = await app.call('edit_commodity_add', 'Gold', 8, GEID, 'CC Port', amount);
      } catch (e) {
        if (!(e instanceof CallError)) throw e;
        status = e.status;
      }
      assert.ok(status === 400 || (status === 200 && result === false), `${amount}: ${status} ${result}`);
    }
    assert.equal(app.sql(`SELECT group_concat(Size || 'x' || QTY) FROM commodity WHERE geid='${GEID}'`), '8x2');
    at = mark();
    assert.equal(await app.call('edit_commodity_move_location', 'Gold', 8, GEID, 'CC Port', 'Area18', 2), true);
    assert.equal(await app.call('delete_commodity_row', 'Gold', 'Hauler', 'Area18', 8), true);
    await until('two pushes', () => since(at, 'receiveCommodityData').length === 2);
    assert.equal(app.sql(`SELECT COUNT(*) FROM commodity WHERE geid='${GEID}'`), '0');
  });

  test('component edits: add, mount on a named ship, remove; placeholders never offered', async () => {
    const at = mark();
    assert.equal(await app.call('edit_component_add', 'CC Frost', GEID, 'CC Port', 2), true);
    assert.deepEqual(await app.call('get_ships_for_citizen', GEID), [{ ship_name: 'Kestrel', display_name: null }]);
    assert.equal(await app.call('edit_component_move_ship', 'CC Frost', GEID, 'CC Port', '[UNNAMED-1]', 1), false);
    assert.equal(await app.call('edit_component_move_ship', 'CC Frost', GEID, 'CC Port', 'Kestrel', 1), true);
    await until('two pushes', () => since(at, 'receiveComponentData').length === 2);
    const rows = await app.call('get_merged_component');
    const frost = rows.find((r) => r.name === 'CC Frost');
    assert.equal(frost.is_mounted, true);
    assert.equal(frost.locations, 'CC Port, Kestrel');
    assert.ok(frost.tags.includes('COOLER') && frost.tags.includes('ACOM'));
    const mounted = frost.breakdown.find((b) => b.is_mounted);
    assert.equal(mounted.raw_location, '[_M_O_U_N_T_]Kestrel');
    assert.equal(await app.call('edit_component_delete', 'CC Frost', GEID, mounted.raw_location, 1), true);
    assert.equal(await app.call('edit_component_delete', 'CC Frost', GEID, mounted.raw_location, 1), false);
    assert.equal(await app.call('edit_component_add', 'CC Frost', GEID, 'CC Port', 0.5).catch((e) => e.status), 400);
    assert.equal(await app.call('edit_component_add', 'No Such Part', GEID, 'CC Port', 1), false);
    assert.equal(app.sql(`SELECT group_concat(LocationName || '=' || Count) FROM component WHERE geid='${GEID}' AND ClassName='cc_cooler'`), 'CC Port=1');
    const filters = await app.call('get_component_filter_options');
    assert.deepEqual(filters.ships, ['[UNNAMED-1]', 'Kestrel']);
    assert.equal((await app.call('get_component_tags')).length, 112);
  });
});
