// A game folder saved in Options is the one the listener follows from that
// moment: lines of the new Game.log are read, those of the old one no more.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { start } from './harness.mjs';

const stamp = () => '<' + new Date().toISOString() + '>';
const login = (name, geid) =>
  `${stamp()} [Notice] <Expect Incoming Connection> session=0f0f node_id=0000 nickname="${name}" playerGEID=${geid} [Team_Network][Network][Gateway]\n`;

describe('saving the game folder', () => {
  test('switches the listener to the new folder at once', async () => {
    const app = await start({ gameLog: '' });
    const hotfix = path.join(path.dirname(app.gameDir), 'HOTFIX');
    const newLog = path.join(hotfix, 'Game.log');
    try {
      await app.waitForLine(`[SYSTEM] Log path: ${app.logPath}`, 5000);
      await sleep(300);
      fs.appendFileSync(app.logPath, login('Old_Folder_Pilot', '200000000101'));
      await app.waitForLine((l) => l.includes('Old_Folder_Pilot'), 5000);
      fs.mkdirSync(hotfix);
      fs.writeFileSync(newLog, 'an older session in the new folder\n');

      assert.deepEqual(await app.call('eel_save_source', hotfix), { ok: true, monitoring: 'restarted' });
      await app.waitForLine(`[SYSTEM] Log path: ${newLog}`, 5000);
      // The new log is followed from its end, as at start-up (opened just after that line).
      await sleep(300);
      fs.appendFileSync(newLog, login('New_Folder_Pilot', '200000000102'));
      const until = async (want) => {
        const end = Date.now() + 5000;
        while ((await app.call('get_session_status')).name !== want) {
          if (Date.now() > end) throw new Error(`the session never named ${want}`);
          await sleep(50);
        }
      };
      await until('New_Folder_Pilot');
      // The old log is not read any more.
      fs.appendFileSync(app.logPath, login('Old_Again_Pilot', '200000000103'));
      await sleep(800);
      assert.equal((await app.call('get_session_status')).name, 'New_Folder_Pilot');
      assert.ok(!app.stdoutLines().some((l) => l.includes('Old_Again_Pilot')));

      // Saving the same folder again leaves the running listener alone.
      const loops = app.stdoutLines().filter((l) => l.startsWith('[SYSTEM] Log path: ')).length;
      assert.deepEqual(await app.call('eel_save_source', hotfix + ' '), { ok: true, monitoring: 'running' });
      await sleep(300);
      assert.equal(app.stdoutLines().filter((l) => l.startsWith('[SYSTEM] Log path: ')).length, loops);
      assert.equal((await app.call('get_session_status')).name, 'New_Folder_Pilot');
    } finally {
      await app.stop();
    }
  });
});
