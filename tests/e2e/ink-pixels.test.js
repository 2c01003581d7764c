// What ink looks like on the canvas: translucent overlaps, and a pressure
// stroke that does not change when the pen lifts or the page is redrawn.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { missing } from './harness.js';
import { freshPagePerTest, at, items, tool, line } from './input-helpers.js';

const why = missing();

// Runs in the page: facts about one canvas of page 0 ('ink', 'live' or 'pen').
const canvasFacts = (page, which) => page.evaluate((which) => {
  const v = window.__zv.V[0];
  const c = which === 'live' ? v.liveC : which === 'pen' ? v.penC : v.inkC;
  if (!c || !c.width) return null;
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let max = 0, covered = 0;
  for (let i = 3; i < d.length; i += 4) {
    if (d[i] > max) max = d[i];
    if (d[i]) covered++;
  }
  return { max, covered, opacity: getComputedStyle(c).opacity };
}, which);

const snap = (page, name) => page.evaluate((name) => {
  const c = window.__zv.V[0].inkC;
  window[name] = c.getContext('2d').getImageData(0, 0, c.width, c.height);
}, name);

// Pixels that differ by more than `tol` in any channel, and their bounding box.
const diff = (page, a, b, tol = 2) => page.evaluate(([a, b, tol]) => {
  const A = window[a], B = window[b], w = A.width;
  let n = 0, x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let i = 0; i < A.data.length; i += 4) {
    let big = false;
    for (let j = 0; j < 4; j++) if (Math.abs(A.data[i + j] - B.data[i + j]) > tol) big = true;
    if (!big) continue;
    n++;
    const x = (i / 4) % w, y = Math.floor(i / 4 / w);
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return { n, box: [x0, y0, x1, y1] };
}, [a, b, tol]);

describe('ink pixels', { skip: why || false }, () => {
  let page, io, box;
  freshPagePerTest((c) => ({ page, io, box } = c));
  const P = (x, y) => at(box, x, y);

  test('a highlighter crossing itself shows no darker overlap; two overlapping strokes do', async () => {
    await tool(page, 'hl');
    // A loop: its last leg crosses its first.
    const loop = [P(100, 150), P(300, 150), P(300, 300), P(200, 300), P(200, 60)];
    const pts = loop.slice(1).reduce((acc, p, i) => acc.concat(line(...loop[i], ...p, 8).slice(1)), [loop[0]]);
    await io.mouse.down(...pts[0]);
    for (const p of pts.slice(1)) await io.mouse.move(...p);
    const growing = await canvasFacts(page, 'live');
    assert.equal(growing.max, 255, 'the growing stroke is drawn opaque on the live layer...');
    assert.equal(growing.opacity, '0.38', '...which shows at the tool opacity');
    await io.mouse.up();
    assert.equal((await canvasFacts(page, 'live')).covered, 0, 'the live layer is cleared at the end');

    const one = await canvasFacts(page, 'ink');
    assert.ok(one.covered > 1000);
    assert.ok(Math.abs(one.max - 0.38 * 255) <= 2, `one stroke, max alpha ${one.max}`);

    await io.mouse.drag(line(...P(150, 100), ...P(150, 350), 10));
    const two = await canvasFacts(page, 'ink');
    const both = (1 - (1 - 0.38) ** 2) * 255;
    assert.ok(Math.abs(two.max - both) <= 3, `two strokes, max alpha ${two.max}, want ${both}`);
    assert.equal((await items(page)).length, 2);
  });

  test('a pressure stroke looks the same while drawn, after the pen lifts and after a redraw', async () => {
    // Long enough for runs that its points complete and one under way.
    const n = 80;
    const pts = [];
    for (let i = 0; i <= n; i++) {
      const t = i / n;
      pts.push([...P(100 + 400 * t, 200 + 120 * Math.sin(t * Math.PI * 4)), 0.15 + 0.8 * Math.abs(Math.sin(t * 9))]);
    }
    await io.pen.down(pts[0][0], pts[0][1], { force: pts[0][2] });
    for (const [x, y, f] of pts.slice(1)) await io.pen.move(x, y, { force: f });
    await snap(page, '__ink');
    // What shows while drawn: the ink with the pen layer over it.
    await page.evaluate(() => {
      const v = window.__zv.V[0], c = document.createElement('canvas');
      c.width = v.inkC.width;
      c.height = v.inkC.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(v.inkC, 0, 0);
      ctx.drawImage(v.penC, 0, 0);
      window.__shown = ctx.getImageData(0, 0, c.width, c.height);
    });
    await io.pen.up(pts[n][0], pts[n][1]);
    await snap(page, '__lifted');
    const it = (await items(page))[0];
    assert.equal(it.d, 3);
    assert.equal((await canvasFacts(page, 'pen')).covered, 0, 'the pen layer is cleared at the lift');

    assert.equal((await diff(page, '__shown', '__lifted')).n, 0, 'lifting the pen changes nothing that showed');
    // The runs the points completed were on the ink already; the lift puts
    // the one under way there, at the end of the stroke.
    const lift = await diff(page, '__ink', '__lifted');
    const s = await page.evaluate(() => window.__zv.V[0].is);
    const xs = pts.slice(n - 20).map((q) => (q[0] - box.x) / box.z * s);
    const reach = it.w * 1.6 * s + 2;
    assert.ok(lift.n > 0, 'the last run is drawn at the lift');
    assert.ok(lift.box[0] >= Math.min(...xs) - reach,
      `changes at lift ${JSON.stringify(lift.box)} stay near the end of the stroke`);

    // A redraw from the stored item (undo, redo) gives the same pixels.
    await page.click('#bUndo');
    assert.equal((await canvasFacts(page, 'ink')).covered, 0);
    await page.click('#bRedo');
    await snap(page, '__redrawn');
    assert.deepEqual((await diff(page, '__lifted', '__redrawn')).n, 0);
  });
});
