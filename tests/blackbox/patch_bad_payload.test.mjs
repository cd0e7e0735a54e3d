// A release whose payload is broken: the program says why, applies none of
// it and starts all the same.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, describe, test } from 'node:test';

const here = path.dirname(fileURLToPath(import.meta.url));
const built = path.dirname(process.env.HOARDEX_BIN || path.resolve(here, '../../build/dev/hoardex'));
const version = fs.readFileSync(path.join(here, '../../database/VERSION'), 'utf8').trim();

// A copy of the built release with its payload replaced.
function releaseWith(payloadText) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-release-'));
  fs.copyFileSync(path.join(built, 'hoardex'), path.join(root, 'hoardex'));
  fs.chmodSync(path.join(root, 'hoardex'), 0o755);
  fs.symlinkSync(path.join(built, 'web'), path.join(root, 'web'));
  fs.mkdirSync(path.join(root, 'database'));
  for (const f of fs.readdirSync(path.join(built, 'database')))
    if (!f.startsWith('hoardex_patch_')) fs.copyFileSync(path.join(built, 'database', f), path.join(root, 'database', f));
  fs.writeFileSync(path.join(root, 'database', `hoardex_patch_${version}.json`), payloadText);
  return root;
}

describe('broken patch payload', () => {
  const cases = [
    ['not JSON', '{ "version": ', 'not valid JSON'],
    ['a wrong type', JSON.stringify({ version: version, refresh_master_items: 'yes' }), "'refresh_master_items' must be true or false"],
  ];
  const roots = [];
  after(() => roots.forEach((r) => fs.rmSync(r, { recursive: true, force: true })));

  for (const [name, text, reason] of cases) {
    test(`${name}: logged, nothing applied, program running`, async () => {
      const root = releaseWith(text);
      roots.push(root);
      process.env.HOARDEX_BIN = path.join(root, 'hoardex');
      // The harness takes the binary when it is first imported: one copy per case.
      const harness = await import(`./harness.mjs?case=${encodeURIComponent(name)}`);
      const app = await harness.start();
      try {
        const ev = app.events('main');
        await ev.opened;
        const line = await app.waitForLine((l) => l.startsWith(`[PATCH] Could not read payload hoardex_patch_${version}.json: `), 15000);
        assert.ok(line.includes(reason), line);
        await app.waitForLine((l) => l.startsWith('[COLLECTION SEED]'), 5000);
        assert.ok(!app.stdoutLines().some((l) => l.startsWith('[PATCH] Applying payload')));
        assert.equal(await app.call('eel_get_source'), '');  // still serving the page's calls
        assert.equal(ev.texts.filter((t) => t.includes('showPatchRestartDialog')).length, 0);
        ev.close();
        const ini = path.join(app.userDir, 'settings.ini');
        assert.ok(!fs.existsSync(ini) || !fs.readFileSync(ini, 'utf8').includes('payload_applied_version'));
      } finally {
        await app.stop();
      }
    });
  }
});
