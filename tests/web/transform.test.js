import { test } from 'node:test';
import assert from 'node:assert/strict';
import { viewSize, b2v, v2b, baseMatrix, renderScale, fitFor } from '../../pdf/web/src/core/transform.js';

const pg = { w: 600, h: 400 };
const ROTS = [0, 90, 180, 270];
const apply = (m, x, y) => ({ x: m[0] * x + m[2] * y + m[4], y: m[1] * x + m[3] * y + m[5] });

test('view size swaps for quarter turns', () => {
  assert.deepEqual(viewSize(pg, 0), { w: 600, h: 400 });
  assert.deepEqual(viewSize(pg, 90), { w: 400, h: 600 });
  assert.deepEqual(viewSize(pg, 180), { w: 600, h: 400 });
  assert.deepEqual(viewSize(pg, 270), { w: 400, h: 600 });
});

test('b2v turns clockwise: the base top-left corner lands where it should', () => {
  // Corner (0,0) of the page: top-left, top-right, bottom-right, bottom-left of the view.
  assert.deepEqual(b2v(pg, 0, 0, 0), { x: 0, y: 0 });
  assert.deepEqual(b2v(pg, 0, 0, 90), { x: 400, y: 0 });
  assert.deepEqual(b2v(pg, 0, 0, 180), { x: 600, y: 400 });
  assert.deepEqual(b2v(pg, 0, 0, 270), { x: 0, y: 600 });
});

test('b2v and v2b are inverses; the canvas matrix agrees with b2v and stays on the canvas', () => {
  let seed = 7;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  for (const rot of ROTS) {
    const vs = viewSize(pg, rot);
    const s = 1.75;
    const m = baseMatrix(pg, s, rot);
    for (let i = 0; i < 200; i++) {
      const x = rnd() * pg.w;
      const y = rnd() * pg.h;
      const v = b2v(pg, x, y, rot);
      const b = v2b(pg, v.x, v.y, rot);
      assert.ok(Math.abs(b.x - x) < 1e-9 && Math.abs(b.y - y) < 1e-9, `rot ${rot}`);
      const c = apply(m, x, y);
      assert.ok(Math.abs(c.x - v.x * s) < 1e-9 && Math.abs(c.y - v.y * s) < 1e-9, `matrix rot ${rot}`);
      assert.ok(c.x >= -1e-9 && c.x <= vs.w * s + 1e-9 && c.y >= -1e-9 && c.y <= vs.h * s + 1e-9);
    }
  }
});

test('render scale: device ratio and the pixel cap', () => {
  // 595 x 842 at zoom 3 with ratio 1.5 asks for 4.5 px/unit, ~10.1 Mpx: capped.
  assert.equal(renderScale(595, 842, 3, 1.5, 4e6), 2.826);
  assert.ok(595 * 842 * 2.826 ** 2 <= 4e6 * 1.001);
  assert.equal(renderScale(595, 842, 1, 1.5, 4e6), 1.5);
  // The capped scale is rounded, yet the canvas never holds more than the cap.
  for (const [W, H, zoom, dpr, max] of [[2400, 3400, 6, 1, 1.8e6], [2000, 3000, 2, 1, 1.8e6], [595, 842, 6, 1.5, 4e6], [14400, 300, 1, 1.5, 4e6]]) {
    const z = renderScale(W, H, zoom, dpr, max);
    const px = Math.floor(W * z) * Math.floor(H * z);
    assert.ok(px <= max && px > max * 0.99, `${W}x${H} at ${zoom}: ${px}`);
  }
});

test('fit zoom modes', () => {
  // Viewer 1240 x 830: zw = 1200 / 600 = 2, zh = 800 / 400 = 2.
  assert.equal(fitFor('page', 1240, 830, 600, 400), 2);
  assert.equal(fitFor('width', 1240, 430, 600, 400), 2);
  assert.equal(fitFor('page', 1240, 430, 600, 400), 1);
  // auto: the height fit raised to 1.5, then limited by the width fit.
  assert.equal(fitFor('auto', 1240, 430, 600, 400), 1.5, 'height fit below 150 %');
  assert.equal(fitFor('auto', 640, 430, 600, 400), 1, 'width fit smaller still');
  assert.equal(fitFor('auto', 2440, 1230, 600, 400), 3, 'height fit above 150 %');
  assert.equal(fitFor('auto', 1640, 1230, 600, 400), 1600 / 600, 'width fit limits');
  assert.equal(fitFor('bogus', 1240, 430, 600, 400), 1.5, 'unknown modes act as auto');
});
