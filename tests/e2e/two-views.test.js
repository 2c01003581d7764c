// Two pages of one host on one document, drawing and erasing in turns:
// neither writes over the other. Each write names the revision it was based
// on; a refused one reads the file again, merges and writes again.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';
import { pageBox, at } from './input-helpers.js';

const skip = H.missing();

const saved = (page) => page.evaluate(() => document.querySelector('#saved').textContent.includes('Kaydedildi'));
const shown = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__zv.D.ann.p1 || [])));
const key = (it) => JSON.stringify(it);

// How many pixels of page 1's ink canvas are inked.
const inked = (page) => page.evaluate(() => {
  const c = window.__zv.V[0].inkC;
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
  return n;
});

// A short horizontal stroke with the mouse at base height y of page 1.
async function stroke(page, x, y) {
  const box = await pageBox(page);
  const [cx, cy] = at(box, x, y);
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  for (let i = 1; i <= 6; i++) await page.mouse.move(cx + i * 8, cy + (i % 2) * 3);
  await page.mouse.up();
}

describe('two views of one document', { skip }, () => {
  let browser, F, srv;
  before(async () => {
    F = await H.fixtures();
    browser = await H.launchBrowser();
    srv = await H.startServer();
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.stop();
  });

  test('strokes drawn in turns in two views all reach the file; what one erases stays erased', async () => {
    const file = path.join(srv.dir, 'Ders.pdf');
    fs.copyFileSync(F.turkish, file);
    const views = [];
    for (let i = 0; i < 2; i++) {
      const page = await H.openApp(browser, srv);
      await H.openPdf(page, file, 'Ders.pdf');
      views.push(page);
    }
    const id = H.docId(file);
    const stored = () => (srv.readNotes(id)?.ann?.p1 || []).map(key);

    // Ten rounds, each view drawing once a round and its save settling.
    for (let round = 0; round < 10; round++) {
      for (const [v, page] of views.entries()) {
        await stroke(page, 60 + v * 200, 60 + round * 30);
        await H.until(() => saved(page), 5000);
      }
    }
    await H.until(() => stored().length === 20, 5000);
    for (const page of views) {
      assert.equal(await saved(page), true);
      // Whatever a view shows as saved is in the file.
      const file = new Set(stored());
      for (const it of await shown(page)) assert.ok(file.has(key(it)), 'a shown stroke is missing from the file');
    }
    // The second view wrote last and so shows every stroke.
    assert.deepEqual((await shown(views[1])).map(key).sort(), stored().sort());

    // The second view erases one of the first view's strokes; then the first,
    // which still shows it, draws once more.
    const [erased] = (await shown(views[1])).filter((it) => it.p[0] < 150);
    await views[1].click('.tool[data-t="er"]');
    await stroke(views[1], erased.p[0] - 20, erased.p[1]);
    await H.until(async () => !stored().includes(key(erased)) && await saved(views[1]), 5000);
    assert.ok((await shown(views[0])).some((it) => key(it) === key(erased)), 'the first view has not heard of it yet');
    await stroke(views[0], 60, 400);
    await H.until(() => saved(views[0]), 5000);
    await H.until(() => stored().length === 20, 5000);
    assert.ok(!stored().includes(key(erased)), 'the erased stroke came back');
    assert.deepEqual((await shown(views[0])).map(key).sort(), stored().sort(), 'the first view shows the merged lists');
    // Merged strokes are drawn: the first view's ink looks as that of a view
    // opened now from the file (within the edges that drawing live leaves).
    const fresh = await H.openApp(browser, srv);
    await H.openPdf(fresh, file, 'Ders.pdf');
    views.push(fresh);
    const want = await inked(fresh);
    await H.until(async () => Math.abs(await inked(views[0]) - want) < want * 0.03, 5000)
      .catch(async () => assert.fail(`inked pixels: ${await inked(views[0])}, from the file: ${want}`));
    for (const page of views) assert.deepEqual(page.errors, []);
    for (const page of views) await page.context().close();
  });

  test('a view closed right after a stroke: its strokes and its erasing reach the file, though the other view saved meanwhile', async () => {
    const file = path.join(srv.dir, 'Kapanan.pdf');
    fs.copyFileSync(F.turkish, file);
    const id = H.docId(file);
    const both = { t: 's', tool: 'pen', c: '#101010', w: 3, d: 3, p: [40, 40, 0.5, 90, 60, 0.5] };
    fs.writeFileSync(srv.notesPath(id), JSON.stringify({ v: 1, path: file, ann: { p1: [both] } }));
    const other = await H.openApp(browser, srv);
    // The closing view's own saves (those with the token header) never
    // arrive: only its unload beacon can write.
    const closing = await H.openApp(browser, srv, {
      before: (page) => page.route('**/api/notes?*', (r) => (r.request().method() === 'POST' && r.request().headers()['x-zv']
        ? r.abort() : r.continue())),
    });
    for (const page of [other, closing]) await H.openPdf(page, file, 'Kapanan.pdf');

    const stored = () => (srv.readNotes(id)?.ann?.p1 || []).map(key);
    // The first test left the eraser chosen in the settings both views read.
    await other.click('.tool[data-t="pen"]');
    await stroke(other, 60, 300);
    await H.until(() => stored().length === 2, 5000).catch(async () => assert.fail('the other view saved: ' + stored().join(' ') + ' shown ' + JSON.stringify(await shown(other))));
    const drawn = await shown(other);
    const last = { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [200, 200, 0.5, 260, 230, 0.5] };
    await closing.evaluate((it) => {
      const D = window.__zv.D;
      D.ann.p1 = D.ann.p1.filter((x) => x.c !== '#101010').concat([it]);
      window.__zv.changed();
    }, last);
    await closing.close();
    await H.until(() => stored().includes(key(last)), 5000)
      .catch(() => assert.fail('the closing view\'s stroke is not in the file: ' + stored().join(' ')));
    assert.deepEqual(stored().sort(), drawn.filter((it) => key(it) !== key(both)).concat([last]).map(key).sort());
    assert.deepEqual(other.errors, []);
    await other.context().close();
  });
});
