// Release patching seen from outside: a newcomer's first start applies the
// release's payload and asks for a restart once; the next start skips it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { start } from './harness.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const dialog = 'showPatchRestartDialog();';
// The contracts the release's collector_reward.json seeds: those with a
// debugName that are neither unreleased nor in progress.
const releaseContracts = JSON.parse(
  fs.readFileSync(new URL('../../database/collector_reward.json', import.meta.url), 'utf8'),
).contracts.filter((c) => c.debugName && !c.notForRelease && !c.workInProgress).length;
const settle = () => new Promise((r) => setTimeout(r, 700));

describe('patch payload at start-up', () => {
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-patch-'));
  after(() => fs.rmSync(appdata, { recursive: true, force: true }));

  test('the first start applies the payload and shows the restart dialog once', async () => {
    const app = await start({ appdata });
    try {
      const ev = app.events('main');
      await ev.opened;
      await app.waitForLine(`[PATCH] Payload ${version} applied successfully.`, 15000);
      await app.waitForLine(`[COLLECTION SEED] Seeded ${releaseContracts} Wikelo contracts + Executive Hangar.`, 5000);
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
    assert.ok(fs.existsSync(path.join(appdata, 'Hoardex', `sc_data_${version}.db`)));
    const ini = fs.readFileSync(path.join(appdata, 'Hoardex', 'settings.ini'), 'utf8');
    assert.match(ini, new RegExp(`payload_applied_version = ${version.replace(/\./g, '\\.')}`));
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
