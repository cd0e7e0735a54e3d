// Crafting through the real program's surface, on the release's own files:
// the resource list and the seed's bands and base stats are found, a stock
// change is pushed, wrong argument kinds are refused before anything runs,
// and a queue call that cannot take its stocks writes nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

const ADA = '201900000081';
let app;

before(async () => {
  app = await start({ gameLog: 'an older session\n' });
});
after(async () => {
  await app?.stop();
});

// The first push of `func` on the stream (other pushes, such as the listener's status, come and go).
async function pushed(ev, func, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = ev.texts.find((t) => t.startsWith(func + '('));
    if (found) return found;
    if (Date.now() >= end) throw new Error('no ' + func + ' push; got ' + ev.texts.map((t) => t.slice(0, 40)).join(' | '));
    await ev.next(end - Date.now()).catch(() => {});
  }
}
const status_of = (op, ...args) => app.call(op, ...args).then(() => 200, (e) => e.status);

describe('crafting surface', () => {
  test('the release files: resource list, bands and base stats', async () => {
    assert.deepEqual(await app.call('search_craftable_resources', 'iro'), [{ name: 'Iron', category: 'mining' }]);
    assert.deepEqual(await app.call('search_craftable_resources', 'yormandi'), [{ name: 'Yormandi Eye', category: 'harvest' }]);
    assert.deepEqual(await app.call('get_resource_quality_bands', 'Iron'), []); // no source gives bands yet
    const p = await app.call('get_crafting_stat_preview', 'BP_CRAFT_behr_rifle_ballistic_01', { Barrel: 1000 });
    assert.equal(p.item_type, 'WeaponPersonal');
    const dps = p.stats.find((r) => r.gpp_key === '__dps__');
    assert.equal(dps.base_value, 162);
    assert.ok(Math.abs(dps.result_value - 195.048) < 1e-9, String(dps.result_value));
    const recipe = await app.call('get_blueprint_resources', '||BP||2m 30s||Barrel : Iron (Ore) 0.02 scu||Eye : Yormandi Eye 1 qty');
    assert.deepEqual(recipe, { time_seconds: 150, resources: [
      { name: 'Iron', qty: 0.02, is_harvest: false, slot_name: 'Barrel' },
      { name: 'Yormandi Eye', qty: 1, is_harvest: true, slot_name: 'Eye' }] });
  });

  test('a stock change is pushed; wrong kinds are refused; a failed queue writes nothing', async () => {
    const ev = app.events('main');
    await ev.opened;
    assert.equal(await app.call('update_crafting_inventory', 'Iron', 1.2345, 0, 500, ADA, 'Area18'), true);
    const push = await pushed(ev, 'receiveCraftingData');
    assert.ok(push.includes('"total_scu":1.234'), push);

    for (const args of [
      ['update_crafting_inventory', 'Iron', '0.5', 0, 500, ADA, 'Area18'],
      ['update_crafting_inventory', 'Iron', 0.5, 0, 500.5, ADA, 'Area18'],
      ['submit_to_queue', ADA, 'BP_X', 'X', 1, 'Local Inventory', 'Area18', 10, [1]],
      ['submit_craft', ADA, 'BP_X', { name: 'Iron' }],
      ['get_crafting_stat_preview', 'BP_X', {}],
      ['complete_queue_item', 'first'],
    ])
      assert.equal(await status_of(...args), 400, JSON.stringify(args));

    const pick = (quality) => ({ name: 'Iron', quality, location: 'Area18', qty_to_deduct: 0.5 });
    assert.equal(await app.call('submit_to_queue', ADA, 'BP_X', 'X', 1, 'Local Inventory', 'Area18', 10, [pick(500), pick(900)]), false);
    await app.waitForLine('[CRAFTING UI] submit_to_queue: missing row Iron/900/Area18');
    assert.equal(await app.call('submit_to_queue', ADA, 'BP_X', 'X', 1, 'Local Inventory', 'Area18', 10, [{ ...pick(500), qty_to_deduct: -2 }]), false);
    assert.deepEqual(await app.call('get_craft_queue'), []);
    assert.equal((await app.call('get_crafting_stock_for_citizen', ADA)).Iron[0].scu, 1.234);
    assert.equal(await app.call('complete_queue_item', 999), false);
    ev.close();
  });
});
