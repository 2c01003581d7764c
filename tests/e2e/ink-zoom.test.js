// A whole redraw of a page zoomed larger than the viewer draws the part on
// screen first; once all of it is drawn the ink canvas equals, pixel for
// pixel, a redraw in one pass at the same scale, also when an undo changes
// the page between the two parts.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { missing } from './harness.js';
import { appPerCall, pageBox, at } from './input-helpers.js';
import { mixed } from './ink-boards.js';

const why = missing();
const BOARD = { w: 960, h: 540 };

const inkDone = (page) => page.waitForFunction(() => {
  const v = window.__zv.V[0];
  return v && v.rz > 0 && v.inkC && !v.inkJob;
}, null, { polling: 50, timeout: 30000 });

describe('whole redraws of a zoomed page', { skip: why || false }, () => {
  const app = appPerCall();

  test('the part on screen is complete first, and the result equals a redraw in one pass', async () => {
    const id = 'bzoom';
    const notes = { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, ann: { b1: mixed(3000, 11) } };
    const state = { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
    const { page, io } = await app({ state, notes: { [id]: notes } }, { dpr: 1.25 });
    await inkDone(page);
    const box = await pageBox(page);
    const path = [];
    for (let i = 0; i <= 50; i++) path.push([...at(box, 60 + i * 16, 150 + 100 * Math.sin(i / 5)), 0.3 + 0.5 * Math.abs(Math.sin(i / 7))]);
    await io.pen.drag(path);

    // Zoom in about the default anchor; when the part on screen shows (the
    // redraw still under way), keep its pixels and undo the new stroke.
    const seen = await page.evaluate(() => new Promise((resolve) => {
      const z = window.__zv;
      z.D.fit = null;
      z.setZoom(3);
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
    assert.ok((x1 - x0) * (y1 - y0) < 0.8 * seen.W * seen.H, 'the part on screen is less than the page');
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
});
