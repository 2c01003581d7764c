// The thumbnail strip: lazy pictures near the strip's view, redrawing only
// the page whose ink changed, frames that follow the rotation, and going to
// a page by its tile.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as H from './harness.js';
import { inputs, at, pageBox, line } from './input-helpers.js';

const skip = H.missing();

const tiles = (page) => page.$$eval('#thumbs .th', (l) => l.map((t) => {
  const f = t.firstElementChild;
  const c = f.querySelector('canvas');
  return { n: t.textContent, w: f.offsetWidth, h: f.offsetHeight, drawn: !!c, cur: t.classList.contains('cur') };
}));
const drawnIdx = async (page) => (await tiles(page)).flatMap((t, i) => (t.drawn ? [i] : []));
const openStrip = async (page) => {
  await page.click('#bThumbs');
  assert.equal(await page.$eval('#bThumbs', (b) => b.getAttribute('aria-pressed')), 'true');
};

describe('thumbnail strip', { skip }, () => {
  let browser, F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  it('without a document the button opens an empty strip', async () => {
    const s = await H.session(browser, {});
    try {
      await openStrip(s.page);
      assert.equal(await s.page.$eval('#thumbs', (t) => t.classList.contains('open') && t.children.length), 0);
    } finally { await s.close(); }
  });

  it('a stroke on page 3 redraws only picture 3, and it shows the stroke; tiles lead to their pages', async () => {
    const s = await H.session(browser, { launch: F.turkish, viewport: { width: 1280, height: 1400 } });
    try {
      const { page } = s;
      await openStrip(page);
      await H.until(async () => (await drawnIdx(page)).length === 6);
      const t = await tiles(page);
      assert.deepEqual(t.map((x) => [x.n, x.w, x.h]), Array.from({ length: 6 }, (_, i) => [String(i + 1), 132, Math.round(132 * 842 / 595)]));
      await page.$$eval('#thumbs canvas', (l) => l.forEach((c, i) => { c.dataset.old = String(i); }));
      // Tile 4 leads to page 4: its top 6 px below the viewer's top, tile marked.
      await page.click('#thumbs .th:nth-child(3)');
      const pos = await page.evaluate(() => {
        const z = window.__zv;
        return { cur: z.cur, gap: z.V[2].el.getBoundingClientRect().top - document.querySelector('#viewer').getBoundingClientRect().top };
      });
      assert.deepEqual(pos, { cur: 2, gap: 6 });
      assert.deepEqual((await tiles(page)).map((x) => x.cur), [false, false, true, false, false, false]);
      await H.settle(page);
      await page.click('#swatches .sw[data-c="#ff3030"]');
      await page.$eval('#wr', (r) => { r.value = '100'; r.dispatchEvent(new Event('input', { bubbles: true })); });
      const io = await inputs(page);
      const box = await pageBox(page, 2);
      await io.mouse.drag(line(...at(box, 100, 500), ...at(box, 500, 520)));
      await H.until(() => page.$eval('#thumbs .th:nth-child(3) canvas', (c) => !c.dataset.old));
      const kept = await page.$$eval('#thumbs canvas', (l) => l.map((c) => c.dataset.old || null));
      assert.deepEqual(kept, ['0', '1', null, '3', '4', '5']);
      const red = await page.$eval('#thumbs .th:nth-child(3) canvas', (c) => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] < 90 && d[i + 2] < 90) n++;
        return n;
      });
      assert.ok(red > 20, `red pixels in the picture: ${red}`);
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
  });

  it('a landscape frame is wider than high and turns with the view; a blank page is white with its ink', async () => {
    const s = await H.session(browser, { launch: F.mixed });
    try {
      const { page } = s;
      await openStrip(page);
      await H.until(async () => (await drawnIdx(page)).includes(0));
      assert.deepEqual((await tiles(page))[0].w, 132);
      assert.equal((await tiles(page))[0].h, 99);
      await page.click('#bMenu');
      await page.click('#menu .mi:has-text("Sağa döndür")');
      await H.until(async () => (await drawnIdx(page)).includes(0));
      const t = (await tiles(page))[0];
      assert.equal(t.w, 132);
      assert.equal(t.h, 176);
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
    const b = await H.session(browser, {});
    try {
      const { page } = b;
      await page.evaluate(() => window.__zv.openBoard());
      await H.settle(page);
      await openStrip(page);
      await H.until(async () => (await drawnIdx(page)).includes(0));
      const io = await inputs(page);
      const box = await pageBox(page, 0);
      await page.$eval('#wr', (r) => { r.value = '100'; r.dispatchEvent(new Event('input', { bubbles: true })); });
      await io.mouse.drag(line(...at(box, 300, 100), ...at(box, 700, 400)));
      await H.until(() => page.$eval('#thumbs canvas', (c) => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let dark = 0, white = 0;
        for (let i = 0; i < d.length; i += 4) { if (d[i] < 60) dark++; else if (d[i] === 255) white++; }
        return dark > 20 && white > d.length / 8;
      }));
    } finally { await b.close(); }
  });

  it('a 500-page document draws only the pictures near the strip\'s view, and frees those left behind', async () => {
    const s = await H.session(browser, { launch: F.big });
    try {
      const { page } = s;
      await openStrip(page);
      await H.until(async () => (await drawnIdx(page)).length > 0);
      await H.sleep(500);
      const first = await drawnIdx(page);
      assert.equal((await tiles(page)).length, 500);
      assert.ok(first.length <= 8 && first[0] === 0, `drawn at the top: ${first}`);
      await page.$eval('#thumbs', (t) => { t.scrollTop = t.scrollHeight; });
      await H.until(async () => (await drawnIdx(page)).includes(499), 10000);
      await H.sleep(300);
      const last = await drawnIdx(page);
      assert.ok(last.length <= 8 && last.every((i) => i > 490), `drawn at the end: ${last}`);
      // Closing the strip frees every picture.
      await page.click('#bThumbs');
      assert.equal(await page.$eval('#thumbs', (t) => t.children.length), 0);
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
  });

  // A board page full of ink: its picture takes many slices to draw.
  function fullBoard(n) {
    let seed = 11;
    const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296);
    const ann = [];
    for (let i = 0; i < n; i++) {
      let x = rnd() * 960, y = rnd() * 540;
      const p = [];
      for (let k = 0; k < 24; k++) { x += (rnd() - 0.5) * 12; y += (rnd() - 0.5) * 12; p.push(Math.round(x), Math.round(y), 0.5); }
      ann.push({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p });
    }
    const id = 'bthumbfull';
    return {
      state: { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id },
      notes: { [id]: { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: { w: 960, h: 540 } }, ann: { b1: ann } } },
    };
  }

  it('a picture whose page is erased while it is drawn is drawn again', async () => {
    const s = await H.session(browser, fullBoard(16000));
    try {
      const { page } = s;
      await page.click('.tool[data-t="er"]');
      const io = await inputs(page);
      await openStrip(page);
      const box = await pageBox(page);
      await H.until(() => page.$eval('#thumbs .th', (t) => !!t.drawing), 10000, 5);
      await io.mouse.drag(line(...at(box, 400, 270), ...at(box, 800, 270), 4));
      assert.ok(await page.$eval('#thumbs .th', (t) => !!t.drawing), 'the erasing ended while the picture was drawn');
      const picture = () => H.until(() => page.$eval('#thumbs .th', (t) => {
        const c = t.querySelector('canvas');
        if (!c || t.drawing) return null;
        return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join(',');
      }), 20000);
      const after = await picture();
      // The strip drawn afresh shows the same picture.
      await page.click('#bThumbs');
      await openStrip(page);
      assert.equal(await picture(), after);
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
  });
});
