// Counts the tests in test reports, one by one, and prints one line:
//   [LABEL] KIND tests: N passed, N failed, N skipped
//
//   node scripts/test-summary.mjs LABEL [--kind KIND] [--expand DIR] REPORT...
//
// A report is GoogleTest's JSON (*.json) or JUnit XML (*.xml: ctest's and
// Node's). A report that is missing or unreadable counts as one failed test:
// the run it stands for crashed or never happened. With --expand, a ctest
// entry that is a whole Node suite with its own report DIR/{entry}.xml counts
// as that suite's tests (and still as a failure when the entry failed).
// Exit status 1 when anything failed or nothing ran.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const unescape = (s) =>
  s.replace(/&(lt|gt|quot|apos|amp|#(\d+)|#x([0-9a-f]+));/gi, (m, name, dec, hex) =>
    dec ? String.fromCodePoint(Number(dec)) : hex ? String.fromCodePoint(parseInt(hex, 16))
      : { lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' }[name.toLowerCase()]);

/** Each test case of a JUnit report: { name, outcome: 'passed' | 'failed' | 'skipped' }. */
export function junitCases(xml) {
  const cases = [];
  // Attribute values may hold '>' (test names do), so quoted values are skipped whole.
  const re = /<testcase\b((?:[^>"]|"[^"]*")*?)(\/>|>([\s\S]*?)<\/testcase>)/g;
  for (const m of xml.matchAll(re)) {
    const attrs = m[1], body = m[3] ?? '';
    const attr = (n) => {
      const a = new RegExp(`\\s${n}="([^"]*)"`).exec(attrs);
      return a ? unescape(a[1]) : undefined;
    };
    // ctest says "notrun" also of a test whose program is missing (a failure
    // in its own count); only its skip rules' messages are skips.
    const status = attr('status');
    const skipped = /<skipped\b/.test(body);
    let outcome = 'passed';
    if (status === 'fail' || /<(failure|error)\b/.test(body)) outcome = 'failed';
    else if (status === 'disabled') outcome = 'skipped';
    else if (status === 'notrun') outcome = /<skipped message="SKIP_/.test(body) ? 'skipped' : 'failed';
    else if (skipped) outcome = 'skipped';
    cases.push({ name: attr('name') ?? '', outcome });
  }
  return cases;
}

/** Each test of a GoogleTest JSON report. */
export function gtestCases(report) {
  const cases = [];
  for (const suite of report.testsuites ?? []) {
    for (const t of suite.testsuite ?? []) {
      let outcome = 'passed';
      if ((t.failures ?? []).length > 0) outcome = 'failed';
      else if (t.result === 'SKIPPED' || t.status === 'NOTRUN') outcome = 'skipped';
      cases.push({ name: `${suite.name}.${t.name}`, outcome });
    }
  }
  return cases;
}

/** The cases of one report file; a missing or unreadable one is one failed case. */
export function reportCases(file, expandDir) {
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch {
    return [{ name: `${file} (no report: the run crashed or did not happen)`, outcome: 'failed' }];
  }
  try {
    if (file.endsWith('.json')) return gtestCases(JSON.parse(text));
    const cases = junitCases(text);
    if (!expandDir) return cases;
    return cases.flatMap((c) => {
      const inner = join(expandDir, `${c.name}.xml`);
      if (!existsSync(inner)) return [c];
      const suite = reportCases(inner).map((s) => ({ ...s, name: `${c.name}: ${s.name}` }));
      if (c.outcome === 'failed' && !suite.some((s) => s.outcome === 'failed'))
        suite.push({ name: `${c.name} (the suite failed outside its tests)`, outcome: 'failed' });
      return suite;
    });
  } catch (e) {
    return [{ name: `${file} (unreadable report: ${e.message})`, outcome: 'failed' }];
  }
}

export function count(cases) {
  const n = { passed: 0, failed: 0, skipped: 0 };
  for (const c of cases) n[c.outcome]++;
  return n;
}

function main(argv) {
  const [label, ...rest] = argv;
  let expandDir, kind = '';
  const files = [];
  for (let i = 0; i < rest.length; i++) {
    if (rest[i] === '--expand') expandDir = rest[++i];
    else if (rest[i] === '--kind') kind = `${rest[++i]} `;
    else files.push(rest[i]);
  }
  if (!label || files.length === 0) {
    console.error('usage: node scripts/test-summary.mjs LABEL [--kind KIND] [--expand DIR] REPORT...');
    return 2;
  }
  const cases = files.flatMap((f) => reportCases(f, expandDir));
  const n = count(cases);
  for (const c of cases) if (c.outcome === 'failed') console.log(`[${label}] FAILED: ${c.name}`);
  console.log(`[${label}] ${kind}tests: ${n.passed} passed, ${n.failed} failed, ${n.skipped} skipped`);
  return n.failed === 0 && cases.length > 0 ? 0 : 1;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) process.exit(main(process.argv.slice(2)));
