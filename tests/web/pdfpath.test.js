// Path text of the annotated PDF: rounding, colours, and the same geometry
// as the canvas drawing of every stroke and shape.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pw, arrowHead } from '../../pdf/web/src/core/ink.js';
import {
  f, uniformPath, strokePaths, shapePathText, itemPaths,
  invertTransform, blankMatrix, textBox, lineTop, ELL_Q,
} from '../../pdf/web/src/core/pdfpath.js';
import { drawPieces } from './pieces.js';

const near = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} ≉ ${b}`);

// A 2D context stand-in that turns canvas path calls into SVG-like commands
// in the PDF's orientation (y negated), one list per stroke() or fill().
function pathsOf(it) {
  const out = [];
  let cmds = [];
  const ctx = { globalAlpha: 1, lineWidth: 1 };
  ctx.beginPath = () => { cmds = []; };
  ctx.moveTo = (x, y) => cmds.push(['M', x, -y]);
  ctx.lineTo = (x, y) => cmds.push(['L', x, -y]);
  ctx.quadraticCurveTo = (a, b, x, y) => cmds.push(['Q', a, -b, x, -y]);
  ctx.arc = (x, y, r) => cmds.push(['arc', x, -y, r]);
  ctx.stroke = () => out.push({ cmds, w: ctx.lineWidth, a: ctx.globalAlpha });
  ctx.fill = () => out.push({ cmds, w: ctx.lineWidth, a: ctx.globalAlpha });
  ctx.fillText = () => {};
  drawPieces(ctx, it);
  return out;
}

// Path text back into commands with their numbers.
function parse(d) {
  const t = d.split(' ');
  const out = [];
  for (const x of t) {
    if (/^[MLQCZ]$/.test(x)) out.push([x]);
    else out.at(-1).push(Number(x));
  }
  return out;
}

// Deterministic strokes: every tool, with and without pressure, 1 to 40 points.
function strokes(count, seed = 7) {
  let s = seed;
  const rnd = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
  const out = [];
  for (let i = 0; i < count; i++) {
    const d = rnd() < 0.5 ? 2 : 3;
    const n = 1 + Math.floor(rnd() * 40);
    const p = [];
    for (let k = 0; k < n; k++) {
      p.push(rnd() * 800 - 100, rnd() * 600 - 50);
      if (d === 3) p.push(rnd());
    }
    out.push({ t: 's', tool: ['pen', 'hl', 'pc'][i % 3], c: '#123456', w: 0.5 + rnd() * 20, d, p });
  }
  return out;
}

test('f: two decimals, shortest decimal text, never a negative zero', () => {
  const cases = [
    [12.5, '12.5'], [-3, '-3'], [0.25, '0.25'], [1 / 3, '0.33'], [-2 / 3, '-0.67'],
    [2.675, '2.67'], [-0.001, '0'], [0.004999, '0'], [0.005, '0.01'], [1234567.891, '1234567.89'],
    [-1e-12, '0'], [99.999, '100'],
  ];
  for (const [v, text] of cases) assert.equal(String(f(v)), text, `f(${v})`);
  for (const v of [0.125, 1.005, 2.345, 7.775, 1e-7, 123.455]) assert.equal(f(-v), -f(v) + 0, `f(-${v})`);
});

test('stroke path text follows the canvas path point for point, y negated', () => {
  for (const it of strokes(300)) {
    const pdf = strokePaths(it);
    const screen = pathsOf(it);
    const n = it.p.length / it.d;
    if (n === 1) {
      // The canvas fills a dot of the stroke width; the copy draws a 0.01 line
      // whose round caps make the same dot.
      const [arc] = screen[0].cmds;
      assert.equal(pdf.paths.length, 1);
      const [[m, x0, y0], [l, x1, y1]] = parse(pdf.paths[0][0]);
      assert.deepEqual([m, l], ['M', 'L']);
      near(x0, f(arc[1]), 0); near(y0, f(arc[2]), 0); near(y1, y0, 0);
      near(x1, f(it.p[0] + 0.01), 0);
      near(pdf.paths[0][1], arc[3] * 2);
      continue;
    }
    assert.equal(pdf.paths.length, screen.length, 'one path per stroked canvas path');
    pdf.paths.forEach(([d, w], i) => {
      near(w, screen[i].w, 1e-9);
      const want = screen[i].cmds.map((c) => [c[0], ...c.slice(1).map(f)]);
      assert.deepEqual(parse(d), want);
    });
  }
});

test('opacity and blending by tool; pressure pieces are opaque and normal', () => {
  const pts = [0, 0, 0.2, 10, 5, 0.9, 20, 0, 0.5];
  const cases = [
    [{ tool: 'hl', d: 2, p: [0, 0, 10, 5, 20, 0] }, 1, 0.38, true],
    [{ tool: 'hl', d: 3, p: pts }, 1, 0.38, true],
    [{ tool: 'pc', d: 3, p: pts }, 1, 0.8, false],
    [{ tool: 'pen', d: 2, p: [0, 0, 10, 5, 20, 0] }, 1, 1, false],
    [{ tool: 'pen', d: 3, p: pts }, 3, 1, false],
    [{ tool: 'hl', d: 2, p: [4, 4] }, 1, 0.38, true],
  ];
  for (const [s, paths, opacity, multiply] of cases) {
    const r = strokePaths({ t: 's', c: '#000000', w: 4, ...s });
    assert.equal(r.paths.length, paths, JSON.stringify(s));
    assert.equal(r.opacity, opacity);
    assert.equal(r.multiply, multiply);
  }
  // Width of a pressure piece: smoothed half-way towards each new point.
  const r = strokePaths({ t: 's', tool: 'pen', c: '#000000', w: 4, d: 3, p: pts });
  const w1 = pw(4, 0.2) + (pw(4, 0.9) - pw(4, 0.2)) * 0.5;
  const w2 = w1 + (pw(4, 0.5) - w1) * 0.5;
  assert.deepEqual(r.paths.map((x) => x[1]), [w1, w2, w2]);
  assert.deepEqual(r.paths.map((x) => x[0]), ['M 0 0 L 5 -2.5', 'M 5 -2.5 Q 10 -5 15 -2.5', 'M 15 -2.5 L 20 0']);
  assert.equal(uniformPath([1, 2, 3, 4], 2), 'M 1 -2 L 3 -4');
});

test('shapes: rectangle, line and arrow with its head as a second sub-path', () => {
  assert.equal(shapePathText('rect', [10, 20, 110.123, 70], 2), 'M 10 -20 L 110.12 -20 L 110.12 -70 L 10 -70 Z');
  assert.equal(shapePathText('line', [1, 2, 3, 4], 2), 'M 1 -2 L 3 -4');
  const a = [10, 10, 200, 80];
  const h = arrowHead(a, 3);
  assert.equal(shapePathText('arrow', a, 3),
    `M 10 -10 L 200 -80 M ${f(h[0])} ${f(-h[1])} L 200 -80 L ${f(h[2])} ${f(-h[3])}`);
  // The same points as the canvas arrow.
  const screen = pathsOf({ t: 'sh', k: 'arrow', a, c: '#000000', w: 3 })[0].cmds;
  assert.deepEqual(parse(shapePathText('arrow', a, 3)), screen.map((c) => [c[0], ...c.slice(1).map(f)]));
});

test('ellipse: four cubic curves through the ends of both axes, within 0.1 % of the true ellipse', () => {
  const [x1, y1, x2, y2] = [300, 40, 100, 240];
  const cmds = parse(shapePathText('ell', [x1, y1, x2, y2], 2));
  assert.deepEqual(cmds.map((c) => c[0]), ['M', 'C', 'C', 'C', 'C', 'Z']);
  const cx = 200, cy = -140, rx = 100, ry = 100;
  assert.deepEqual(cmds[0].slice(1), [cx + rx, cy]);
  assert.deepEqual(cmds.slice(1, 5).map((c) => c.slice(5)), [[cx, cy + ry], [cx - rx, cy], [cx, cy - ry], [cx + rx, cy]]);
  assert.deepEqual(cmds[1].slice(1, 5), [cx + rx, f(cy + ELL_Q * ry), f(cx + ELL_Q * rx), cy + ry]);
  // Sample each curve: every point lies on the circle of radius 100.
  let from = cmds[0].slice(1);
  for (const c of cmds.slice(1, 5)) {
    const P = [from, c.slice(1, 3), c.slice(3, 5), c.slice(5, 7)];
    for (let t = 0; t <= 1; t += 0.05) {
      const b = [(1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t * t, t ** 3];
      const x = b.reduce((s, k, i) => s + k * P[i][0], 0), y = b.reduce((s, k, i) => s + k * P[i][1], 0);
      near(Math.hypot(x - cx, y - cy), 100, 0.1);
    }
    from = c.slice(5);
  }
});

test('itemPaths: shapes at their width, opaque; text and malformed items have none', () => {
  assert.deepEqual(itemPaths({ t: 'sh', k: 'line', a: [0, 0, 1, 1], c: '#000000', w: 5 }),
    { paths: [['M 0 0 L 1 -1', 5]], opacity: 1, multiply: false });
  assert.equal(itemPaths({ t: 't', x: 0, y: 0, s: 18, c: '#000000', tx: 'a' }), null);
  assert.equal(itemPaths({ t: 's', tool: 'pen', c: 'red', w: 2, d: 2, p: [0, 0] }), null);
  assert.equal(itemPaths({ t: 's', tool: 'pen', c: '#000000', w: 2, d: 2, p: [0, NaN] }), null);
});

test('invertTransform undoes viewport transforms with rotation and a shifted box', () => {
  const apply = (m, x, y) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
  // Viewports at scale 1 as PDF.js gives them: rotate 0 over a box from
  // (100, 200), and rotate 90 and 270 over 600 x 400.
  const views = [[1, 0, 0, -1, -100, 900], [0, 1, 1, 0, 0, 0], [0, -1, -1, 0, 400, 600], [-1, 0, 0, 1, 600, 0]];
  for (const t of views) {
    const m = invertTransform(t);
    for (const [x, y] of [[0, 0], [123.4, 56.7], [-5, 800]]) {
      const [u, v] = apply(t, x, y);
      const [x2, y2] = apply(m, u, v);
      near(x2, x, 1e-9); near(y2, y, 1e-9);
    }
  }
  assert.deepEqual(apply(blankMatrix(540), 10, 0), [10, 540]);
  assert.deepEqual(apply(blankMatrix(540), 10, 540), [10, 0]);
});

test('text pictures: widest line plus 2 by the line height of every line, rounded up', () => {
  assert.deepEqual(textBox([100.2, 40], 20), { w: 103, h: Math.ceil(2 * 20 * 1.25 + 20 * 0.2) });
  assert.deepEqual(textBox([0], 10), { w: 2, h: 15 });
  near(lineTop(1, 20), 25 + 2.4);
});
