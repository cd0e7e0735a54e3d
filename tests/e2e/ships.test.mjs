// The Ships view in Chromium against the real program: the registry as a
// table; a ship added, edited, renamed, named and removed through the form
// and the row buttons, each change read back from the database.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const GEID = '201900000051';

let app;
let browser;

before(async () => {
  app = await start_with_fixture(`INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Pilot');
       INSERT INTO ship (geid, ClassName, ShipName, LoadoutSeeded) VALUES ('${GEID}', 'MISC_Prospector', '[UNNAMED-1]', 0);`);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

describe('ships view', () => {
  test('add, edit, rename, name and remove', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#ships');
    try {
      await page.waitForSelector('#view-ships .vt-main');
      await dismiss_restart_dialog(page, { within: 0 });
      const line = (name) => page.locator(`#view-ships .vt-main[data-ship="${name}"]`);
      const ships = () => app.sql(`SELECT ShipName || '|' || ClassName || '|' || COALESCE(Hangar, '') FROM ship ORDER BY ShipName`).split('\n').filter((l) => l);

      // Add
      await page.click('#ships-add');
      await page.selectOption('#ships-form-citizen', GEID);
      await page.fill('#ships-form-class', 'AEGS_Gladius');
      await page.fill('#ships-form-name', 'Blue Jay');
      await page.check('#ships-form-hangar');
      await page.click('#ships-form-save');
      await line('Blue Jay').waitFor();
      assert.deepEqual(ships(), ['Blue Jay|AEGS_Gladius|YES', '[UNNAMED-1]|MISC_Prospector|']);
      assert.match(await line('Blue Jay').textContent(), /Aegis Gladius.*Light Fighter.*Aegis Dynamics.*Pilot.*Yes/);

      // A taken name is refused and says so; nothing changes.
      await page.click('#ships-add');
      await page.selectOption('#ships-form-citizen', GEID);
      await page.fill('#ships-form-class', 'AEGS_Gladius');
      await page.fill('#ships-form-name', 'Blue Jay');
      await page.click('#ships-form-save');
      await page.waitForSelector('#ships-form-error');
      // The server's own reason, not a guess.
      assert.equal(await page.textContent('#ships-form-error'), "Not saved: The name 'Blue Jay' is already taken by another ship.");
      assert.equal(ships().length, 2);
      await page.click('#ships-form button[type="button"]');

      // Edit (hangar off), then rename
      await line('Blue Jay').locator('[data-act="edit"]').click();
      await page.uncheck('#ships-form-hangar');
      await page.click('#ships-form-save');
      await page.waitForSelector('#ships-form', { state: 'detached' });
      assert.equal(app.sql(`SELECT COALESCE(Hangar, '') FROM ship WHERE ShipName = 'Blue Jay'`), '');
      await line('Blue Jay').locator('[data-act="rename"]').click();
      await page.fill('#ships-form-name', 'Red Jay');
      await page.click('#ships-form-save');
      await line('Red Jay').waitFor();

      // The unnamed ship gets a name
      await page.locator('#view-ships .vt-main[data-cls="MISC_Prospector"] [data-act="assign"]').click();
      await page.fill('#ships-form-name', 'Digger');
      await page.click('#ships-form-save');
      await line('Digger').waitFor();
      assert.deepEqual(ships(), ['Digger|MISC_Prospector|', 'Red Jay|AEGS_Gladius|']);
      await screenshot(page, 'ships');

      // Remove asks once more before it removes
      await line('Red Jay').locator('[data-act="remove"]').click();
      assert.equal(ships().length, 2);
      await line('Red Jay').locator('[data-act="remove"]').click();
      await line('Red Jay').waitFor({ state: 'detached' });
      assert.deepEqual(ships(), ['Digger|MISC_Prospector|']);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
