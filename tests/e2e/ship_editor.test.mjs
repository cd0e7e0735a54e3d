// The loadout editor in Chromium against the real program: a registered
// Gladius opened from the Ships tab shows its stock loadout by section; a
// cooler from storage is swapped onto a slot and saved, and the units moved
// in the ledger; a save whose unit went meanwhile shows the back end's text.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const GEID = '201900000071';
const BRACER = 'COOL_AEGS_S01_Bracer_SCItem';
const HYDROCEL = 'COOL_JUST_S01_Hydrocel_SCItem';
const LEFT = 'Hardpoint_cooler_left';
const RIGHT = 'Hardpoint_cooler_right';

let app;
let browser;
const units = () =>
  app.sql(`SELECT ClassName || '@' || LocationName || 'x' || Count FROM component WHERE ClassName IN ('${BRACER}', '${HYDROCEL}') ORDER BY ClassName, LocationName`).split('\n');

before(async () => {
  app = await start_with_fixture(`INSERT INTO character (geid, nickname, home) VALUES ('${GEID}', 'Pilot', 'stanton3_area18');
       INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('${GEID}', '${HYDROCEL}', 'Lorville', 2);`);
  assert.equal(await app.call('update_ship_inventory', GEID, 'AEGS_Gladius', 'Kestrel', ''), true);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

describe('loadout editor', () => {
  test('open a ship, swap a cooler from storage, save, the unit moved', async () => {
    const { page, problems } = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#ships');
    try {
      await page.waitForSelector('#view-ships .vt-main');
      await dismiss_restart_dialog(page, { within: 0 });
      await page.locator('#view-ships .vt-main[data-ship="Kestrel"] [data-act="loadout"]').click();
      const slot = (p) => page.locator(`#ship-editor .se-slot[data-path="${p}"] > .se-row select`);
      await slot(LEFT).waitFor();
      const sections = await page.locator('#ship-editor .se-section-title').allTextContents();
      assert.deepEqual(sections, ['INTERNAL', 'ORDNANCE']);
      // The stock cooler is what the slot holds; the stored Hydrocel is offered.
      assert.match(await slot(LEFT).locator('option:checked').textContent(), /Bracer \(fitted\)/);
      const offered = slot(LEFT).locator('option', { hasText: 'Hydrocel — in Lorville' });
      assert.equal(await offered.count(), 1);
      // The missile racks show their missiles below them.
      assert.ok((await page.locator('#ship-editor [data-section="ordnance"] .se-children .se-slot').count()) >= 4);
      assert.equal(await page.isDisabled('#se-save'), true); // nothing changed yet

      await slot(LEFT).selectOption(await offered.getAttribute('value'));
      assert.equal(await page.textContent('#se-save'), 'Save (1)');
      await screenshot(page, 'ship_editor');
      await page.click('#se-save');
      await page.waitForSelector('#se-saved');
      assert.equal(await page.textContent('#se-saved'), 'Saved 1 change(s).');
      assert.deepEqual(units(), [`${BRACER}@Area18x1`, `${BRACER}@[_M_O_U_N_T_]Kestrelx1`, `${HYDROCEL}@Lorvillex1`, `${HYDROCEL}@[_M_O_U_N_T_]Kestrelx1`]);
      assert.equal(app.sql(`SELECT class_name FROM ship_loadout WHERE ship_name = 'Kestrel' AND hardpoint_path = '${LEFT}'`), HYDROCEL);
      // The tree was read again: the new cooler is what the slot holds.
      await page.waitForFunction((p) => document.querySelector(`#ship-editor .se-slot[data-path="${p}"] select option:checked`)?.textContent?.includes('Hydrocel (fitted)'), LEFT);
      await screenshot(page, 'ship_editor_saved');

      // A rack swapped for one with four ports shows those ports at once; the
      // housing, a missile on its first port and the old rack's missile (which
      // leaves with it) are saved together.
      const RACK = 'hardpoint_missilerack_left_wing_inner';
      const quad = slot(RACK).locator('option', { hasText: /^MSD-341 Missile Rack$/ }).first();
      await slot(RACK).selectOption(await quad.getAttribute('value'));
      const first = `${RACK}::child::missile_01_attach`;
      await slot(first).waitFor();
      assert.equal(await page.locator(`#ship-editor .se-slot[data-path="${RACK}"] > .se-children > .se-slot`).count(), 4);
      const missile = slot(first).locator('option').nth(1);
      const missile_value = await missile.getAttribute('value');
      await slot(first).selectOption(missile_value);
      // The old rack's missile leaves with it.
      assert.equal(await page.textContent('#se-save'), 'Save (3)');
      await screenshot(page, 'ship_editor_housing');
      await page.click('#se-save');
      await page.waitForSelector('#se-saved');
      const chosen = JSON.parse(missile_value).className;
      assert.equal(app.sql(`SELECT class_name FROM ship_loadout WHERE ship_name = 'Kestrel' AND hardpoint_path = '${first}'`), chosen);
      assert.equal(app.sql(`SELECT Count FROM component WHERE ClassName = 'MRCK_S03_BEHR_Single_S03' AND LocationName = 'Area18'`), '1');
      assert.equal(app.sql(`SELECT Count FROM component WHERE ClassName = 'MISL_S03_CS_FSKI_Arrester' AND LocationName = 'Area18'`), '1');
      assert.equal(app.sql(`SELECT Count FROM component WHERE ClassName = 'MISL_S03_CS_FSKI_Arrester' AND LocationName = '[_M_O_U_N_T_]Kestrel'`), '1');
      assert.equal(app.sql(`SELECT COUNT(*) FROM ship_loadout WHERE ship_name = 'Kestrel' AND hardpoint_path = '${RACK}/missile_01_attach'`), '0');
      // Reopened from the database: the new rack's ports, the saved missile fitted.
      await page.waitForFunction((p) => document.querySelector(`#ship-editor .se-slot[data-path="${p}"] select option:checked`)?.textContent?.includes('(fitted)'), first);

      // The last stored Hydrocel goes before Save: the back end's words are shown, nothing moves.
      const other = slot(RIGHT).locator('option', { hasText: 'Hydrocel — in Lorville' });
      await slot(RIGHT).selectOption(await other.getAttribute('value'));
      app.sql(`DELETE FROM component WHERE ClassName = '${HYDROCEL}' AND LocationName = 'Lorville'`);
      const before_save = units();
      await page.click('#se-save');
      await page.waitForSelector('#se-save-error');
      assert.equal(
        await page.textContent('#se-save-error'),
        `'${HYDROCEL}' is no longer available at 'Lorville' for '${RIGHT}' — someone else in this save may have already claimed it.`,
      );
      assert.deepEqual(units(), before_save);
      await screenshot(page, 'ship_editor_error');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
