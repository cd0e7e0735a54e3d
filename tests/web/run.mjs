// The page's pure modules under Node's test runner: each tests/web/**/*.test.ts
// is bundled (types stripped, imports of web/src resolved) by rolldown, which
// Vite already brings, into an output folder, and Node runs the bundles.
// Usage: node tests/web/run.mjs <out dir> [node --test options...]

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { rolldown } from 'rolldown';

const here = path.dirname(fileURLToPath(import.meta.url));
const [out = path.join(here, '..', '..', 'build', 'web-tests'), ...node_args] = process.argv.slice(2);

const tests = fs
  .readdirSync(here, { recursive: true })
  .filter((f) => f.endsWith('.test.ts'))
  .map((f) => path.join(here, f))
  .sort();
if (!tests.length) {
  console.error('no tests under ' + here);
  process.exit(1);
}

fs.rmSync(out, { recursive: true, force: true });
const input = Object.fromEntries(tests.map((f) => [path.relative(here, f).replace(/\.ts$/, '').replaceAll(path.sep, '__'), f]));
const bundle = await rolldown({ input, platform: 'node', external: [/^node:/], logLevel: 'warn' });
await bundle.write({ dir: out, format: 'esm', entryFileNames: '[name].mjs' });
await bundle.close();

const files = Object.keys(input).map((n) => path.join(out, n + '.mjs'));
const run = spawnSync(process.execPath, ['--test', ...node_args, ...files], { stdio: 'inherit' });
process.exit(run.status ?? 1);
