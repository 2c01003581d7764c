// Ink item geometry: drawing calls, boxes, hit tests and the fine eraser's cut.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  TOOLS, pw, seg, segEnd, pathUniform, shapePath, arrowHead, TFONT, drawItem,
  bbox, paintBoxes, drawWithin, dSeg2, hit, splitStroke, DRAWING_VERSION,
  liveFilled, liveRuns, liveOpen,
} from '../../pdf/web/src/core/ink.js';
import { runOutline, runCount, firstWidth } from '../../pdf/web/src/core/stroke.js';
import { Cents, Points, pointsOf } from '../../pdf/web/src/core/points.js';
import { eachPacked } from '../../pdf/web/src/core/inkpack.js';
import { pack } from './packs.js';
import { strokePaths, f } from '../../pdf/web/src/core/pdfpath.js';
import { strokeBody } from '../../pdf/web/src/core/strokeops.js';

// A 2D context stand-in that records path operations and the state they ran with.
function rec() {
  const ops = [];
  const ctx = {
    ops, globalAlpha: 1, lineWidth: 1, lineCap: 'butt', lineJoin: 'miter',
    strokeStyle: '#000000', fillStyle: '#000000', font: '', textBaseline: 'alphabetic',
  };
  for (const m of ['beginPath', 'moveTo', 'lineTo', 'quadraticCurveTo', 'arc', 'rect', 'ellipse']) {
    ctx[m] = (...a) => ops.push([m, ...a]);
  }
  ctx.stroke = () => ops.push(['stroke', ctx.lineWidth, ctx.globalAlpha, ctx.strokeStyle]);
  ctx.fill = () => ops.push(['fill', ctx.globalAlpha, ctx.fillStyle]);
  ctx.fillText = (t, x, y) => ops.push(['fillText', t, x, y, ctx.font, ctx.textBaseline]);
  return ctx;
}
const strokes = (ops) => ops.filter((o) => o[0] === 'stroke');
const near = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) < eps, `${a} ≉ ${b}`);

// Named stroke fixtures.
const onePoint = { t: 's', tool: 'pen', c: '#111111', w: 4, d: 2, p: [10, 20] };
const onePointPressure = { t: 's', tool: 'pen', c: '#111111', w: 4, d: 3, p: [10, 20, 1] };
const twoPoints = { t: 's', tool: 'pen', c: '#111111', w: 2, d: 2, p: [0, 0, 10, 0] };
const halfPressure = { t: 's', tool: 'pen', c: '#ff3030', w: 3, d: 3, p: [0, 0, 0.5, 5, 0, 0.5, 10, 0, 0.5, 15, 5, 0.5] };
const fullPressure = { t: 's', tool: 'pen', c: '#ff3030', w: 3, d: 3, p: [0, 0, 1, 5, 0, 1, 10, 0, 1, 15, 5, 1] };
const selfCrossingHl = { t: 's', tool: 'hl', c: '#ffde4d', w: 16, d: 2, p: [0, 0, 40, 40, 40, 0, 0, 40] };
// Ten points along y = 0, x = 0, 10, ... 90.
const straight = { t: 's', tool: 'pc', c: '#00c060', w: 2, d: 2, p: Array.from({ length: 10 }, (_, i) => [i * 10, 0]).flat() };

test('pressure width: 0.4 w, w and 1.6 w at pressure 0, 0.5 and 1', () => {
  for (const [pr, k] of [[0, 0.4], [0.5, 1], [1, 1.6]]) near(pw(5, pr), 5 * k);
});

test('a one-point stroke is a filled dot of diameter w, or pw(w, pr0) with pressure', () => {
  for (const [it, dia] of [[onePoint, 4], [onePointPressure, pw(4, 1)]]) {
    const ctx = rec();
    drawItem(ctx, it);
    const arc = ctx.ops.find((o) => o[0] === 'arc');
    assert.deepEqual(arc.slice(1, 3), [10, 20]);
    near(arc[3] * 2, dia);
    assert.equal(strokes(ctx.ops).length, 0);
    assert.equal(ctx.ops.at(-1)[0], 'fill');
    // The live path gives the same dot: seg at k = 0, then segEnd, or the
    // run under way of a stroke drawn in filled runs.
    const live = rec(), st = { w: it.w, cw: 0, d: it.d, p: it.p };
    if (liveFilled(it.tool, it.d)) {
      liveRuns(live, st);
      liveOpen(live, st);
    } else {
      seg(live, it.p, it.d, 0, st);
      segEnd(live, it.p, it.d, st);
    }
    near(live.ops.find((o) => o[0] === 'arc')[3] * 2, dia);
  }
});

test('a two-point stroke is one straight line', () => {
  const ctx = rec();
  drawItem(ctx, twoPoints);
  assert.deepEqual(ctx.ops.map((o) => o[0]), ['beginPath', 'moveTo', 'lineTo', 'stroke']);
  assert.deepEqual(ctx.ops[2], ['lineTo', 10, 0]);
  assert.equal(ctx.ops[3][1], 2);
});

// Whether (x, y) is inside an outline of stroke.js under the nonzero rule:
// its edges flattened into short lines, curves and arcs in 24 steps each.
function outlineOf(p, d, w) {
  const polys = [];
  let cur = null, at = null;
  const to = (x, y) => { cur.push([x, y]); at = [x, y]; };
  const sink = {
    m: (x, y) => { cur = []; polys.push(cur); to(x, y); },
    l: (x, y) => to(x, y),
    q: (cx, cy, x, y) => {
      const [ax, ay] = at;
      for (let i = 1; i <= 24; i++) {
        const t = i / 24, u = 1 - t;
        to(u * u * ax + 2 * u * t * cx + t * t * x, u * u * ay + 2 * u * t * cy + t * t * y);
      }
    },
    a: (cx, cy, r, a0, a1) => {
      for (let i = 0; i <= 24; i++) {
        const t = a0 + (a1 - a0) * i / 24;
        to(cx + r * Math.cos(t), cy + r * Math.sin(t));
      }
    },
  };
  let cw = firstWidth(w, p, d);
  const runs = [];
  for (let j = 0; j < runCount(p.length / d); j++) {
    polys.length = 0;
    cw = runOutline(p, d, w, j, cw, sink);
    runs.push(polys.slice());
  }
  return (x, y) => runs.some((run) => {
    let wind = 0;
    for (const poly of run) {
      for (let i = 0; i < poly.length; i++) {
        const [x0, y0] = poly[i], [x1, y1] = poly[(i + 1) % poly.length];
        if (y0 <= y && y1 > y && (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) > 0) wind++;
        else if (y0 > y && y1 <= y && (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) < 0) wind--;
      }
    }
    return wind !== 0;
  });
}

// The centre line of pieces of stroke.js, finely: distance from (x, y).
function centreDistance(p, d) {
  const pts = [];
  const n = p.length / d;
  const P = (k) => [p[k * d], p[k * d + 1]];
  const M = (k) => [(p[k * d] + p[(k + 1) * d]) / 2, (p[k * d + 1] + p[(k + 1) * d + 1]) / 2];
  pts.push(P(0), M(0));
  for (let k = 2; k < n; k++) {
    const [a, q, b] = [M(k - 2), P(k - 1), M(k - 1)];
    for (let i = 1; i <= 32; i++) {
      const t = i / 32, u = 1 - t;
      pts.push([u * u * a[0] + 2 * u * t * q[0] + t * t * b[0], u * u * a[1] + 2 * u * t * q[1] + t * t * b[1]]);
    }
  }
  pts.push(P(n - 1));
  return (x, y) => {
    let best = Infinity;
    for (let i = 1; i < pts.length; i++) best = Math.min(best, dSeg2(x, y, ...pts[i - 1], ...pts[i]));
    return Math.sqrt(best);
  };
}

test('a pressure stroke fills the outline of its pieces: half its width on either side, round at the ends and turns', () => {
  const line = (pts, pr) => pts.flatMap(([x, y]) => [x, y, pr]);
  const cases = [
    ['straight, pressure 0.5: width w', line([[0, 0], [10, 0], [20, 0], [30, 0]], 0.5), 4],
    ['pressure 1: width 1.6 w', line([[0, 0], [10, 0], [20, 0], [30, 0]], 1), 4],
    ['a hairpin: the pen goes out and comes back the same way', line([[0, 0], [10, 0], [20, 0], [10, 0], [0, 0]], 0.5), 6],
    ['a zigzag of sharp turns', line([[0, 0], [4, 12], [8, 0], [12, 12], [16, 0], [20, 12]], 0.5), 3],
    ['points repeated', line([[0, 0], [0, 0], [10, 5], [10, 5], [10, 5], [20, 0]], 0.5), 4],
    ['every point the same: a dot', line([[5, 5], [5, 5], [5, 5]], 0.5), 4],
    ['a loop crossing itself', line([[0, 0], [30, 0], [30, 20], [15, 20], [15, -10]], 0.5), 8],
    ['two points', line([[0, 0], [10, 3]], 0.5), 2],
    ['a long scribble in many runs', Array.from({ length: 150 }, (_, i) => [i * 2, 10 * Math.sin(i / 3), 0.5]).flat(), 3],
  ];
  for (const [what, p, w] of cases) {
    const h = pw(w, p[2]) / 2;
    const inside = outlineOf(p, 3, w), dist = centreDistance(p, 3);
    let xs = [Infinity, -Infinity], ys = [Infinity, -Infinity];
    for (let i = 0; i < p.length; i += 3) {
      xs = [Math.min(xs[0], p[i]), Math.max(xs[1], p[i])];
      ys = [Math.min(ys[0], p[i + 1]), Math.max(ys[1], p[i + 1])];
    }
    const step = h / 6;
    for (let x = xs[0] - 2 * h; x <= xs[1] + 2 * h; x += step) {
      for (let y = ys[0] - 2 * h; y <= ys[1] + 2 * h; y += step) {
        const e = dist(x, y);
        if (e <= h * 0.9) assert.ok(inside(x, y), `${what}: (${x.toFixed(2)}, ${y.toFixed(2)}) at ${e.toFixed(2)} from the centre is not filled`);
        if (e >= h * 1.1) assert.ok(!inside(x, y), `${what}: (${x.toFixed(2)}, ${y.toFixed(2)}) at ${e.toFixed(2)} from the centre is filled`);
      }
    }
  }
});

test('a pressure stroke is filled in runs of 32 pieces, opaque, nothing stroked', () => {
  for (const [n, runs] of [[2, 1], [32, 1], [33, 2], [65, 3]]) {
    const it = { t: 's', tool: 'pen', c: '#ff3030', w: 3, d: 3, p: Array.from({ length: n }, (_, i) => [i * 3, (i % 4) * 2, 0.5]).flat() };
    const ctx = rec();
    drawItem(ctx, it);
    assert.equal(strokes(ctx.ops).length, 0);
    assert.deepEqual(ctx.ops.filter((o) => o[0] === 'fill'), Array(runs).fill(['fill', 1, '#ff3030']), `${n} points`);
  }
});

test('seg: piece k ends at the midpoint before point k, width smoothed half-way', () => {
  const p = [0, 0, 0, 10, 0, 1, 20, 10, 1];
  const st = { w: 2, cw: 0 };
  const ctx = rec();
  seg(ctx, p, 3, 0, st);
  assert.equal(ctx.ops.length, 0);
  near(st.cw, pw(2, 0));
  seg(ctx, p, 3, 1, st);
  near(st.cw, (pw(2, 0) + pw(2, 1)) / 2);
  assert.deepEqual(ctx.ops.slice(1, 3), [['moveTo', 0, 0], ['lineTo', 5, 0]]);
  ctx.ops.length = 0;
  seg(ctx, p, 3, 2, st);
  assert.deepEqual(ctx.ops.slice(1, 3), [['moveTo', 5, 0], ['quadraticCurveTo', 10, 0, 15, 5]]);
  ctx.ops.length = 0;
  segEnd(ctx, p, 3, st);
  assert.deepEqual(ctx.ops.slice(1, 3), [['moveTo', 15, 5], ['lineTo', 20, 10]]);
});

test('pathUniform: first curve runs from point 0 through control 1 with no lead-in', () => {
  const ctx = rec();
  pathUniform(ctx, [0, 0, 10, 0, 20, 10, 30, 10], 2);
  assert.deepEqual(ctx.ops, [
    ['beginPath'], ['moveTo', 0, 0],
    ['quadraticCurveTo', 10, 0, 15, 5], ['quadraticCurveTo', 20, 10, 25, 10],
    ['lineTo', 30, 10],
  ]);
});

test('translucent strokes are one path at the tool opacity, and leave opacity at 1', () => {
  assert.deepEqual(TOOLS, { pen: 1, hl: 0.38, pc: 0.8 });
  for (const it of [selfCrossingHl, straight, { ...halfPressure, tool: 'hl', d: 3 }]) {
    const ctx = rec();
    drawItem(ctx, it);
    const s = strokes(ctx.ops);
    assert.equal(s.length, 1);
    assert.equal(ctx.ops.filter((o) => o[0] === 'beginPath').length, 1);
    assert.equal(s[0][2], TOOLS[it.tool]);
    assert.equal(s[0][1], it.w);
    assert.equal(ctx.globalAlpha, 1);
    assert.equal(ctx.lineCap, 'round');
    assert.equal(ctx.lineJoin, 'round');
  }
});

test('arrow head: length max(9, 4.2 w), 0.45 rad to each side of the shaft', () => {
  const a = [0, 0, 100, 0];
  for (const [w, L] of [[1, 9], [5, 21]]) {
    const h = arrowHead(a, w);
    near(Math.hypot(h[0] - 100, h[1]), L);
    near(Math.hypot(h[2] - 100, h[3]), L);
    near(Math.atan2(-h[1], 100 - h[0]), -0.45);
    near(Math.atan2(-h[3], 100 - h[2]), 0.45);
  }
  // shapePath takes the head size from the context's current line width.
  const ctx = rec();
  ctx.lineWidth = 5;
  shapePath(ctx, 'arrow', a);
  const h = arrowHead(a, 5);
  assert.deepEqual(ctx.ops.slice(1), [
    ['moveTo', 0, 0], ['lineTo', 100, 0], ['moveTo', h[0], h[1]], ['lineTo', 100, 0], ['lineTo', h[2], h[3]],
  ]);
});

test('shape paths: rect from the min corner, ellipse in the corners, never filled', () => {
  const cases = [
    ['rect', [30, 40, 10, 0], ['rect', 10, 0, 20, 40]],
    ['ell', [30, 40, 10, 0], ['ellipse', 20, 20, 10, 20, 0, 0, Math.PI * 2]],
    ['line', [1, 2, 3, 4], ['lineTo', 3, 4]],
  ];
  for (const [k, a, op] of cases) {
    const ctx = rec();
    drawItem(ctx, { t: 'sh', k, a, c: '#38b6ff', w: 3 });
    assert.deepEqual(ctx.ops.find((o) => o[0] === op[0]), op);
    assert.deepEqual(ctx.ops.at(-1), ['stroke', 3, 1, '#38b6ff']);
    assert.ok(!ctx.ops.some((o) => o[0] === 'fill'));
  }
});

test('text: font, baseline top, lines at y + i·1.25 s + 0.12 s; box from the longest line', () => {
  const it = { t: 't', x: 50, y: 60, s: 10, c: '#111111', tx: 'abc\nde' };
  assert.deepEqual(bbox(it), [50, 60, 50 + 16.8, 60 + 25]);
  const ctx = rec();
  drawItem(ctx, it);
  const f = ctx.ops.filter((o) => o[0] === 'fillText');
  assert.equal(f.length, 2);
  assert.deepEqual(f.map((o) => o[1]), ['abc', 'de']);
  near(f[0][3], 61.2);
  near(f[1][3], 73.7);
  assert.equal(f[0][4], TFONT(10));
  assert.equal(TFONT(10), '10px "Segoe UI",system-ui,sans-serif');
  assert.equal(f[0][5], 'top');
  // Width counts UTF-16 code units.
  assert.equal(bbox({ ...it, tx: '😀' })[2], 50 + 2 * 10 * 0.56);
});

test('bbox: stroke points without width, shape corners; cached per item', () => {
  assert.deepEqual(bbox(selfCrossingHl), [0, 0, 40, 40]);
  assert.deepEqual(bbox(halfPressure), [0, 0, 15, 5]);
  const sh = { t: 'sh', k: 'line', a: [9, 1, 3, 7], c: '#111111', w: 2 };
  assert.deepEqual(bbox(sh), [3, 1, 9, 7]);
  assert.equal(bbox(sh), bbox(sh));
});

test('dSeg2: projection clamped to the segment; a point segment', () => {
  const cases = [
    [[5, 3, 0, 0, 10, 0], 9],
    [[-3, 4, 0, 0, 10, 0], 25],
    [[13, 4, 0, 0, 10, 0], 25],
    [[3, 4, 0, 0, 0, 0], 25],
  ];
  for (const [args, want] of cases) near(dSeg2(...args), want);
});

test('hit: margin r + w/2 for strokes, rectangles, zero-width ellipses and text', () => {
  const r = 2;
  const square = { t: 'sh', k: 'rect', a: [0, 0, 100, 100], c: '#111111', w: 2 };
  const dotRect = { t: 'sh', k: 'rect', a: [50, 50, 50, 50], c: '#111111', w: 2 };
  const ell = { t: 'sh', k: 'ell', a: [0, 0, 100, 50], c: '#111111', w: 2 };
  const flatEll = { t: 'sh', k: 'ell', a: [50, 0, 50, 100], c: '#111111', w: 2 };
  const line = { t: 'sh', k: 'arrow', a: [0, 0, 100, 0], c: '#111111', w: 2 };
  const text = { t: 't', x: 10, y: 10, s: 10, c: '#111111', tx: 'abc' };
  const cases = [
    ['one point, within r + w/2', onePoint, 10 + 4, 20, true],
    ['one point, just beyond', onePoint, 10 + 4.01, 20, false],
    ['stroke segment, not the drawn curve', straight, 45, 3, true],
    ['stroke beside its end', straight, 93.01, 0, false],
    ['rect outline band', square, 97.5, 50, true],
    ['rect inside the band', square, 96.9, 50, false],
    ['rect centre', square, 50, 50, false],
    ['rect outside', square, 103.01, 50, false],
    ['coinciding corners, within m in x and y', dotRect, 53, 47, true],
    ['coinciding corners, beyond m in x', dotRect, 53.01, 50, false],
    ['ellipse outline', ell, 50, 1, true],
    ['ellipse centre', ell, 50, 25, false],
    ['zero-width ellipse uses rx 1: on the line', flatEll, 50, 50, true],
    ['zero-width ellipse beside the line', flatEll, 52.9, 50, true],
    ['zero-width ellipse beyond the margin', flatEll, 53.01, 50, false],
    ['arrow shaft', line, 50, 3, true],
    ['arrow, head area not tested', line, 96, 5, false],
    ['text box anywhere inside', text, 20, 20, true],
    ['text box plus r, no width', text, 10 + 16.8 + 2.01, 12, false],
  ];
  for (const [name, it, x, y, want] of cases) assert.equal(hit(it, x, y, r), want, name);
});

const pts = (it) => it.p;

test('splitStroke: middle, end, all points, a segment through the circle', () => {
  // r 1 + w/2 1 = margin 2 around the centre.
  const cases = [
    ['middle drops a point, leaves two strokes', 40, 0, [[0, 0, 10, 0, 20, 0, 30, 0], [50, 0, 60, 0, 70, 0, 80, 0, 90, 0]]],
    ['end leaves one shorter stroke', 90, 0, [[0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0, 70, 0, 80, 0]]],
    ['segment through the circle cuts without losing a point', 45, 1, [[0, 0, 10, 0, 20, 0, 30, 0, 40, 0], [50, 0, 60, 0, 70, 0, 80, 0, 90, 0]]],
    ['a single remaining point becomes a one-point stroke', 10, 0, [[0, 0], [20, 0, 30, 0, 40, 0, 50, 0, 60, 0, 70, 0, 80, 0, 90, 0]]],
  ];
  for (const [name, x, y, want] of cases) {
    const out = splitStroke(straight, x, y, 1);
    assert.deepEqual(out.map(pts), want, name);
    for (const s of out) {
      assert.deepEqual(Object.keys(s), ['t', 'tool', 'c', 'w', 'd', 'p'], name);
      assert.notEqual(s, straight);
    }
  }
  assert.deepEqual(splitStroke(twoPoints, 5, 0, 20), []);
  assert.equal(splitStroke(straight, 45, 5, 1), null);
  assert.deepEqual(straight.p.length, 20); // the source item is never changed
  // Pressure values travel with their points.
  assert.deepEqual(splitStroke(halfPressure, 5, 0, 0.5).map(pts), [[0, 0, 0.5], [10, 0, 0.5, 15, 5, 0.5]]);
});

test('malformed items are skipped by drawing, boxes, hits and cuts, never thrown on', () => {
  const bad = [
    null, 7, 'x', {},
    { t: 'z', c: '#111111' },
    { ...twoPoints, tool: 'brush' },
    { ...twoPoints, tool: 'toString' },
    { ...twoPoints, d: 3 },
    { ...twoPoints, d: 4, p: [0, 0, 1, 1] },
    { ...twoPoints, p: [] },
    { ...twoPoints, p: [0, 0, 1] },
    { ...twoPoints, p: [0, 0, 'a', 1] },
    { ...twoPoints, p: 'oops' },
    { ...twoPoints, w: undefined },
    { ...twoPoints, c: 'red' },
    { t: 'sh', k: 'star', a: [0, 0, 1, 1], c: '#111111', w: 1 },
    { t: 'sh', k: 'line', a: [0, 0, 1], c: '#111111', w: 1 },
    { t: 'sh', k: 'line', a: [0, 0, 1, 1], c: '#111111' },
    { t: 't', x: 0, y: 0, s: 10, c: '#111111', tx: '' },
    { t: 't', x: 0, y: 0, s: 10, c: '#111111' },
    { t: 't', x: 0, y: null, s: 10, c: '#111111', tx: 'a' },
  ];
  for (const it of bad) {
    const ctx = rec();
    drawItem(ctx, it);
    assert.equal(ctx.ops.length, 0, JSON.stringify(it));
    assert.equal(bbox(it), null);
    assert.equal(hit(it, 0, 0, 100), false);
    assert.equal(splitStroke(it, 0, 0, 100), null);
  }
});

// Small deterministic generator (mulberry32).
function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const r2 = (v) => Math.round(v * 100) / 100;

function randomStroke(rand, d, n = 1 + Math.floor(rand() * 30)) {
  const p = [];
  let x = rand() * 200, y = rand() * 200;
  for (let i = 0; i < n; i++) {
    x += (rand() - 0.5) * 20; y += (rand() - 0.5) * 20;
    p.push(r2(x), r2(y));
    if (d === 3) p.push(r2(rand()));
  }
  return { t: 's', tool: 'pen', c: '#111111', w: r2(0.8 + rand() * 8), d, p };
}

test('seeded: a pressure stroke redraws with exactly the calls it was drawn with live', () => {
  const rand = rng(42);
  for (let i = 0; i < 200; i++) {
    const it = randomStroke(rand, 3, i % 4 ? undefined : 100);
    const n = it.p.length / 3;
    // The ink gets the runs the points complete as they come, and the run
    // under way when the pen lifts.
    const live = rec(), st = { w: it.w, d: 3, p: [] };
    live.globalAlpha = 1; live.lineCap = 'round'; live.lineJoin = 'round';
    live.strokeStyle = live.fillStyle = it.c;
    for (let k = 0; k < n; k++) {
      st.p.push(...it.p.slice(k * 3, k * 3 + 3));
      liveRuns(live, st);
    }
    liveOpen(live, st);
    const redraw = rec();
    drawItem(redraw, it);
    assert.deepEqual(redraw.ops, live.ops);
  }
});

// The canvas calls of a drawing as path text of the copy: one [path, width]
// per stroked path, y negated, numbers as the copy rounds them.
function asPaths(ops) {
  const out = [];
  let cur = [];
  for (const [m, ...a] of ops) {
    const xy = m === 'stroke' ? '' : a.map((v, i) => f(i % 2 ? -v : v)).join(' ');
    if (m === 'beginPath') cur = [];
    else if (m === 'moveTo') cur.push('M ' + xy);
    else if (m === 'lineTo') cur.push('L ' + xy);
    else if (m === 'quadraticCurveTo') cur.push('Q ' + xy);
    else if (m === 'stroke') out.push([cur.join(' '), a[0]]);
  }
  return out;
}

// (A pressure stroke, which the canvas fills, is checked against its
// pieces in pdfpath.test.js and strokeops.test.js.)
test('seeded: the copy writes the very pieces and widths the canvas strokes', () => {
  const rand = rng(7);
  for (let i = 0; i < 100; i++) {
    for (const [d, tool] of [[2, 'pen'], [2, 'hl'], [3, 'pc']]) {
      const it = { ...randomStroke(rand, d), tool };
      if (it.p.length / d < 2) continue;
      const ctx = rec();
      drawItem(ctx, it);
      assert.deepEqual(strokePaths(it).paths, asPaths(ctx.ops));
    }
  }
});

test('seeded: the cut keeps every untouched point once, in order, and agrees with hit', () => {
  const rand = rng(7);
  for (let i = 0; i < 500; i++) {
    const d = rand() < 0.5 ? 2 : 3;
    const it = randomStroke(rand, d);
    const x = rand() * 200, y = rand() * 200, r = rand() * 15;
    const out = splitStroke(it, x, y, r);
    assert.equal(out !== null, hit(it, x, y, r));
    const m2 = (r + it.w / 2) ** 2;
    const kept = [];
    for (let j = 0; j < it.p.length; j += d) {
      if ((it.p[j] - x) ** 2 + (it.p[j + 1] - y) ** 2 > m2) kept.push(...it.p.slice(j, j + d));
    }
    const got = out === null ? it.p : out.flatMap(pts);
    assert.deepEqual(got, kept);
    for (const s of out || []) {
      assert.ok(s.p.length > 0 && s.p.length % d === 0);
      for (const v of s.p) assert.ok(Number.isFinite(v));
    }
  }
});

test('seeded: a stroke whose points are Cents or Points draws, boxes, hits, cuts, packs and copies as with its array', () => {
  const rand = rng(11);
  for (let i = 0; i < 200; i++) {
    const d = rand() < 0.5 ? 2 : 3;
    // Some longer than one paint box.
    const hundredths = i % 10 ? randomStroke(rand, d) : randomStroke(rand, d, 100);
    hundredths.tool = ['pen', 'hl', 'pc'][i % 3];
    // Numbers that are not whole hundredths keep all their bits as Points.
    const odd = { ...hundredths, p: hundredths.p.map((v) => v + 1 / 3) };
    for (const [it, kind] of [[hundredths, Cents], [odd, Points]]) {
      const typed = { ...it, p: pointsOf(it.p) };
      assert.ok(typed.p instanceof kind);
      const a = rec(), b = rec();
      drawItem(a, it);
      drawItem(b, typed);
      assert.deepEqual(b.ops, a.ops);
      assert.deepEqual(bbox(typed), bbox(it));
      assert.deepEqual(paintBoxes(typed), paintBoxes(it));
      const boxes = [[rand() * 200, rand() * 200, 200, 200]], c = rec(), e = rec();
      drawWithin(c, it, boxes);
      drawWithin(e, typed, boxes);
      assert.deepEqual(e.ops, c.ops);
      const x = rand() * 200, y = rand() * 200, r = rand() * 15;
      assert.equal(hit(typed, x, y, r), hit(it, x, y, r));
      assert.equal(JSON.stringify(splitStroke(typed, x, y, r)), JSON.stringify(splitStroke(it, x, y, r)));
      const { buf, strs } = pack([typed]);
      eachPacked(buf, strs, (u) => assert.deepEqual(Array.from(u.p), it.p));
      assert.deepEqual(strokePaths(typed), strokePaths(it));
      if (it.p.length > d) assert.deepEqual(strokeBody(typed), strokeBody(it));
    }
  }
});

// Kept pictures of a page's ink carry DRAWING_VERSION in their stamp and are
// shown at opening instead of drawing the items again. A change of how ink
// is drawn that leaves the version as it was would show every board in the
// old drawing: the canvas calls of a set of items are pinned here, one
// digest per version, so such a change fails until the version is bumped
// and its digest recorded.
const DRAWN = {
  2: '221444592af70ee2',
  3: '12e39482ddcca054',
};

test('the drawing version follows the drawing: a change of the canvas calls needs a new version', () => {
  const items = [
    onePoint, onePointPressure, twoPoints, halfPressure, fullPressure, selfCrossingHl, straight,
    { t: 's', tool: 'pen', c: '#222222', w: 2.4, d: 3, p: Array.from({ length: 30 }, (_, i) => [i * 7, (i % 5) * 3, 0.2 + (i % 7) / 10]).flat() },
    ...['line', 'arrow', 'rect', 'ell'].map((k) => ({ t: 'sh', k, a: [3, 4, 60, 35], c: '#38b6ff', w: 3 })),
    { t: 't', x: 50, y: 60, s: 10, c: '#111111', tx: 'abc\nde' },
  ];
  const ctx = rec();
  for (const it of items) drawItem(ctx, it);
  const digest = createHash('sha256').update(JSON.stringify(ctx.ops)).digest('hex').slice(0, 16);
  assert.ok(DRAWING_VERSION in DRAWN, `DRAWING_VERSION ${DRAWING_VERSION} has no digest here: record ${digest}`);
  assert.equal(digest, DRAWN[DRAWING_VERSION], `the drawing changed: bump DRAWING_VERSION (core/ink.js) and record ${digest} for it`);
});
