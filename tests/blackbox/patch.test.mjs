// Release patching seen from outside: a newcomer starts from the seed, which
// is at the release's version, so nothing is applied and no restart is asked
// for; a player's database of an older release gets the payload and one
// restart notice; every later start skips it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { start } from './harness.mjs';
import { olderPlayer, olderUserFolder, olderVersion } from './older_release.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const dialog = 'showPatchRestartDialog();';
// The contracts the release's collector_reward.json seeds: those with a
// debugName that are neither unreleased nor in progress.
const releaseContracts = JSON.parse(
  fs.readFileSync(new URL('../../database/collector_reward.json', import.meta.url), 'utf8'),
).contracts.filter((c) => c.debugName && !c.notForRelease && !c.workInProgress).length;
const settle = () => new Promise((r) => setTimeout(r, 700));

const skipped = `[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`;
const sql = (db, text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { encoding: 'utf8' }).trim();

describe('a new install', () => {
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-patch-'));
  after(() => fs.rmSync(appdata, { recursive: true, force: true }));

  test('starts at the release version: nothing applied, no restart dialog', async () => {
    const app = await start({ appdata });
    try {
      const ev = app.events('main');
      await ev.opened;
      await app.waitForLine(skipped, 15000);
      await app.waitForLine(`[COLLECTION SEED] Seeded ${releaseContracts} Wikelo contracts + Executive Hangar.`, 5000);
      await settle();
      assert.equal(ev.texts.filter((t) => t.includes(dialog)).length, 0, ev.texts.join('\n'));
      assert.ok(!app.stdoutLines().some((l) => l.startsWith('[PATCH] Applying payload')));
      assert.equal(await app.call('get_applied_version'), version);
      ev.close();
    } finally {
      await app.stop();
    }
    assert.deepEqual(fs.readdirSync(path.join(appdata, 'Hoardex')).filter((f) => f.endsWith('.db')), [`sc_data_${version}.db`]);
  });

  test('the second start on the same per-user folder skips it', async () => {
    const app = await start({ appdata });
    try {
      const ev = app.events('main');
      await ev.opened;
      await app.waitForLine(
        `[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`,
        15000,
      );
      await settle();
      assert.equal(ev.texts.filter((t) => t.includes(dialog)).length, 0, ev.texts.join('\n'));
      assert.ok(!app.stdoutLines().some((l) => l.startsWith('[COLLECTION SEED] Seeded')));
      ev.close();
    } finally {
      await app.stop();
    }
  });
});

describe('an upgrade from an older release', () => {
  const appdata = olderUserFolder();
  after(() => fs.rmSync(appdata, { recursive: true, force: true }));
  const userDir = path.join(appdata, 'Hoardex');

  test('applies the payload, keeps the player\'s data and shows the restart dialog once', async () => {
    const app = await start({ appdata });
    try {
      const ev = app.events('main');
      await ev.opened;
      await app.waitForLine(`[PATCH] Applying payload ${version} (previously applied: ${olderVersion})…`, 15000);
      await app.waitForLine(`[PATCH] Payload ${version} applied successfully.`, 15000);
      await settle();
      assert.equal(ev.texts.filter((t) => t.includes(dialog)).length, 1, ev.texts.join('\n'));
      // A reload of the page does not bring it back.
      ev.close();
      const again = app.events('main');
      await again.opened;
      await settle();
      assert.equal(again.texts.filter((t) => t.includes(dialog)).length, 0);
      again.close();
    } finally {
      await app.stop();
    }
    const db = path.join(userDir, `sc_data_${version}.db`);
    assert.ok(!fs.existsSync(path.join(userDir, `sc_data_${olderVersion}.db`)));
    assert.equal(sql(db, 'SELECT payload_version FROM version'), version);
    assert.equal(sql(db, `SELECT nickname FROM character WHERE geid = '${olderPlayer.geid}'`), olderPlayer.nickname);
    const ini = fs.readFileSync(path.join(userDir, 'settings.ini'), 'utf8');
    assert.match(ini, new RegExp(`payload_applied_version = ${version.replace(/\./g, '\\.')}`));
  });

  test('the next start skips it', async () => {
    const app = await start({ appdata });
    try {
      const ev = app.events('main');
      await ev.opened;
      await app.waitForLine(skipped, 15000);
      await settle();
      assert.equal(ev.texts.filter((t) => t.includes(dialog)).length, 0, ev.texts.join('\n'));
      ev.close();
    } finally {
      await app.stop();
    }
  });
});
