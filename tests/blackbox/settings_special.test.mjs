// settings.ini that is not a regular file: a folder or a FIFO in its place.
// The program starts, serves the settings calls with defaults (a FIFO never
// makes a call wait for a writer), leaves the thing as it found it, and ends
// on SIGTERM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { start } from './harness.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();

const cases = [
  { name: 'a folder', make: (p) => fs.mkdirSync(p), check: (p) => fs.statSync(p).isDirectory() },
  { name: 'a FIFO', make: (p) => execFileSync('mkfifo', [p]), check: (p) => fs.statSync(p).isFIFO() },
];

for (const c of cases) {
  test(`settings.ini that is ${c.name}: starts, answers with defaults, ends on SIGTERM`, async () => {
    const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-special-'));
    const ini = path.join(appdata, 'Hoardex', 'settings.ini');
    fs.mkdirSync(path.dirname(ini), { recursive: true });
    c.make(ini);
    try {
      const app = await start({ appdata });
      let stopped;
      try {
        assert.equal(await app.call('eel_get_source'), '');
        // The seed's own version row, not a settings key.
        assert.equal(await app.call('get_applied_version'), version);
        assert.deepEqual(await app.call('load_options_page'), { source: '' });
        // A write is refused, not turned into a file over the special one.
        let saved;
        try {
          saved = await app.call('eel_save_source', '/nowhere/StarCitizen/LIVE');
        } catch (e) {
          saved = { status: e.status, body: e.body };
        }
        assert.notEqual(saved.ok, true, JSON.stringify(saved));
        assert.ok(c.check(ini));
        assert.ok(app.stdoutLines().some((l) => l.includes('Cannot read') && l.includes('settings.ini') && l.includes('defaults used')),
          app.stdoutLines().join('\n'));
        assert.ok(!app.stdoutLines().some((l) => l.includes('Fatal Crash')), app.stdoutLines().join('\n'));
      } finally {
        stopped = await app.stop({ timeoutMs: 5000 });
      }
      assert.equal(stopped.signal, null, 'ended by SIGKILL after SIGTERM did not end it');
      assert.equal(stopped.code, 0);
    } finally {
      fs.rmSync(appdata, { recursive: true, force: true });
    }
  });
}
