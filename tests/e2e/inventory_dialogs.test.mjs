// The Items view's dialogs and keyboard use in Chromium against the real
// program: a removal is capped at what its line holds and edits only that
// line, a move to an unknown place asks first, Add starts at the active
// character and place, Delete starts on Cancel, focus stays in a dialog and
// comes back to what opened it, the table works from the keyboard alone, an
// edit that changes nothing shows the back end's reason, and a read that
// fails keeps the last table and says so.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { start_with_fixture } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

const QUILL = '201900000091';
const MARLOW = '201900000092';

let app;
let browser;

before(async () => {
  app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, Type, UI_Category) VALUES
         ('q_knife', 'Quasar Knife', 'WeaponPersonal', 'FPS_Weapon'),
         ('q_cup', 'Quasar Cup', 'Misc', 'Misc'),
         ('q_lamp', 'Quasar Lamp', 'Misc', 'Misc'),
         ('q_rope', 'Quasar Rope', 'Misc', 'Misc');
       INSERT INTO location (location_key, location_name, inventory_id) VALUES
         ('q_port', 'Quasar Port', '8001'), ('q_bay', 'Quasar Bay', '8002');
       INSERT INTO character (geid, nickname) VALUES ('${QUILL}', 'Quill'), ('${MARLOW}', 'Marlow');
       INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES
         ('${QUILL}', 'q_knife', '8001', 'Quasar Port', 4, ''),
         ('${QUILL}', 'q_knife', 'q_port', 'Quasar Port Annex', 2, ''),
         ('${QUILL}', 'q_knife', '8002', 'Quasar Bay', 3, ''),
         ('${QUILL}', 'q_cup', '8001', 'Quasar Port', 5, ''),
         ('${MARLOW}', 'q_lamp', '8002', 'Quasar Bay', 2, ''),
         ('${QUILL}', 'q_rope', '8002', 'Quasar Bay', 1, '');`);
  app.ev.close();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

async function open_items(search) {
  const opened = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#inventory');
  const { page } = opened;
  await page.waitForSelector('#view-inventory .inv-line-stack');
  await dismiss_restart_dialog(page, { within: 1500 });
  if (search) await page.fill('#inventory-search', search);
  return opened;
}

const entry = (name, location) => `.inv-line-entry[data-name="${name}"][data-location="${location}"]`;
const active = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return {
      id: el?.id ?? '',
      text: el?.textContent ?? '',
      in_dialog: !!el?.closest('#inventory-dialog'),
      line: el?.classList.contains('inv-line') ? el.dataset.name + '/' + (el.dataset.location ?? '') : null,
    };
  });
const count_at = (cls, name) => app.sql(`SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = '${cls}' AND LocationName = '${name}'`);

describe('item dialogs', () => {
  test('a removal is capped at its line and changes only that line', async () => {
    const { page, problems } = await open_items('quasar knife');
    try {
      await page.click('.inv-line-stack[data-name="Quasar Knife"]');
      assert.equal(await page.locator('.inv-line-entry[data-name="Quasar Knife"]').count(), 3);
      await page.click(entry('Quasar Knife', 'Quasar Port') + ' .inv-act:text-is("Remove")');
      await page.fill('#inventory-dialog-amount', '99');
      assert.equal(await page.inputValue('#inventory-dialog-amount'), '4');
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(await page.textContent('#inventory-status'), 'Removed 4 × Quasar Knife from Quasar Port (all of this line).');
      await page.waitForSelector(entry('Quasar Knife', 'Quasar Port'), { state: 'detached' });
      // The line with the same place key under another name, and the other place, are as they were.
      assert.equal(count_at('q_knife', 'Quasar Port'), '0');
      assert.equal(count_at('q_knife', 'Quasar Port Annex'), '2');
      assert.equal(count_at('q_knife', 'Quasar Bay'), '3');
      assert.equal(await page.textContent('.inv-line-stack[data-name="Quasar Knife"] .inv-qty'), '5');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('a move to a place the ledger does not know asks before it creates one', async () => {
    const { page, problems } = await open_items('quasar cup');
    try {
      await page.click('.inv-line-stack[data-name="Quasar Cup"]');
      await page.click(entry('Quasar Cup', 'Quasar Port') + ' .inv-act:text-is("Move")');
      await page.fill('#inventory-dialog-target', 'Quasar Nowhere');
      await page.fill('#inventory-dialog-amount', '2');
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-dialog-confirm');
      assert.match(await page.textContent('#inventory-dialog-confirm'), /“Quasar Nowhere” is not a known place\. Moving there creates a manual place/);
      assert.equal(await page.textContent('#inventory-dialog-ok'), 'Create place and move');
      await screenshot(page, 'inventory-move-confirm');
      assert.equal(count_at('q_cup', 'Quasar Nowhere'), '0'); // nothing yet
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(count_at('q_cup', 'Quasar Nowhere'), '2');
      assert.equal(app.sql(`SELECT COALESCE(LocationID, 'null') FROM inventory WHERE LocationName = 'Quasar Nowhere'`), 'null');
      assert.equal(count_at('q_cup', 'Quasar Port'), '3');

      // A known place goes through without the question.
      await page.click(entry('Quasar Cup', 'Quasar Port') + ' .inv-act:text-is("Move")');
      await page.fill('#inventory-dialog-target', 'Quasar Bay');
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(count_at('q_cup', 'Quasar Bay'), '1');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('Add starts at the active character and the current place', async () => {
    const { page, problems } = await open_items();
    try {
      await page.evaluate(() => {
        window.receiveCharacterName('Marlow');
        window.receiveLocationUpdate('Quasar Bay');
      });
      await page.click('#inventory-add-btn');
      await page.waitForSelector('#inventory-dialog-citizen option', { state: 'attached' });
      assert.equal(await page.inputValue('#inventory-dialog-citizen'), MARLOW);
      assert.equal(await page.inputValue('#inventory-dialog-place'), 'Quasar Bay');
      await page.click('#inventory-dialog-cancel');
      // No session yet: no place is guessed.
      await page.evaluate(() => window.receiveLocationUpdate('OFFLINE'));
      await page.click('#inventory-add-btn');
      assert.equal(await page.inputValue('#inventory-dialog-place'), '');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('Delete starts on Cancel; focus stays in the dialog and returns to its opener', async () => {
    const { page, problems } = await open_items('quasar lamp');
    try {
      await page.click('.inv-line-stack[data-name="Quasar Lamp"]');
      const opener = page.locator(entry('Quasar Lamp', 'Quasar Bay') + ' .inv-act-danger');
      await opener.focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('#inventory-dialog');
      assert.equal((await active(page)).id, 'inventory-dialog-cancel');
      for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
        await page.keyboard.press(key);
        assert.ok((await active(page)).in_dialog, 'focus left the dialog after ' + key);
      }
      await page.focus('#inventory-dialog-cancel');
      await page.keyboard.press('Enter'); // the default: nothing is deleted
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(count_at('q_lamp', 'Quasar Bay'), '2');
      await page.waitForFunction(() => document.activeElement?.classList.contains('inv-act-danger'));
      assert.equal((await active(page)).text, 'Delete');

      // Esc closes too, and focus comes back the same way.
      await page.keyboard.press('Enter');
      await page.waitForSelector('#inventory-dialog');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.classList.contains('inv-act-danger'));

      // Deleting for real: the line and its stack go; with nothing left in
      // the narrowed table, focus goes to its search field, not the page.
      await opener.focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('#inventory-dialog');
      await page.keyboard.press('Tab');
      assert.equal((await active(page)).id, 'inventory-dialog-ok');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(count_at('q_lamp', 'Quasar Bay'), '0');
      await page.waitForSelector('.inv-line-stack[data-name="Quasar Lamp"]', { state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.id === 'inventory-search');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('the table by keyboard alone: move, open a stack, edit a line', async () => {
    const { page, problems } = await open_items('quasar');
    try {
      await page.focus('#inventory-search');
      for (let i = 0; i < 15 && (await active(page)).line === null; i++) await page.keyboard.press('Tab');
      const first = (await active(page)).line;
      assert.ok(first?.startsWith('Quasar'), 'Tab reaches the table: ' + first);
      // Arrows move between stacks; End and Home jump.
      await page.keyboard.press('End');
      assert.equal((await active(page)).line, 'Quasar Rope/');
      await page.keyboard.press('Home');
      assert.equal((await active(page)).line, first);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      assert.equal((await active(page)).line, first);
      // Down to the rope, open it with Enter, close with Space, open with Right.
      while ((await active(page)).line !== 'Quasar Rope/') await page.keyboard.press('ArrowDown');
      const rope = page.locator('.inv-line-stack[data-name="Quasar Rope"]');
      await page.keyboard.press('Enter');
      assert.equal(await rope.getAttribute('aria-expanded'), 'true');
      await page.keyboard.press(' ');
      assert.equal(await rope.getAttribute('aria-expanded'), 'false');
      await page.keyboard.press('ArrowRight');
      assert.equal(await rope.getAttribute('aria-expanded'), 'true');
      // Into its line, Tab to Add, and an add by keys only.
      await page.keyboard.press('ArrowDown');
      assert.equal((await active(page)).line, 'Quasar Rope/Quasar Bay');
      await screenshot(page, 'inventory-keyboard');
      await page.keyboard.press('Tab');
      assert.equal((await active(page)).text, 'Add');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#inventory-dialog');
      assert.equal((await active(page)).id, 'inventory-dialog-amount');
      await page.keyboard.press('Control+A');
      await page.keyboard.type('3');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(await page.textContent('#inventory-status'), 'Added 3 × Quasar Rope at Quasar Bay.');
      assert.equal(count_at('q_rope', 'Quasar Bay'), '4');
      await page.waitForFunction(() => document.activeElement?.textContent === 'Add');
      // Left from a line goes back to its stack.
      await page.keyboard.press('Shift+Tab');
      assert.equal((await active(page)).line, 'Quasar Rope/Quasar Bay');
      await page.keyboard.press('ArrowLeft');
      assert.equal((await active(page)).line, 'Quasar Rope/');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('an edit that changes nothing shows the back end\'s own reason', async () => {
    const { page, problems } = await open_items('quasar');
    try {
      // An item the catalogue does not know, added from the toolbar.
      await page.click('#inventory-add-btn');
      await page.fill('#inventory-dialog-name', 'Quasar Phantom');
      await page.selectOption('#inventory-dialog-citizen', QUILL);
      await page.fill('#inventory-dialog-place', 'Quasar Port');
      await page.click('#inventory-dialog-ok');
      await page.waitForFunction(() => (document.getElementById('inventory-dialog-error')?.textContent ?? '') !== '');
      assert.equal(await page.textContent('#inventory-dialog-error'), 'Not added: the item is not in the catalogue.');
      await page.click('#inventory-dialog-cancel');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });

      // A catalogue item whose write fails in the database says so, not "not in the catalogue".
      const ropes = Number(count_at('q_rope', 'Quasar Bay'));
      app.sql(`CREATE TRIGGER q_no_update BEFORE UPDATE ON inventory BEGIN SELECT RAISE(ABORT, 'disk is full'); END;`);
      try {
        await page.click('.inv-line-stack[data-name="Quasar Rope"]');
        await page.click(entry('Quasar Rope', 'Quasar Bay') + ' .inv-act:text-is("Add")');
        await page.fill('#inventory-dialog-amount', '2');
        await page.click('#inventory-dialog-ok');
        await page.waitForFunction(() => (document.getElementById('inventory-dialog-error')?.textContent ?? '') !== '');
        assert.match(
          await page.textContent('#inventory-dialog-error'),
          /^Not added: the database could not be written \(.*disk is full.*\)\.$/,
        );
        await screenshot(page, 'inventory-add-database-error');
        assert.equal(await page.locator('#inventory-dialog').count(), 1); // the dialog stays open to try again
      } finally {
        app.sql('DROP TRIGGER q_no_update');
      }
      await page.click('#inventory-dialog-ok');
      await page.waitForSelector('#inventory-dialog', { state: 'detached' });
      assert.equal(count_at('q_rope', 'Quasar Bay'), String(ropes + 2));
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('a read that fails keeps the last table and says the data could not be read', async () => {
    const { page, problems } = await open_items('quasar');
    try {
      const before = await page.locator('.inv-line-stack').count();
      assert.ok(before > 0);
      app.sql('ALTER TABLE loadout RENAME TO loadout_away');
      try {
        // An edit commits, then its refresh cannot read the table.
        assert.equal(await app.call('edit_inventory_add', 'Quasar Rope', QUILL, 'Quasar Bay', 1, null, 'Quasar Bay'), true);
        await page.waitForSelector('#inventory-read-error');
        assert.match(await page.textContent('#inventory-read-error'), /could not be read: .*loadout.*The table shows the last data read\./);
        assert.equal(await page.locator('.inv-line-stack').count(), before);

        // A page opened now gets the error from its own read, not an empty inventory.
        const second = await open_page(browser.context, app.mainUrl.replace(/#.*$/, '') + '#inventory');
        try {
          await second.page.waitForSelector('#inventory-read-error');
          assert.equal(await second.page.textContent('#inventory-empty'), 'The item data could not be read.');
          assert.equal(await second.page.locator('.inv-line-stack').count(), 0);
        } finally {
          await second.page.close();
        }
      } finally {
        app.sql('ALTER TABLE loadout_away RENAME TO loadout');
      }
      // The next good table clears the notice.
      assert.equal(await app.call('edit_inventory_add', 'Quasar Rope', QUILL, 'Quasar Bay', 1, null, 'Quasar Bay'), true);
      await page.waitForSelector('#inventory-read-error', { state: 'detached' });
      const now = count_at('q_rope', 'Quasar Bay');
      await page.waitForFunction((n) => document.querySelector('.inv-line-stack[data-name="Quasar Rope"] .inv-qty')?.textContent === n, now);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
