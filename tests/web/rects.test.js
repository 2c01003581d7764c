// Pixel rectangles and base boxes of the ink canvas: the two-corner reach of
// a box agrees with its four corners at every view rotation; the base box
// of a rectangle covers what reaches it; the region of a change covers every
// box it was given, merged into few, or is the whole page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { baseMatrix } from '../../pdf/web/src/core/transform.js';
import {
  AA_PX, reachPx, baseBox, pixelRect, around, seenPart, regionBoxes, MAX_REGIONS, WHOLE_SHARE, SEEN_SHARE,
} from '../../pdf/web/src/core/rects.js';

function rng(seed) {
  let s = seed;
  return () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
}

const pg = { w: 600, h: 400 };
const ROTS = [0, 90, 180, 270];
const inside = (a, b) => a[0] >= b[0] && a[1] >= b[1] && a[2] <= b[2] && a[3] <= b[3];
const area = (b) => (b[2] - b[0]) * (b[3] - b[1]);

function randomBox(rnd, w, h, size) {
  const x = rnd() * w, y = rnd() * h;
  return [x, y, x + rnd() * size, y + rnd() * size];
}

test('a box reaches the same pixels by two corners as by four, and its pixels lead back to a box holding it', () => {
  const rnd = rng(3);
  for (const rot of ROTS) {
    const m = baseMatrix(pg, 1.7, rot);
    for (let t = 0; t < 200; t++) {
      const b = randomBox(rnd, 500, 300, 90);
      const p = [0, 0, 0, 0];
      reachPx(m, b, p);
      // Far inside a canvas no clipping happens: the two must agree.
      assert.deepEqual(pixelRect(m, b, 1e6, 1e6), p, `rotation ${rot}, box ${b}`);
      assert.ok(inside(b, baseBox(m, p, 0)), `rotation ${rot}: the base box of ${p} holds ${b}`);
      const g = 0.5;
      const q = baseBox(m, p, g);
      assert.ok(inside(baseBox(m, p, 0).map((x, i) => x + (i < 2 ? -g : g)), q), 'the growth is on every side');
    }
  }
});

test('pixelRect is clipped to the canvas and grown for antialiasing', () => {
  const m = [2, 0, 0, 2, 0, 0];
  const cases = [
    ['inside', [10, 10, 20, 30], [20 - AA_PX, 20 - AA_PX, 40 + AA_PX, 60 + AA_PX]],
    ['across the top left corner', [-5, -5, 3.2, 4.6], [0, 0, 7 + AA_PX, 10 + AA_PX]],
    ['across the bottom right corner', [95, 45, 120, 60], [190 - AA_PX, 90 - AA_PX, 200, 100]],
    ['a point', [7.25, 7.25, 7.25, 7.25], [14 - AA_PX, 14 - AA_PX, 15 + AA_PX, 15 + AA_PX]],
    ['wholly off the canvas', [150, 10, 160, 20], null],
    ['off by the antialiasing margin only', [-3, 10, -1, 20], null],
  ];
  for (const [what, b, want] of cases) assert.deepEqual(pixelRect(m, b, 200, 100), want, what);
});

test('the pixels around a rectangle are up to four rectangles covering the rest of the canvas', () => {
  const W = 100, H = 80;
  for (const [r, n] of [[[10, 10, 50, 40], 4], [[0, 0, 50, 40], 2], [[0, 10, 100, 40], 2], [[0, 0, 100, 80], 0]]) {
    const out = around(r, W, H);
    assert.equal(out.length, n, `around ${r}`);
    assert.equal(out.reduce((s, q) => s + area(q), 0) + area(r), W * H, `around ${r}: nothing missed, nothing twice`);
    for (const q of out) assert.ok(q[2] <= r[0] || q[0] >= r[2] || q[3] <= r[1] || q[1] >= r[3], `${q} lies outside ${r}`);
  }
});

test('the part of a page on screen, in its canvas pixels', () => {
  const rect = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });
  const seen = { left: 0, top: 0, width: 800, height: 600 };
  const cases = [
    ['the whole page on screen', rect(100, 50, 500, 400), 1000, 800, null],
    ['a page four times the viewer, its middle on screen', rect(-800, -600, 2400, 1800), 2400, 1800, [800, 600, 1600, 1200]],
    ['the same at twice the pixels', rect(-800, -600, 2400, 1800), 4800, 3600, [1600, 1200, 3200, 2400]],
    ['a page below the viewer', rect(0, 700, 2400, 1800), 2400, 1800, null],
    ['a page of no size', rect(0, 0, 0, 0), 100, 100, null],
  ];
  for (const [what, page, W, H, want] of cases) assert.deepEqual(seenPart(page, seen, W, H), want, what);
  // Just under the share shows first; just over it is the whole page.
  const W = 1000, H = 1000, side = Math.sqrt(SEEN_SHARE) * 1000;
  assert.ok(seenPart(rect(0, 0, 1000, 1000), { left: 0, top: 0, width: side - 2, height: side - 2 }, W, H));
  assert.equal(seenPart(rect(0, 0, 1000, 1000), { left: 0, top: 0, width: side + 2, height: side + 2 }, W, H), null);
});

test('the region of a change covers every box given, merged into few, or is the whole page', () => {
  assert.equal(regionBoxes(null, 600, 400), null);
  assert.deepEqual(regionBoxes([1, 2, 3, 4], 600, 400), [[1, 2, 3, 4]]);
  assert.deepEqual(regionBoxes([null, [1, 2, 3, 4], null], 600, 400), [[1, 2, 3, 4]]);
  assert.deepEqual(regionBoxes([], 600, 400), []);
  assert.deepEqual(regionBoxes([[0, 0, 10, 10], [5, 0, 15, 10]], 600, 400), [[0, 0, 15, 10]], 'overlapping: one box');
  assert.equal(regionBoxes([[0, 0, 10, 10], [300, 300, 310, 310]], 600, 400).length, 2, 'far apart: two');
  assert.equal(regionBoxes([[-400, 0, 200, 400], [400, 0, 1000, 400]], 600, 400), null, 'over WHOLE_SHARE of the page');
  assert.ok(regionBoxes([[0, 0, 600, 400]], 600, 400), 'the page once is still a region');

  const rnd = rng(11);
  for (const [n, size] of [[30, 40], [900, 6], [2000, 3]]) {
    const boxes = [];
    for (let i = 0; i < n; i++) boxes.push(randomBox(rnd, 590, 390, size));
    const out = regionBoxes(boxes, 600, 400);
    assert.ok(out && out.length <= Math.min(n, MAX_REGIONS), `${n} boxes: ${out && out.length} regions`);
    for (const b of boxes) assert.ok(out.some((q) => inside(b, q)), `${n} boxes: ${b} is covered`);
    assert.ok(out.reduce((s, q) => s + area(q), 0) <= WHOLE_SHARE * 600 * 400);
  }
});
