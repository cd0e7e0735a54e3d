// The closing count of scripts/test.sh: every report kind it reads, and the
// ways a run can fail without a failed test in its report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { reportCases, count } from '../../scripts/test-summary.mjs';

const script = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/test-summary.mjs');

// What ctest --output-junit writes: a pass, a failure, a SKIP_RETURN_CODE skip,
// a gtest skip matched by SKIP_REGULAR_EXPRESSION, a disabled test, and a
// test whose program is missing (ctest counts that one as failed).
const ctestXml = `<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="6" failures="2" disabled="1" skipped="2">
	<testcase name="ok" classname="ok" time="0.003" status="run">
		<system-out>&lt;failure&gt; in the output is text</system-out>
	</testcase>
	<testcase name="bad" classname="bad" time="0.003" status="fail">
		<failure message=""/>
		<system-out></system-out>
	</testcase>
	<testcase name="sk" classname="sk" time="0.002" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
	</testcase>
	<testcase name="rx" classname="rx" time="0.002" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
	</testcase>
	<testcase name="dis" classname="dis" time="0" status="disabled">
		<system-out>Disabled</system-out>
	</testcase>
	<testcase name="gone" classname="gone" time="0" status="notrun">
		<skipped message="Unable to find executable"/>
	</testcase>
</testsuite>`;

// What Node's junit reporter writes: '>' stays unescaped in attributes.
const nodeXml = `<?xml version="1.0" encoding="utf-8"?>
<testsuites>
	<testsuite name="outer &lt;x>" tests="4" failures="1" skipped="2">
		<testcase name="a -> b &amp; c" time="0.0006" classname="test"/>
		<testcase name="skipped one" time="0.0001" classname="test">
			<skipped type="skipped" message="why"/>
		</testcase>
		<testcase name="fails" time="0.0002" classname="test" failure="boom &lt;x>">
			<failure type="testCodeFailure" message="boom &lt;x>">Error: boom</failure>
		</testcase>
		<testcase name="later" time="0.0001" classname="test">
			<skipped type="todo" message="true"/>
		</testcase>
	</testsuite>
</testsuites>`;

// GoogleTest's JSON report (as the Wine shards write it).
const gtestJson = JSON.stringify({
  tests: 4, failures: 1, disabled: 1, errors: 0,
  testsuites: [{
    name: 'Platform',
    testsuite: [
      { name: 'Passes', status: 'RUN', result: 'COMPLETED' },
      { name: 'Fails', status: 'RUN', result: 'COMPLETED', failures: [{ failure: 'x', type: '' }] },
      { name: 'Skips', status: 'RUN', result: 'SKIPPED' },
      { name: 'DISABLED_Off', status: 'NOTRUN', result: 'SUPPRESSED' },
    ],
  }],
});

function withDir(files, fn) {
  const dir = mkdtempSync(join(tmpdir(), 'hoardex-summary-'));
  try {
    for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
    return fn(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const cases = [
  { what: 'ctest: only real skips are skips', files: { 'c.xml': ctestXml }, report: 'c.xml',
    want: { passed: 1, failed: 2, skipped: 3 }, failed: ['bad', 'gone'] },
  { what: 'Node junit: names with ">", todo counts as skipped', files: { 'n.xml': nodeXml }, report: 'n.xml',
    want: { passed: 1, failed: 1, skipped: 2 }, failed: ['fails'] },
  { what: 'GoogleTest JSON: skipped and disabled', files: { 'g.json': gtestJson }, report: 'g.json',
    want: { passed: 1, failed: 1, skipped: 2 }, failed: ['Platform.Fails'] },
  { what: 'a missing report is a failure', files: {}, report: 'shard-3.json',
    want: { passed: 0, failed: 1, skipped: 0 } },
  { what: 'a cut-off report is a failure', files: { 'g.json': gtestJson.slice(0, 40) }, report: 'g.json',
    want: { passed: 0, failed: 1, skipped: 0 } },
];

test('each report kind is counted test by test', async (t) => {
  for (const c of cases) {
    await t.test(c.what, () => withDir(c.files, (dir) => {
      const got = reportCases(join(dir, c.report));
      assert.deepEqual(count(got), c.want);
      if (c.failed) assert.deepEqual(got.filter((x) => x.outcome === 'failed').map((x) => x.name), c.failed);
    }));
  }
});

test('a ctest entry that is a Node suite counts as the suite\'s tests', () => {
  const outer = `<testsuite>
    <testcase name="Unit.Passes" status="run"></testcase>
    <testcase name="blackbox" status="run"></testcase>
    <testcase name="e2e" status="fail"><failure message=""/></testcase>
  </testsuite>`;
  const allPass = '<testsuites><testsuite><testcase name="one"/><testcase name="two"/></testsuite></testsuites>';
  withDir({ 'ctest.xml': outer, 'blackbox.xml': nodeXml, 'e2e.xml': allPass }, (dir) => {
    const got = reportCases(join(dir, 'ctest.xml'), dir);
    // blackbox: its own 1/1/2; e2e: two passed, and the entry's failure is kept
    // (a timeout or a crash after the last test) although no test failed.
    assert.deepEqual(count(got), { passed: 1 + 1 + 2, failed: 1 + 1, skipped: 2 });
    assert.ok(got.some((c) => c.name === 'e2e (the suite failed outside its tests)' && c.outcome === 'failed'));
    assert.ok(got.some((c) => c.name === 'blackbox: fails' && c.outcome === 'failed'));
  });
});

test('the command prints one count line and fails on a failure or on nothing run', () => {
  const pass = '<testsuites><testcase name="one"/><testcase name="two"><skipped message="x"/></testcase></testsuites>';
  withDir({ 'pass.xml': pass, 'n.xml': nodeXml, 'empty.xml': '<testsuites></testsuites>' }, (dir) => {
    const ok = execFileSync(process.execPath, [script, 'WINE', '--kind', 'smoke', join(dir, 'pass.xml')], { encoding: 'utf8' });
    assert.equal(ok, '[WINE] smoke tests: 1 passed, 0 failed, 1 skipped\n');
    const bad = spawnSync(process.execPath, [script, 'LINUX', join(dir, 'pass.xml'), join(dir, 'n.xml')], { encoding: 'utf8' });
    assert.equal(bad.status, 1);
    assert.match(bad.stdout, /^\[LINUX\] FAILED: fails$/m);
    assert.match(bad.stdout, /^\[LINUX\] tests: 2 passed, 1 failed, 3 skipped$/m);
    const none = spawnSync(process.execPath, [script, 'X', join(dir, 'empty.xml')], { encoding: 'utf8' });
    assert.equal(none.status, 1);
    assert.equal(none.stdout, '[X] tests: 0 passed, 0 failed, 0 skipped\n');
  });
});
