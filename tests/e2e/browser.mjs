// Shared set-up of the browser tests: Debian's chromium driven by
// playwright-core, a fresh profile per launch, and a record of everything
// the page reports as wrong (script errors, console errors, CSP violations).

import { chromium } from 'playwright-core';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';

export const BUILD_DIR = resolve(process.env.HOARDEX_BUILD_DIR ?? 'build/dev');
export const SHOT_DIR = join(BUILD_DIR, 'e2e');

export function find_chromium() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium not found on PATH (scripts/setup.sh installs it)');
}

/**
 * Launches headless chromium with its own throw-away profile. Headless
 * chromium hides scroll bars unless `classic_scrollbars` is set: then they
 * take their room as they do in a Windows window.
 */
export async function launch({ viewport = { width: 1500, height: 1000 }, classic_scrollbars = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'hoardex-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: find_chromium(),
    headless: true,
    viewport,
    ignoreDefaultArgs: classic_scrollbars ? ['--hide-scrollbars'] : [],
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-gpu',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Opens a page and records its problems. `problems` lists script errors,
 * console errors and CSP violations; a failed /api call is not a problem by
 * itself (an operation not built answers 404), every other failed load is.
 */
export async function open_page(context, url) {
  const page = await context.newPage();
  page.setDefaultTimeout(10_000);
  const problems = [];
  const api_statuses = [];
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error('CSP violation: ' + e.violatedDirective + ' ' + e.blockedURI);
    });
  });
  page.on('dialog', (d) => {
    problems.push('dialog opened: ' + d.message());
    void d.dismiss();
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    const where = m.location()?.url ?? '';
    // Chromium reports every non-2xx fetch as a console error; /api answers
    // are checked through api_statuses instead.
    if (m.text().startsWith('Failed to load resource') && new URL(where, 'http://x').pathname.startsWith('/api/')) return;
    problems.push('console error: ' + m.text() + (where ? ' (' + where + ')' : ''));
  });
  page.on('response', (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith('/api/')) api_statuses.push({ op: path.slice(5), status: r.status() });
    else if (r.status() >= 400) problems.push('HTTP ' + r.status() + ' for ' + path);
  });
  page.on('requestfailed', (r) => {
    const path = new URL(r.url()).pathname;
    // An open event stream is cut when the page closes; that is not a fault.
    if (path !== '/events') problems.push('request failed: ' + path + ' ' + (r.failure()?.errorText ?? ''));
  });
  await page.goto(url);
  return { page, problems, api_statuses };
}

/** One Server-Sent Events body holding each text as one message. */
export const sse_body = (texts) => 'retry: 3600000\n\n' + texts.map((t) => 'data: ' + t + '\n\n').join('');

/**
 * Opens `url` with its event stream answered by `texts` (exact push texts),
 * and waits until `done` holds in the page. With `session_null` the page's
 * session call answers nothing, so the pushes alone decide what it shows.
 */
export async function open_with_pushes(context, url, texts, done, { session_null = false } = {}) {
  const opened = await open_page(context, 'about:blank');
  await opened.page.route('**/events?*', (route) =>
    route.fulfill({ status: 200, headers: { 'Content-Type': 'text/event-stream' }, body: sse_body(texts) }),
  );
  if (session_null)
    await opened.page.route('**/api/get_session_status', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '{"result":null}' }),
    );
  await opened.page.goto(url);
  await opened.page.waitForFunction(done);
  return opened;
}

export async function screenshot(page, name) {
  mkdirSync(SHOT_DIR, { recursive: true });
  const path = join(SHOT_DIR, name + '.png');
  await page.screenshot({ path, fullPage: false });
  return path;
}

/**
 * Every fresh start applies the build's patch payload, so the first page
 * gets the restart dialog. Closes it without letting the program restart
 * (its OK button would, and the page would wait for the new process).
 * With `within` (ms) the dialog need not come: it is waited for that long at
 * most, and with 0 only removed if it is there already.
 */
export async function dismiss_restart_dialog(page, { within } = {}) {
  const dialog = '#hoardex-patch-restart-modal';
  const remove = () => page.evaluate(() => document.getElementById('hoardex-patch-restart-modal')?.remove());
  if (within === 0) return remove();
  if (within !== undefined) return page.waitForSelector(dialog, { timeout: within }).then(remove).catch(() => {});
  await page.waitForSelector(dialog);
  await page.evaluate(() => document.getElementById('hoardex-patch-restart-modal').remove());
}
