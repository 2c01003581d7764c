// Hostile and damaged notes files: the document opens with what can be
// read, and a file that cannot be read is kept before it is written over.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';

const skip = H.missing();

const STROKE = { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [50, 100, 0.5, 80, 120, 0.6, 120, 110, 0.4] };
const nest = (n) => '['.repeat(n) + ']'.repeat(n);

// Kept copies, not their temporary files while they are written.
const kept = (srv, id) => fs.readdirSync(path.join(srv.data, 'notlar')).filter((f) => f.startsWith(id + '.bozuk-') && f.endsWith('.json'));

describe('damaged notes', { skip }, () => {
  let browser, F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  test('notes nested thousands of levels deep open with everything else they hold', async () => {
    const stroke = JSON.stringify(STROKE);
    const cases = [
      ['a field nobody reads', `{"v":1,"junk":${nest(5000)},"rot":90,"ann":{"p1":[${stroke}]}}`],
      ['inside a page list', `{"v":1,"rot":90,"ann":{"p1":[${stroke},${nest(200000)}]}}`],
      ['as a page key\'s value', `{"v":1,"rot":90,"ann":{"p1":[${stroke}],"p2":${nest(5000)}}}`],
    ];
    for (const [what, text] of cases) {
      const id = H.docId(F.turkish);
      const s = await H.session(browser, { launch: F.turkish, notes: { [id]: text } });
      try {
        const got = await s.page.evaluate(() => ({
          name: window.__zv.D && window.__zv.D.name, rot: window.__zv.D && window.__zv.D.rot,
          first: window.__zv.D && JSON.stringify(window.__zv.D.ann.p1[0]),
        }));
        assert.deepEqual(got, { name: path.basename(F.turkish), rot: 90, first: stroke }, what);
        // The first write keeps the file as it was, and the notice names it.
        await s.page.evaluate(() => window.__zv.changed());
        await H.until(() => kept(s.srv, id).length === 1);
        const copy = kept(s.srv, id)[0];
        assert.equal(fs.readFileSync(path.join(s.srv.data, 'notlar', copy), 'utf8'), text, what);
        await H.until(async () => (await H.toastText(s.page)) === 'Not dosyası okunamadı; eski hâli saklandı: notlar/' + copy);
        assert.deepEqual(s.srv.readNotes(id).ann.p1[0], STROKE, what + ': the ink is written back');
        assert.deepEqual(s.page.errors, [], what);
      } finally { await s.close(); }
    }
  });

  test('a damaged board opens empty, and its bytes are kept before its first write', async () => {
    const id = 'bdamaged1';
    const whole = JSON.stringify({ v: 1, name: 'Tahta 3', path: null, rot: 0, order: ['b1'], blanks: { b1: { w: 960, h: 540 } }, ann: { b1: [STROKE, STROKE, STROKE] } });
    const cut = whole.slice(0, whole.length - 40);
    const state = { v: 2, recent: [{ id, path: null, name: 'Tahta 3', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
    const s = await H.session(browser, { state, notes: { [id]: cut } });
    try {
      assert.equal(await s.page.evaluate(() => window.__zv.D && window.__zv.D.name), 'Tahta 3');
      await H.until(() => kept(s.srv, id).length === 1, 3000);
      const copy = kept(s.srv, id)[0];
      assert.equal(fs.readFileSync(path.join(s.srv.data, 'notlar', copy), 'utf8'), cut, 'the ink can still be taken from the kept bytes');
      assert.match(copy, /^bdamaged1\.bozuk-\d{8}-\d{6}\.json$/);
      await H.until(async () => (await H.toastText(s.page)) === 'Not dosyası okunamadı; eski hâli saklandı: notlar/' + copy);
      assert.equal(s.srv.readNotes(id).name, 'Tahta 3');
    } finally { await s.close(); }
  });
});
