// From a line appended to Game.log to its push on the main page's event
// stream, through the running program, with `tail -n0 -F` following the same
// file in the same run as the reference: each line is one identity line
// (its push, "receiveCharacterName", goes out as the line is parsed); both
// times are taken from the same append. Lines are spaced out, so every one
// finds the program waiting, as a player's log does between events.
//
//   node bench/push_latency.mjs [lines=200] [gap_ms=40]
//
// Prints min / p50 / p95 / max in ms for the program and for tail.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { start } from '../tests/blackbox/harness.mjs';

const lines = Number(process.argv[2] || 200);
const gap = Number(process.argv[3] || 40);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => Number(process.hrtime.bigint()) / 1e6;

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  const f = (v) => v.toFixed(2);
  return `min ${f(s[0])}  p50 ${f(at(0.5))}  p95 ${f(at(0.95))}  max ${f(s[s.length - 1])} ms (${s.length} lines)`;
}

const app = await start({ gameLog: '' });
const ev = app.events('main');
const tail = spawn('tail', ['-n0', '-F', app.logPath], { stdio: ['ignore', 'pipe', 'ignore'] });
try {
  await ev.opened;
  await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 15000);
  await sleep(1500);  // the loop has opened the log at its end; tail has started
  let tailSeen = '';
  let tailWaiter = null;
  tail.stdout.setEncoding('utf8');
  tail.stdout.on('data', (d) => {
    const t = now();
    tailSeen += d;
    if (tailWaiter && tailSeen.includes(tailWaiter.marker)) {
      tailWaiter.resolve(t);
      tailWaiter = null;
    }
  });
  const pushes = [];
  const tails = [];
  let ms = Date.parse('2026-07-01T10:00:00.000Z');
  for (let i = 0; i < lines; i++) {
    const name = `Lat_${i}_${Math.random().toString(36).slice(2, 8)}`;
    const line = `<${new Date(ms++).toISOString()}> [Notice] <Legacy login response> nickname="${name}" playerGEID=1001 [Team_Network]\r\n`;
    const tailDone = new Promise((resolve) => (tailWaiter = { marker: name, resolve }));
    const pushDone = (async () => {
      for (;;) {
        const text = await ev.next(5000);
        if (text.includes(name)) return now();
      }
    })();
    const t0 = now();
    fs.appendFileSync(app.logPath, line);
    const [tp, tt] = await Promise.all([pushDone, tailDone]);
    pushes.push(tp - t0);
    tails.push(tt - t0);
    tailSeen = '';
    await sleep(gap + Math.random() * gap);
  }
  console.log(`program (append -> push): ${stats(pushes)}`);
  console.log(`tail -n0 -F (append -> output): ${stats(tails)}`);
} finally {
  tail.kill();
  ev.close();
  await app.stop();
}
