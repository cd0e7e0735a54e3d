// The log listener seen from outside: the real program follows a Game.log in
// its game folder; lines appended to it become pushes, session status and
// rows, and the file may be emptied or replaced under it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { start } from './harness.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let seq = 0;
const stamp = () => {
  const s = seq++;
  return `<2026-06-07T12:${String(Math.floor(s / 60) % 60).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}.250Z>`;
};
const L = {
  login: (nick, geid) => `${stamp()} [Notice] <Expect Incoming Connection> session=bb nickname="${nick}" playerGEID=${geid} [Team_Network]`,
  join: () => `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_bb_listener] locationId[-1] [Team_GameServices]`,
  quit: () => `${stamp()} [Notice] <Channel Process Disconnection> cause=1 reason="Remote Disconnect - Player requested disconnect" [Team_Network]`,
  locKey: (key) => `${stamp()} [Notice] <RequestLocationInventory> Player[x] requested inventory for Location[${key}] [Inventory]`,
  locId: (geid, id) => `${stamp()} [Notice] <RequestInventory> Request[3] Inventory[${geid}:Location:${id}] [Inventory]`,
  badBox: () => `${stamp()} [Notice] <SendCommodityBuyRequest> Sending SendCommodityBuyRequest - resourceGUID[bb-guid] boxSize[1.2.3] unitAmount[2] [Team_NAPU]`,
};

describe('log listener', () => {
  let app, ev, dbPath;
  const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\r\n').join(''));
  const status = () => app.call('get_session_status');
  const sql = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath, text], { encoding: 'utf8' }).trim();
  const hwm = () => fs.readFileSync(path.join(app.userDir, 'log_hwm.txt'), 'utf8').trim();
  const count = (line) => app.stdoutLines().filter((l) => l === line).length;
  async function until(what, f, ms = 6000) {
    const end = Date.now() + ms;
    for (;;) {
      if (await f()) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(25);
    }
  }
  const pushed = (text) => until(`push ${text}`, () => ev.texts.includes(text));

  before(async () => {
    // An earlier, ended session is in the log already: the loop reads none of
    // it (and the already-in-PU check finds no running session in it).
    const old = [L.login('Old_Pilot', '300000000001'), L.join(), L.quit()].join('\r\n') + '\r\n';
    app = await start({ gameLog: old });
    ev = app.events('main');
    await ev.opened;
    await app.waitForLine('[SYSTEM] Starting Log Listener (auto-start)...', 5000);
    await app.waitForLine(`[SYSTEM] Log path: ${app.logPath}`, 5000);
    dbPath = path.join(app.userDir, `sc_data_${version}.db`);
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('lines already in the file are not read', async () => {
    await sleep(300);
    const s = await status();
    assert.equal(s.monitoring, true);
    assert.equal(s.in_pu, false);
    assert.equal(s.geid, null);
    assert.equal(fs.existsSync(path.join(app.userDir, 'log_hwm.txt')), false);
    assert.ok(!app.stdoutLines().some((l) => l.includes('Old_Pilot')));
  });

  test('identity and location: pushes, status and rows', async () => {
    sql(`INSERT OR REPLACE INTO location (location_key, location_name, inventory_id) VALUES ('bb_station', 'BB Station', '100')`);
    append(L.login('Bb_Pilot', '300000000002'), L.locKey('BB_Station'), L.locId('300000000002', '777'));
    await pushed('receiveCharacterName("Bb_Pilot");');
    await pushed('receiveLocationUpdate("BB Station");');
    await app.waitForLine('[GATEKEEPER] Log scan: no active PU session found.', 5000);
    const s = await status();
    assert.deepEqual([s.geid, s.name, s.locationid, s.locationname], ['300000000002', 'Bb_Pilot', '777', 'BB Station']);
    assert.equal(sql(`SELECT nickname FROM character WHERE geid='300000000002'`), 'Bb_Pilot');
    assert.equal(sql(`SELECT inventory_id FROM location WHERE location_key='bb_station'`), '777');
  });

  test('Join PU opens the gate and moves log_hwm.txt; a killswitch within 2 s is swallowed, after 2 s ends the session', async () => {
    const join = L.join();
    append(join);
    await app.waitForLine('[SYSTEM] PU Session Verified. Gatekeeper OPEN.', 5000);
    await pushed('receiveMonitoringState(true);');
    const joinStamp = join.slice(1, join.indexOf('>'));
    await until('the mark', () => fs.existsSync(path.join(app.userDir, 'log_hwm.txt')) && hwm() === joinStamp);
    assert.equal((await status()).in_pu, true);

    append(L.quit());  // within 2 s of the session start
    await app.waitForLine('[SYSTEM] Player requested disconnect.', 5000);
    await sleep(200);
    assert.equal((await status()).in_pu, true);
    assert.equal(hwm(), joinStamp, 'a swallowed killswitch moved the mark');

    await sleep(2100);
    append(L.quit());
    await app.waitForLine('[SYSTEM] PU session ended. Passive monitoring continues — awaiting next session.', 5000);
    await pushed('receiveMonitoringState(false);');
    await pushed('receiveCharacterName("AWAITING SESSION...");');
    const s = await status();
    assert.deepEqual([s.in_pu, s.geid, s.monitoring], [false, null, true]);
  });

  test('a failing line is skipped and the next one is parsed', async () => {
    append(L.join(), L.login('Bb_Pilot', '300000000002'));
    await until('active again', async () => (await status()).geid === '300000000002');
    append(L.badBox(), L.login('Bb_Second', '300000000003'));
    await app.waitForLine((l) => l.startsWith('[ERROR] process_log_line failed (line skipped): '), 5000);
    await app.waitForLine((l) => l.startsWith("[ERROR] Offending line: '<2026-06-07T12:"), 5000);
    await until('the next line', async () => (await status()).name === 'Bb_Second');
  });

  test('truncation and rotation: the new log is read from its first line', async () => {
    fs.writeFileSync(app.logPath, L.login('After_Truncation', '300000000004') + '\r\n');
    await app.waitForLine('[SYSTEM] Game.log truncation detected (SC launched) — seeking to start.', 5000);
    await until('identity after truncation', async () => (await status()).name === 'After_Truncation');

    const backups = path.join(app.gameDir, 'logbackups');
    fs.mkdirSync(backups, { recursive: true });
    const old = path.join(backups, 'Game Build(1) 07 Jun 26 (12 00 00).log');
    fs.renameSync(app.logPath, old);
    fs.writeFileSync(app.logPath, L.login('After_Rotation', '300000000005') + '\r\n');
    await until('identity after rotation', async () => (await status()).name === 'After_Rotation');
    fs.appendFileSync(old, L.login('Old_File', '300000000006') + '\r\n');
    await sleep(400);
    assert.equal((await status()).name, 'After_Rotation', 'the rotated-away file was read again');
  });

  test('monitoring off and on from the page: one loop only', async () => {
    const paths = count(`[SYSTEM] Log path: ${app.logPath}`);
    assert.equal(await app.call('set_monitoring_state', false), null);
    await app.waitForLine('[SYSTEM] Log Listener stopped.', 3000);
    assert.equal((await status()).monitoring, false);
    for (let i = 0; i < 3; i++) {
      await app.call('set_monitoring_state', true);
      await app.call('set_monitoring_state', false);
    }
    await app.call('set_monitoring_state', true);
    await until('four more loops started', () => count(`[SYSTEM] Log path: ${app.logPath}`) === paths + 4);
    await sleep(300);
    append(L.join());
    await until('gate open', async () => (await status()).in_pu);
    const before = count('[SYSTEM] Player requested disconnect.');
    append(L.quit());
    await until('the killswitch', () => count('[SYSTEM] Player requested disconnect.') > before);
    await sleep(300);
    assert.equal(count('[SYSTEM] Player requested disconnect.'), before + 1, 'more than one loop read the line');
    assert.equal(await app.call('get_patch'), sql('SELECT patch FROM version LIMIT 1'));
  });

  test('the program ends within 2 s with the loop running', async () => {
    ev.close();
    const r = await app.stop();
    app = null;
    assert.ok(r.ms < 2000, `stop took ${r.ms} ms`);
    assert.equal(r.code, 0);
  });
});
