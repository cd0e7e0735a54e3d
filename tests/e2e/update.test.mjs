// The update banner and Options' "Check for updates" in Chromium. The
// banner's pushes are exact texts answered on the page's stream (a
// source-run build never checks); its Download call (to a closed port of
// 127.0.0.1) and the manual check go to the real program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, open_with_pushes as open_with_stream, screenshot } from './browser.mjs';

let app;
let browser;

const INFO = 'receiveUpdateInfo({"url":"https://127.0.0.1:1/HoardexSetup_4.10.0.exe","version":"4.10.0"});';

const open_with_pushes = (texts, done) => open_with_stream(browser.context, app.mainUrl, texts, done);

before(async () => {
  app = await start();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

describe('update banner', () => {
  test('an offered release shows its version and a Download button that calls the back end', async () => {
    const { page, problems, api_statuses } = await open_with_pushes([INFO], () => !!document.getElementById('update-banner'));
    try {
      assert.equal(await page.textContent('#update-version'), '4.10.0');
      assert.equal(await page.textContent('#update-download'), 'Download');
      await screenshot(page, 'update-banner');
      const asked = page.waitForRequest('**/api/download_and_install_update');
      await page.click('#update-download');
      const req = await asked;
      assert.deepEqual(JSON.parse(req.postData() ?? '[]'), ['https://127.0.0.1:1/HoardexSetup_4.10.0.exe', '4.10.0']);
      await page.waitForSelector('#update-progress');
      assert.deepEqual(problems, []);
      assert.ok(api_statuses.every((s) => s.status === 200 || s.op !== 'download_and_install_update'), JSON.stringify(api_statuses));
    } finally {
      await page.close();
    }
  });

  test('progress pushes fill the bar', async () => {
    const { page, problems } = await open_with_pushes(
      [INFO, 'receiveDownloadProgress(0)', 'receiveDownloadProgress(42)'],
      () => document.getElementById('update-progress-text')?.textContent === '42%',
    );
    try {
      assert.equal(await page.getAttribute('#update-progress', 'value'), '42');
      assert.equal(await page.$('#update-download'), null, 'no second Download while one runs');
      await screenshot(page, 'update-progress');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('an error push is shown and Download is offered again', async () => {
    const why = 'signature check failed: this system has no signature check for installers';
    const { page, problems } = await open_with_pushes(
      [INFO, 'receiveDownloadProgress(0)', 'receiveDownloadProgress(100)', 'receiveUpdateError(' + JSON.stringify(why) + ');'],
      () => !!document.getElementById('update-error'),
    );
    try {
      assert.equal(await page.textContent('#update-error'), 'Update failed: ' + why);
      assert.ok(await page.$('#update-download'));
      await screenshot(page, 'update-error');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

describe('Check for updates in Options', () => {
  test('a source-run build answers that it does not check', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#options');
    try {
      await dismiss_restart_dialog(page, { within: 1000 });
      await page.click('#options-check-updates');
      await page.waitForFunction(() => document.getElementById('options-check-updates-status')?.textContent?.startsWith('This build'));
      assert.equal(
        await page.textContent('#options-check-updates-status'),
        'This build does not check for updates (run from source, or updated by the Store).',
      );
      assert.equal(await page.$('#update-banner'), null);
      await screenshot(page, 'update-options');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
