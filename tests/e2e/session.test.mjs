// Pushes from the real program change the page. The program starts with no
// game folder, so its listener stops; the folder saved in Options starts it,
// and lines appended to Game.log drive the header through the listener.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { start } from '../blackbox/harness.mjs';
import { launch, open_page, screenshot } from './browser.mjs';

let app;
let browser;
let game_root;

const stamp = () => '<' + new Date().toISOString() + '>';
const LINES = {
  login: () =>
    stamp() + ' [Notice] <Expect Incoming Connection> session=0f0f node_id=0000 nickname="Test_Pilot" playerGEID=200000000042 [Team_Network][Network][Gateway]',
  join_pu: () =>
    stamp() + ' [Notice] <Join PU> address[127.0.0.1] port[64000] shard[test_shard_1] locationId[1] [Team_GameServices][GIM][Matchmaking]',
  location_key: () =>
    stamp() + ' [Notice] <RequestLocationInventory> Player[Test_Pilot] requested inventory for Location[stanton3_area18] [Team_ActorFeatures][Inventory]',
  location_id: () =>
    stamp() + ' [Notice] <RequestInventory> Request[3] Inventory[200000000042:Location:4242] [Team_ActorFeatures][Inventory]',
  quit: () => stamp() + ' [Notice] System Fast Shutdown (ExitOnQuit enabled) [Team_CoreEngine]',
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

before(async () => {
  game_root = mkdtempSync(join(tmpdir(), 'hoardex-e2e-game-'));
  app = await start();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (game_root) rmSync(game_root, { recursive: true, force: true });
});

test('a saved game folder starts the listener and its pushes drive the header', async () => {
  await app.waitForLine('[ERROR] No source folder configured. Set it in Options to enable monitoring.');
  const live = join(game_root, 'StarCitizen', 'LIVE');
  const log = join(live, 'Game.log');
  mkdirSync(live, { recursive: true });
  writeFileSync(log, '');

  const { page, problems } = await open_page(browser.context, app.mainUrl + '#options');
  let second;
  try {
    await page.waitForSelector('#link-state', { state: 'detached' });
    // No folder: the listener stopped, and the header says why.
    await page.waitForFunction(() => document.getElementById('monitoring-state')?.dataset.state === 'no_folder');
    assert.equal(await page.textContent('#monitoring-state'), 'NO GAME FOLDER');
    await page.fill('#options-source-input', live);
    await page.click('#options-save');
    await app.waitForLine('[SYSTEM] Log path: ' + join(live, 'Game.log'));

    appendFileSync(log, LINES.login() + '\n');
    await until_header(page, { monitoring: 'passive', character: 'Test_Pilot', location: 'OFFLINE' });

    appendFileSync(log, LINES.join_pu() + '\n' + LINES.location_key() + '\n' + LINES.location_id() + '\n');
    await until_header(page, { monitoring: 'active', character: 'Test_Pilot', location: 'Area18' });
    await screenshot(page, 'session');

    // A page opened now missed those pushes and asks for the session itself.
    second = await open_page(browser.context, app.mainUrl + '#options');
    await until_header(second.page, { monitoring: 'active', character: 'Test_Pilot', location: 'Area18' });

    // A killswitch counts only more than 2 s after the session start.
    await sleep(2200);
    appendFileSync(log, LINES.quit() + '\n');
    const ended = { monitoring: 'passive', character: 'AWAITING SESSION...', location: 'OFFLINE' };
    await until_header(page, ended);
    await until_header(second.page, ended);
    assert.deepEqual(second.problems, []);
    assert.deepEqual(problems, []);
  } finally {
    await second?.page.close();
    await page.close();
  }
});
