// A PDF moved to another folder opens with the ink drawn on it before,
// and the notice says where that ink came from.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';
import { inputs, pageBox, at, line } from './input-helpers.js';

const skip = H.missing();

describe('moved PDF', { skip }, () => {
  let browser, F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  const saved = (page) => H.until(() => page.evaluate(() => document.querySelector('#saved').textContent.endsWith('Kaydedildi')));
  const ink = (page) => page.evaluate(() => JSON.stringify(window.__zv.D.ann));

  test('ink drawn before the move is there at the new path, the notice names the old one', async () => {
    const s = await H.session(browser);
    try {
      const [from, to] = ['İndirilenler', 'Masaüstü'].map((n) => path.join(s.srv.dir, n));
      fs.mkdirSync(from);
      fs.mkdirSync(to);
      const was = path.join(from, 'Ders 5.pdf');
      const now = path.join(to, 'Ders 5.pdf');
      fs.copyFileSync(F.turkish, was);
      // The same worksheet for another class, never drawn on.
      const other = path.join(from, 'Ders 5 - 2. şube.pdf');
      fs.copyFileSync(F.turkish, other);

      await H.openPdf(s.page, was);
      const io = await inputs(s.page);
      const box = await pageBox(s.page);
      await io.pen.drag(line(...at(box, 100, 150), ...at(box, 300, 220)), { force: 0.5 });
      await saved(s.page);
      const drawn = await ink(s.page);
      assert.equal(JSON.parse(drawn).p1.length, 1);
      const text = fs.readFileSync(s.srv.notesPath(H.docId(was)), 'utf8');
      const stored = JSON.parse(text);
      assert.equal(stored.fp.size, fs.statSync(was).size);
      assert.ok(text.indexOf('"fp":') < text.indexOf('"ann":'), 'the fingerprint comes before the items');

      // Moved while the program is not looking at it (another document is open).
      await s.page.evaluate(() => window.__zv.openBoard());
      fs.renameSync(was, now);
      await H.openPdf(s.page, now);
      assert.equal(await ink(s.page), drawn);
      await H.until(async () => (await H.toastText(s.page)) === 'Bu dosya taşınmış; çizimleri eski yerinden alındı: ' + was);
      assert.deepEqual(s.srv.readNotes(H.docId(was)), stored, 'the notes of the old path are kept');

      // The next change is saved under the new path, with the same fingerprint.
      await s.page.evaluate(() => window.__zv.changed());
      await saved(s.page);
      const mine = s.srv.readNotes(H.docId(now));
      assert.equal(mine.path, now);
      assert.deepEqual(mine.fp, stored.fp);

      // The other copy opens clean, without a word about moved ink.
      await s.page.evaluate(() => { document.querySelector('#toast').classList.remove('open'); });
      await H.openPdf(s.page, other);
      assert.equal(await ink(s.page), '{}');
      assert.equal(await H.toastText(s.page), null);
      assert.deepEqual(s.page.errors, []);
    } finally { await s.close(); }
  });
});
