// The running program idle on a quiet Game.log, with the main and overlay
// pages' event streams open: how often its threads wake, counted as the
// context switches of all of its threads (/proc/PID/task/*/status, voluntary
// and not) over a window, and the CPU it used meanwhile (/proc/PID/stat).
//
//   node bench/idle_wakeups.mjs [seconds=10] [settle_s=3]
import fs from 'node:fs';
import { start } from '../tests/blackbox/harness.mjs';

const seconds = Number(process.argv[2] || 10);
const settle = Number(process.argv[3] || 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function switches(pid) {
  let total = 0;
  const per = {};
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    let text = '';
    try {
      text = fs.readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
    } catch {
      continue;  // the thread has ended
    }
    const v = Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(text)?.[1] ?? 0);
    const n = Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(text)?.[1] ?? 0);
    let comm = tid;
    try {
      comm = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() + ':' + tid;
    } catch {}
    per[comm] = v + n;
    total += v + n;
  }
  return { total, per };
}

function cpuTicks(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const rest = f.slice(f.lastIndexOf(')') + 2).split(' ');
  return Number(rest[11]) + Number(rest[12]);  // utime + stime
}

const app = await start({ gameLog: 'quiet\r\n' });
const main = app.events('main');
const overlay = app.events('overlay');
try {
  await main.opened;
  await overlay.opened;
  await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 15000);
  await sleep(settle * 1000);
  const pid = app.proc.pid;
  const a = switches(pid);
  const ca = cpuTicks(pid);
  await sleep(seconds * 1000);
  const b = switches(pid);
  const cb = cpuTicks(pid);
  const busy = Object.entries(b.per)
    .map(([k, v]) => [k, v - (a.per[k] ?? 0)])
    .filter(([, d]) => d > 0)
    .sort((x, y) => y[1] - x[1]);
  console.log(`${b.total - a.total} context switches in ${seconds} s (${((b.total - a.total) / seconds).toFixed(1)}/s), ` +
    `${cb - ca} ticks of CPU; threads that woke: ${busy.map(([k, d]) => `${k} ${d}`).join(', ') || 'none'}`);
} finally {
  main.close();
  overlay.close();
  await app.stop();
}
