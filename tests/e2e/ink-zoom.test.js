// A whole redraw of a page full of ink is drawn on workers in bands: right
// after a zoom the ink canvas already has the new size and shows the old
// ink scaled, and once the bands are in it equals, pixel for pixel, a
// redraw on the page's own thread. That one (without workers) draws the
// part on screen first when the page is zoomed larger than the viewer; once
// all of it is drawn the ink canvas equals, pixel for pixel, a redraw in one
// pass at the same scale, also when an undo changes the page between the
// two parts; and a long stroke whose drawing fails part way is left out
// whole, none of its pieces drawn with the next long stroke.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { missing, toastText } from './harness.js';
import { appPerCall, pageBox } from './input-helpers.js';
import { mixed, inkDone, differing } from './ink-boards.js';

const why = missing();
const BOARD = { w: 960, h: 540 };

// Scrolls the viewer so that the middle of page 0 is in its middle (runs in the page).
function centre() {
  const vw = document.querySelector('#viewer'), vb = vw.getBoundingClientRect();
  const b = window.__zv.V[0].el.getBoundingClientRect();
  vw.scrollLeft += b.left + b.width / 2 - (vb.left + vw.clientLeft + vw.clientWidth / 2);
  vw.scrollTop += b.top + b.height / 2 - (vb.top + vw.clientTop + vw.clientHeight / 2);
}

const board = (id, rot) => {
  const notes = { v: 1, name: 'Tahta', path: null, rot, order: ['b1'], blanks: { b1: BOARD }, ann: { b1: mixed(3000, 11) } };
  const state = { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
  return { state, notes: { [id]: notes } };
};

// A zoom step within the page's RERENDER_MS (160 ms) of the one before is
// taken as part of a series (a wheel, a pinch) and redrawn once the series
// ends; the opening's fit is such a step. A test of one step on its own
// waits that long after the opening, which a fast machine ends sooner.
const alone = (page) => page.waitForTimeout(250);

// Without OffscreenCanvas the page draws whole redraws on its own thread.
const noWorkers = (page) => page.addInitScript(() => { delete window.OffscreenCanvas; });

const keep = (page, name) => page.evaluate((name) => {
  const c = window.__zv.V[0].inkC;
  window[name] = c.getContext('2d').getImageData(0, 0, c.width, c.height);
}, name);

describe('whole redraws on workers', { skip: why || false }, () => {
  const app = appPerCall();

  for (const rot of [0, 90]) {
    test(`a zoom shows the old ink scaled at once, then bands equal to a redraw on the page's thread (view turned ${rot}°)`, async () => {
      const { page } = await app(board('bbands' + rot, rot), { dpr: 1.25 });
      await inkDone(page);
      await alone(page);
      const first = await page.evaluate(() => {
        const z = window.__zv, v = z.V[0], w0 = v.inkC.width;
        z.D.fit = null;
        z.setZoom(z.D.zoom * 1.7);
        const c = v.inkC, d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let inked = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i]) inked++;
        return { w0, w: c.width, inked, bands: !!(v.inkJob && v.inkJob.bands) };
      });
      assert.ok(first.bands, 'the exact ink is drawn on workers');
      assert.ok(first.w > first.w0, `the ink canvas has the new size at once: ${first.w0} -> ${first.w}`);
      assert.ok(first.inked > 10000, 'and shows the ink scaled');
      await inkDone(page);
      await keep(page, '__bands');

      await page.evaluate(() => { delete window.OffscreenCanvas; window.__zv.V[0].rz = 0; window.__zv.goPage(0); });
      assert.equal(await page.evaluate(() => !!window.__zv.V[0].inkJob.bands), false);
      await inkDone(page);
      await keep(page, '__thread');
      assert.equal(await differing(page, '__bands', '__thread'), 0);
    });
  }
  test('an undo while the bands are handed out: the bands are handed out again and equal a redraw of the page as it is then', async () => {
    const { page, io } = await app(board('bbandsundo', 0), { dpr: 1.25 });
    await inkDone(page);
    const box = await pageBox(page);
    const path = [];
    for (let i = 0; i <= 40; i++) path.push([box.x + 40 + i * 10, box.y + box.h / 2 + 60 * Math.sin(i / 4), 0.6]);
    await io.pen.drag(path);
    assert.equal(await page.evaluate(() => window.__zv.D.ann.b1.length), 3001);
    // The undo comes in the first slices of the hand-out, or while the
    // workers draw; either way the page's list is no longer the one handed out.
    const handedOut = await page.evaluate(() => new Promise((resolve) => {
      const z = window.__zv, v = z.V[0];
      z.D.fit = null;
      z.setZoom(z.D.zoom * 1.5);
      const job = v.inkJob;
      requestAnimationFrame(() => setTimeout(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          const list = job.list;
          document.querySelector('#bUndo').click();
          resolve({ bands: !!job.bands, changed: z.D.ann.b1 !== list || z.D.ann.b1.length !== job.n, still: v.inkJob === job });
        };
        ch.port2.postMessage(0);
      }, 0));
    }));
    assert.deepEqual(handedOut, { bands: true, changed: true, still: true });
    await inkDone(page);
    assert.equal(await page.evaluate(() => window.__zv.D.ann.b1.length), 3000);
    await keep(page, '__bands');
    await page.evaluate(() => { delete window.OffscreenCanvas; window.__zv.V[0].rz = 0; window.__zv.goPage(0); });
    await inkDone(page);
    await keep(page, '__thread');
    assert.equal(await differing(page, '__bands', '__thread'), 0);
  });

  test('saving the page as a picture while its bands are drawn waits for them', async () => {
    const { page } = await app(board('bbandspng', 0), { dpr: 1.25 });
    await inkDone(page);
    await alone(page);
    const got = await page.evaluate(async () => {
      const z = window.__zv, v = z.V[0];
      z.D.fit = null;
      z.setZoom(z.D.zoom * 1.7);
      const bands = !!(v.inkJob && v.inkJob.bands);
      await z.exportPng();
      return { bands, done: !v.inkJob };
    });
    assert.deepEqual(got, { bands: true, done: true });
    assert.match(await toastText(page), /^Görüntü kaydedildi: .*Tahta - sayfa 1\.png$/);
  });
});

describe('whole redraws of a zoomed page on the page\'s thread', { skip: why || false }, () => {
  const app = appPerCall();

  for (const rot of [0, 90]) {
    test(`the part on screen is complete first, and the result equals a redraw in one pass (view turned ${rot}°)`, async () => {
      const { page, io } = await app(board('bzoom' + rot, rot), { dpr: 1.25, before: noWorkers });
      await inkDone(page);
      assert.equal(await page.evaluate(() => window.__zv.D.rot), rot);
      // A pressure stroke through the middle of the page, brought on screen.
      await page.evaluate(`window.__centre = ${centre}; window.__centre();`);
      const box = await pageBox(page);
      const path = [];
      for (let i = 0; i <= 50; i++) {
        const x = box.x + box.w / 2 + (i - 25) * 12, y = box.y + box.h / 2 + 120 * Math.sin(i / 5);
        path.push([x, y, 0.3 + 0.5 * Math.abs(Math.sin(i / 7))]);
      }
      await io.pen.drag(path);

      // Zoom in; when the part on screen shows (the redraw still under way),
      // keep its pixels and undo the new stroke.
      const seen = await page.evaluate(() => new Promise((resolve) => {
        const z = window.__zv;
        z.D.fit = null;
        z.setZoom(3);
        // The part on screen in the middle of the page, clear of its edges.
        window.__centre();
        const look = () => {
          const v = z.V[0], job = v.inkJob;
          if (!job || !job.under) { requestAnimationFrame(look); return; }
          const [x0, y0, x1, y1] = job.r;
          window.__seen = v.inkC.getContext('2d').getImageData(x0, y0, x1 - x0, y1 - y0);
          let inked = 0;
          for (let i = 3; i < window.__seen.data.length; i += 4) if (window.__seen.data[i]) inked++;
          const out = { r: job.r, W: v.inkC.width, H: v.inkC.height, inked, running: !!v.inkJob };
          document.querySelector('#bUndo').click();
          resolve(out);
        };
        look();
      }));
      assert.ok(seen.running, 'the rest was still being drawn');
      const [x0, y0, x1, y1] = seen.r;
      assert.ok(x0 > 0 && y0 > 0 && x1 < seen.W && y1 < seen.H, `the part on screen lies inside the page: ${seen.r}`);
      assert.ok(seen.inked > 1000, 'the part on screen holds ink');
      await inkDone(page);
      const final = await page.evaluate((r) => {
        const c = window.__zv.V[0].inkC, ctx = c.getContext('2d');
        window.__final = ctx.getImageData(0, 0, c.width, c.height);
        const now = ctx.getImageData(r[0], r[1], r[2] - r[0], r[3] - r[1]).data, was = window.__seen.data;
        let same = 0;
        for (let i = 0; i < now.length; i++) if (now[i] === was[i]) same++;
        return { W: c.width, H: c.height, same: same / now.length, items: window.__zv.D.ann.b1.length };
      }, seen.r);
      assert.deepEqual([final.W, final.H], [seen.W, seen.H]);
      assert.equal(final.items, 3000, 'the new stroke was undone');
      assert.ok(final.same < 1, 'the undo changed the part on screen');

      // The same page redrawn in one pass: a viewer large enough to show it all.
      await page.setViewportSize({ width: 3000, height: 2000 });
      await page.evaluate(() => { window.__zv.V[0].rz = 0; window.__zv.goPage(0); });
      await page.waitForFunction(() => window.__zv.V[0].inkJob && !window.__zv.V[0].inkJob.r, null, { polling: 'raf' });
      await inkDone(page);
      const differing = await page.evaluate(() => {
        const c = window.__zv.V[0].inkC;
        const A = window.__final.data, B = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        if (A.length !== B.length) return -1;
        let n = 0;
        for (let i = 0; i < A.length; i++) if (A[i] !== B[i]) n++;
        return n;
      });
      assert.equal(differing, 0);
    });
  }
});

describe('a whole redraw on the page\'s thread where one item fails', { skip: why || false }, () => {
  const app = appPerCall();
  const FAILING = '#13a8e0';

  // A stroke of n points zigzagging across rows [y0, y1] of the board: long
  // enough to be drawn in pieces.
  const zigzag = (n, y0, y1, tool, c) => {
    const p = [];
    for (let i = 0; i < n; i++) p.push(40 + (i % 220) * 4, y0 + ((i * 37) % 100) / 100 * (y1 - y0));
    return { t: 's', tool, c, w: tool === 'hl' ? 16 : 2.4, d: 2, p };
  };

  for (const next of ['hl', 'pen']) {
    test(`a translucent long stroke that throws part way is left out whole; the next long stroke (${next}) draws alone`, async () => {
      const list = [zigzag(3000, 60, 200, 'hl', FAILING), zigzag(3000, 320, 480, next, '#e0137a'), ...mixed(1000, 5)];
      const id = 'bfail' + next;
      const notes = { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, ann: { b1: list } };
      const state = { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
      const { page } = await app({ state, notes: { [id]: notes } }, { dpr: 1.25, before: noWorkers });
      await inkDone(page);
      // The first stroke's drawing on the page's canvases throws once, a few
      // pieces in; then the page is redrawn whole.
      await page.evaluate((failing) => {
        const proto = CanvasRenderingContext2D.prototype, curve = proto.quadraticCurveTo;
        let calls = 0;
        window.__thrown = 0;
        proto.quadraticCurveTo = function (...a) {
          if (!window.__thrown && this.strokeStyle === failing && this.canvas.width > 400 && ++calls === 100) {
            window.__thrown++;
            throw new Error('drawing failed');
          }
          return curve.apply(this, a);
        };
        window.__zv.V[0].rz = 0;
        window.__zv.goPage(0);
      }, FAILING);
      await inkDone(page);
      assert.equal(await page.evaluate(() => window.__thrown), 1);
      await keep(page, '__failed');
      // The same page without that stroke, redrawn the same way.
      await page.evaluate(() => {
        const z = window.__zv;
        z.D.ann.b1 = z.D.ann.b1.slice(1);
        z.V[0].rz = 0;
        z.goPage(0);
      });
      await inkDone(page);
      await keep(page, '__without');
      assert.equal(await differing(page, '__failed', '__without'), 0);
    });
  }
});
