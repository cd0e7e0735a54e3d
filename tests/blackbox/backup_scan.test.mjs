// The log backup scanners seen from outside: rotated logs beside the game
// folder (the HOTFIX sibling's too) are read once for blueprints, the library
// is pushed once for the whole scan, a second scan writes nothing, and the
// RSI scan grants a tier once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { start_with_fixture } from './harness.mjs';

const GEID = '201900000099';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const at = (i) => `<2026-05-02T08:00:${String(i % 60).padStart(2, '0')}.000Z>`;
const session = (...events) =>
  [
    `[Notice] <AccountLoginCharacterStatus_Character> Character: nickname="Scanner" playerGEID=${GEID} state STATE_CURRENT`,
    '[Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_scan] locationId[-1]',
    ...events.map((t) => `[Notice] <SHUDEvent_OnNotification> Added notification "${t}: " [2] to queue.`),
  ]
    .map((l, i) => `${at(i)} ${l}\r\n`)
    .join('');

describe('log backup scanners', () => {
  let app, ev;
  const owned = () => app.sql(`SELECT ClassName FROM blueprint WHERE geid='${GEID}' ORDER BY ClassName`).trim().split('\n').filter(Boolean);

  before(async () => {
    app = await start_with_fixture();
    ev = app.ev;
    const live = path.join(app.gameDir, 'logbackups');
    const hotfix = path.join(path.dirname(app.gameDir), 'HOTFIX', 'logbackups');
    fs.mkdirSync(live, { recursive: true });
    fs.mkdirSync(hotfix, { recursive: true });
    fs.writeFileSync(path.join(live, 'Game Build(10001) 02 May 26 (08 00 00).log'),
      session('Received Blueprint: Omnisky III Cannon', 'Received Blueprint: <b>Omnisky VI Cannon</b> [BP]', 'RSI Disc. Defense Tier 2 Reward'));
    fs.writeFileSync(path.join(hotfix, 'Game Build(10001) 20 Oct 26 (08 00 00).log'),
      session('Received Blueprint: Omnisky III Cannon', 'Received Blueprint: Omnisky IX Cannon', 'RSI Disc. Defense Tier 2 Reward'));
    fs.writeFileSync(path.join(live, 'Game Build(10001) 20 Mar 26 (08 00 00).log'), session('Received Blueprint: FR-66'));
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('the blueprint scan books each blueprint once and pushes once', async () => {
    const pushes = () => ev.texts.filter((t) => t.startsWith('receiveBlueprintData(')).length;
    const before = pushes();
    const r = await app.call('scan_blueprint_logs');
    assert.deepEqual(r, { ok: true, scanned: 2, written: 3, skipped_date: 1, skipped_ptu: 0 });
    assert.deepEqual(owned(), ['BP_CRAFT_AMRS_LaserCannon_S1', 'BP_CRAFT_AMRS_LaserCannon_S2', 'BP_CRAFT_AMRS_LaserCannon_S3']);
    await app.waitForLine('[BLUEPRINT SCAN] Complete. Dirs scanned: 2, Files: 2, Written: 3, Skipped (date): 1, Skipped (PTU): 0', 2000);
    await sleep(300);
    assert.equal(pushes() - before, 1);

    const again = await app.call('scan_blueprint_logs');
    assert.equal(again.written, 0);
    await sleep(300);
    assert.equal(pushes() - before, 1);
  });

  test('the RSI scan grants a tier once and reads only backups from its cutoff', async () => {
    const r = await app.call('scan_rsi_discovery_rewards');
    // The live Game.log and the October backup; the two older backups are date skips.
    assert.deepEqual(r, { ok: true, scanned: 2, granted: 1 });
    assert.equal(app.sql(`SELECT COUNT(*) FROM rsi_discovery_reward WHERE geid='${GEID}'`).trim(), '1');
    assert.equal((await app.call('scan_rsi_discovery_rewards')).granted, 0);
  });
});
