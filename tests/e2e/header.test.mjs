// The header tells the truth about the listener: a game folder without
// Game.log shows as such until the game creates it (Options follows), the
// time of the last line read moves, a session opened by a ship-list line is
// shown as active, and a quit clears character and location, passive or not.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { start } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const GEID = '200000000042';
const stamp = () => '<' + new Date().toISOString() + '>';
const LINES = {
  login: () =>
    stamp() + ` [Notice] <Expect Incoming Connection> session=0f0f node_id=0000 nickname="Test_Pilot" playerGEID=${GEID} [Team_Network][Network][Gateway]`,
  join_pu: () => stamp() + ' [Notice] <Join PU> address[127.0.0.1] port[64000] shard[test_shard_1] locationId[1] [Team_GameServices][GIM][Matchmaking]',
  location_key: () =>
    stamp() + ' [Notice] <RequestLocationInventory> Player[Test_Pilot] requested inventory for Location[stanton3_area18] [Team_ActorFeatures][Inventory]',
  location_id: () => stamp() + ` [Notice] <RequestInventory> Request[3] Inventory[${GEID}:Location:4242] [Team_ActorFeatures][Inventory]`,
  ship_list: () =>
    stamp() + ` [Notice] <CEntityComponentShipListProvider::FetchShipData> Getting player insured entitlements for player ${GEID} [Team_GameServices][ASOP]`,
  // A real quit line names the player who leaves.
  quit: () =>
    stamp() +
    ' [Notice] <Channel Process Disconnection> cause=30016 reason="Remote Disconnect - Player requested disconnect" frame=1 ' +
    `nickname="Test_Pilot" playerGEID=${GEID} [Team_Network][Network][Gateway][Disconnection]`,
};

const header = (page) =>
  page.evaluate(() => ({
    monitoring: document.getElementById('monitoring-state')?.dataset.state,
    character: document.getElementById('character-name')?.textContent,
    location: document.getElementById('location-name')?.textContent,
  }));

async function until_header(page, expected) {
  await page.waitForFunction(
    (want) =>
      document.getElementById('monitoring-state')?.dataset.state === want.monitoring &&
      document.getElementById('character-name')?.textContent === want.character &&
      document.getElementById('location-name')?.textContent === want.location,
    expected,
  );
  assert.deepEqual(await header(page), expected);
}

let browser;
let game_root;

before(async () => {
  game_root = mkdtempSync(join(tmpdir(), 'hoardex-e2e-header-'));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (game_root) rmSync(game_root, { recursive: true, force: true });
});

describe('header', () => {
  test('a folder without Game.log shows as such until the game writes it', async () => {
    const live = join(game_root, 'missing', 'StarCitizen', 'LIVE');
    mkdirSync(live, { recursive: true });
    const log = join(live, 'Game.log');
    const app = await start({ settings: { source: live } });
    const { page, problems } = await open_page(browser.context, app.mainUrl + '#options');
    try {
      await app.waitForLine('[SYSTEM] Waiting for Game.log to appear: ' + log);
      await page.waitForFunction(() => document.getElementById('monitoring-state')?.dataset.state === 'missing');
      assert.equal(await page.textContent('#monitoring-state'), 'NO GAME.LOG');
      assert.match(await page.getAttribute('#monitoring-state', 'title'), new RegExp('Game.log was not found at ' + log.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
      await page.waitForFunction(() => document.getElementById('options-log-status')?.textContent === 'Not found in this folder');
      assert.equal(await page.textContent('#last-line'), 'none yet');
      await dismiss_restart_dialog(page, { within: 0 });
      await screenshot(page, 'header-no-log');

      // The game starts: the whole new file is read, the page follows
      // without being reloaded.
      const written = Date.now();
      appendFileSync(log, LINES.login() + '\n');
      await until_header(page, { monitoring: 'passive', character: 'Test_Pilot', location: 'OFFLINE' });
      await page.waitForFunction(() => document.getElementById('options-log-status')?.textContent === 'Found');
      await page.waitForFunction(() => document.getElementById('last-line')?.dataset.time !== '');
      const read_at = Number(await page.getAttribute('#last-line', 'data-time'));
      assert.ok(read_at >= written - 1000 && read_at <= Date.now(), `read at ${read_at}, written at ${written}`);
      const shown = await page.textContent('#last-line');
      const d = new Date(read_at);
      assert.equal(shown, [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':'));
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
      await app.stop();
    }
  });

  test('a session opened by a ship-list line is active; a quit clears who and where, passive or active', async () => {
    const app = await start({ gameLog: '' });
    const append = (...lines) => appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));
    const { page, problems } = await open_page(browser.context, app.mainUrl);
    let second;
    try {
      await app.waitForLine('[SYSTEM] Log path: ' + app.logPath);
      await page.waitForFunction(() => document.getElementById('monitoring-state')?.dataset.state === 'passive');
      const gone = { monitoring: 'passive', character: 'AWAITING SESSION...', location: 'OFFLINE' };

      // Passive: the game is quit from its menu.
      append(LINES.login());
      await until_header(page, { monitoring: 'passive', character: 'Test_Pilot', location: 'OFFLINE' });
      append(LINES.quit());
      await until_header(page, gone);

      // A session, ended by a quit more than 2 s after it began.
      append(LINES.join_pu(), LINES.login(), LINES.location_key(), LINES.location_id());
      await until_header(page, { monitoring: 'active', character: 'Test_Pilot', location: 'Area18' });
      await sleep(2200);
      append(LINES.quit());
      await until_header(page, gone);

      // The next session opens through the ship list, with no join line.
      append(LINES.ship_list());
      await until_header(page, { monitoring: 'active', character: 'Test_Pilot', location: 'OFFLINE' });
      await dismiss_restart_dialog(page, { within: 0 });
      await screenshot(page, 'header-ship-list-session');

      // A page opened now asks and shows the same.
      second = await open_page(browser.context, app.mainUrl);
      await until_header(second.page, { monitoring: 'active', character: 'Test_Pilot', location: 'OFFLINE' });
      assert.deepEqual(second.problems, []);
      assert.deepEqual(problems, []);
    } finally {
      await second?.page.close();
      await page.close();
      await app.stop();
    }
  });
});
