// The running program under two loads from local clients, on 127.0.0.1:
//  - a burst of N connections at once, one call each: calls answered, time;
//  - 32 clients sending one header line every 0.3 s, with the page's 16
//    streams open: how long ordinary calls wait meanwhile.
//   node bench/host_attacks.mjs [burst=2000] [calls=10]
import net from 'node:net';
import { start } from '../tests/blackbox/harness.mjs';

const burst = Number(process.argv[2] ?? 2000);
const calls = Number(process.argv[3] ?? 10);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function oneCall(app) {
  return new Promise((resolve) => {
    const sock = net.connect(app.port, '127.0.0.1', () =>
      sock.write(`POST /api/eel_get_source HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nX-Hoardex-Token: ${app.token}\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]`),
    );
    let out = '';
    sock.on('data', (d) => (out += d));
    sock.on('error', () => {});
    sock.on('close', () => resolve(out.startsWith('HTTP/1.1 200')));
    sock.setTimeout(30000, () => sock.destroy());
  });
}

const app = await start();
try {
  const t0 = Date.now();
  const answers = await Promise.all(Array.from({ length: burst }, () => oneCall(app)));
  const ms = Date.now() - t0;
  console.log(`burst:  ${answers.filter(Boolean).length} of ${burst} calls answered in ${ms} ms`);

  const streams = [];
  for (let i = 0; i < 8; i++) streams.push(app.events('main'), app.events('overlay'));
  await Promise.all(streams.map((s) => s.opened));
  let stopping = false;
  const loris = async () => {
    while (!stopping) {
      await new Promise((resolve) => {
        const sock = net.connect(app.port, '127.0.0.1', () => sock.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\n`));
        const timer = setInterval(() => (stopping ? sock.destroy() : sock.write('X-Slow: 1\r\n')), 300);
        sock.on('data', () => {});
        sock.on('error', () => {});
        sock.on('close', () => {
          clearInterval(timer);
          resolve();
        });
      });
    }
  };
  const clients = Array.from({ length: 32 }, loris);
  await sleep(1000);
  const waits = [];
  for (let i = 0; i < calls; i++) {
    const t = Date.now();
    await app.call('eel_get_source');
    waits.push(Date.now() - t);
    await sleep(200);
  }
  stopping = true;
  await Promise.all(clients);
  for (const s of streams) s.close();
  waits.sort((a, b) => a - b);
  console.log(`slow:   ${calls} calls under 32 slow clients + 16 streams: median ${waits[waits.length >> 1]} ms, max ${waits[waits.length - 1]} ms`);
} finally {
  await app.stop();
}
