// A per-user folder as an older release left it, for tests of an upgrade:
// the built seed's tables under the older release's file name, its version
// row at that release, and a character of the player's.
//
//   const appdata = olderUserFolder();     // APPDATA with Hoardex/sc_data_0.1.db
//   const app = await start({ appdata });  // remove appdata when done
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binary } from './harness.mjs';

export const olderVersion = '0.1';
export const olderPlayer = { geid: '200000000077', nickname: 'Older_Pilot' };

export function olderUserFolder() {
  const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-older-'));
  const userDir = path.join(appdata, 'Hoardex');
  fs.mkdirSync(userDir);
  const db = path.join(userDir, `sc_data_${olderVersion}.db`);
  fs.copyFileSync(path.join(path.dirname(binary), 'database', `sc_data_${version}.db`), db);
  execFileSync('sqlite3', [db, `UPDATE version SET patch = 'Older Patch', payload_version = '${olderVersion}';
    DELETE FROM schema_migrations;
    INSERT INTO character (geid, nickname) VALUES ('${olderPlayer.geid}', '${olderPlayer.nickname}');`]);
  return appdata;
}
