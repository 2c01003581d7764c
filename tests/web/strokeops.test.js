// Strokes in the annotated copy: tenths, the line-or-curve choice within
// TOL of the screen's curve, one path per run of equal widths, and the
// whole of it read back against the canvas drawing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tenths, widthText, straight, strokeBody, TOL, GRID } from '../../pdf/web/src/core/strokeops.js';
import { itemOps } from '../../pdf/web/src/core/pdfops.js';
import { drawPieces } from './pieces.js';

const EPS = 1e-9;

// The canvas pieces of an item: one segment per canvas path command, each
// with the line width it is stroked with.
function screenSegments(it) {
  const out = [];
  let at = null;
  const ctx = { globalAlpha: 1, lineWidth: 1 };
  let cmds = [];
  ctx.beginPath = () => { cmds = []; };
  ctx.moveTo = (x, y) => { at = [x, y]; };
  ctx.lineTo = (x, y) => { cmds.push({ a: at, b: [x, y] }); at = [x, y]; };
  ctx.quadraticCurveTo = (qx, qy, x, y) => { cmds.push({ a: at, q: [qx, qy], b: [x, y] }); at = [x, y]; };
  ctx.stroke = () => { for (const c of cmds) out.push({ ...c, w: ctx.lineWidth }); };
  ctx.arc = ctx.fill = ctx.fillText = () => {};
  drawPieces(ctx, it);
  return out;
}

// The segments of an item's operators in points, each with the width it
// is stroked with, and the number of paths, widths and translations.
function written(ops) {
  const t = ops.split(' ');
  const out = [];
  let ox = 0, oy = 0, unit = 1, w = NaN, at = null, stack = [];
  const counts = { S: 0, w: 0, moves: 0 };
  const pt = (i) => [ox + stack[i] * unit, oy + stack[i + 1] * unit];
  for (const x of t) {
    if (/^-?[\d.]+$/.test(x)) { stack.push(Number(x)); continue; }
    if (x === 'cm') {
      if (stack[0] === 1 && stack[3] === 1) { ox += stack[4] * unit; oy += stack[5] * unit; counts.moves++; }
      else { unit = stack[0]; ox = stack[4]; oy = stack[5]; }
    } else if (x === 'w') { w = stack[0] * unit; counts.w++; }
    else if (x === 'm') at = pt(0);
    else if (x === 'l') { out.push({ a: at, b: pt(0), w }); at = pt(0); }
    else if (x === 'c') { out.push({ a: at, c1: pt(0), c2: pt(2), b: pt(4), w }); at = pt(4); }
    else if (x === 'S') counts.S++;
    stack = [];
  }
  return { segs: out, counts };
}

const lerp = (a, b, t) => a + (b - a) * t;
function screenAt(s, t, i) {
  if (!s.q) return lerp(s.a[i], s.b[i], t);
  return (1 - t) ** 2 * s.a[i] + 2 * t * (1 - t) * s.q[i] + t * t * s.b[i];
}
function writtenAt(s, t, i) {
  if (!s.c1) return lerp(s.a[i], s.b[i], t);
  return (1 - t) ** 3 * s.a[i] + 3 * (1 - t) ** 2 * t * s.c1[i] + 3 * (1 - t) * t * t * s.c2[i] + t ** 3 * s.b[i];
}

// Seeded strokes of every tool, with and without pressure, 2 to 60 points,
// smooth runs (many pieces nearly straight) and jumps, three-decimal input.
function strokes(count, seed = 5) {
  let s = seed;
  const rnd = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
  const r3 = (v) => Math.round(v * 1000) / 1000;
  const out = [];
  for (let i = 0; i < count; i++) {
    const d = i % 3 ? 3 : 2;
    const n = 2 + Math.floor(rnd() * 59);
    const step = [0.3, 2, 15][i % 3];
    let x = rnd() * 600 - 50, y = rnd() * 800 - 50, pr = rnd();
    const p = [];
    for (let k = 0; k < n; k++) {
      x += (rnd() - 0.3) * step;
      y += (rnd() - 0.5) * step;
      pr = Math.min(1, Math.max(0, pr + (rnd() - 0.5) * (i % 4 ? 0.2 : 0)));
      p.push(r3(x), r3(y));
      if (d === 3) p.push(r3(pr));
    }
    out.push({ t: 's', tool: ['pen', 'pen', 'hl', 'pc', 'pen'][i % 5], c: '#0a0b0c', w: 0.5 + rnd() * 12, d, p });
  }
  return out;
}

test('numbers: whole tenths within half a tenth; widths keep their hundredths', () => {
  for (const v of [0, 12.34, -12.34, 0.05, -0.05, 0.049, 1234.567, 1 / 3, -7.777]) {
    const n = tenths(v);
    assert.ok(Number.isInteger(n), `${v}`);
    assert.ok(Math.abs(n / GRID - v) <= TOL + EPS, `${v} → ${n}`);
  }
  assert.equal(String(tenths(-0.01)), '0', 'no negative zero in the text');
  const widths = [[2.4, '24'], [2.37, '23.7'], [0.96, '9.6'], [12, '120'], [1.234, '12.3'], [0.004, '0'], [3.555, '35.6']];
  for (const [w, text] of widths) assert.equal(widthText(w), text, `width ${w}`);
});

test('straight: a curve is written as its line only when that line stays within TOL of it', () => {
  // [a, q, b] in points (x, y); the ends of the first rows lie on the grid.
  const cases = [
    [[0, 0], [5, 0], [10, 0], true, 'control on the chord'],
    [[0, 0], [20, 0], [10, 0], false, 'control beyond the end: the curve turns back'],
    [[0, 0], [5, 0.1], [10, 0], true, 'bulge of exactly TOL'],
    [[0, 0], [5, 0.12], [10, 0], false, 'bulge of 0.06'],
    [[0, 0], [0.1, 5], [0, 10], true, 'the same along y'],
    [[0, 0], [0.12, 5], [0, 10], false, 'too far along y'],
    // Compared at the same parameter, the line runs ahead of a curve whose
    // control point lies off the middle, even on the chord.
    [[0, 0], [5.1, 0], [10, 0], true, 'control 0.1 off the middle'],
    [[0, 0], [5.2, 0], [10, 0], false, 'control 0.2 off the middle'],
    // Rounding the ends moves the line: it may add to the bulge or take from it.
    [[0, 0.04], [5, 0.14], [10, 0.04], false, 'ends rounded down, bulge up'],
    [[0, 0.04], [5, -0.06], [10, 0.04], true, 'ends rounded down, bulge down'],
    [[0, 0.04], [5, 0.04], [10, 0.04], true, 'a straight piece off the grid'],
  ];
  for (const [a, q, b, want, what] of cases) assert.equal(straight(...a, ...q, ...b), want, what);
});

test('every stroke reads back as the canvas draws it: same pieces, same widths, within TOL', () => {
  let lines = 0, curves = 0;
  for (const it of strokes(300)) {
    const screen = screenSegments(it);
    const { segs } = written(itemOps(it, () => 'G'));
    assert.equal(segs.length, screen.length, 'one written segment per canvas segment');
    screen.forEach((s, i) => {
      const o = segs[i];
      assert.equal(Math.round(o.w * 100), Math.round(s.w * 100), 'width in hundredths');
      if (s.q) o.c1 ? curves++ : lines++;
      for (let k = 0; k <= 32; k++) {
        const t = k / 32;
        for (const axis of [0, 1]) {
          const e = Math.abs(writtenAt(o, t, axis) - screenAt(s, t, axis));
          assert.ok(e <= TOL + EPS, `piece ${i} at t ${t}: off by ${e}`);
        }
      }
    });
  }
  assert.ok(lines > 1000 && curves > 1000, `both kinds are written: ${lines} lines, ${curves} curves`);
});

test('consecutive pieces of equal width make one path; a new path only where the width changes', () => {
  const pen = (pr) => ({ t: 's', tool: 'pen', c: '#000000', w: 2, d: 3, p: pr.flatMap((v, k) => [k * 3, (k % 2) * 2, v]) });
  // [pressures, paths, widths written, translations]
  const cases = [
    [[0.5, 0.5, 0.5, 0.5, 0.5, 0.5], 1, 1, 0],
    [[0.2, 0.9, 0.2, 0.9, 0.2], 4, 4, 3], // the closing piece keeps the last width
    [[0.5, 0.5, 0.5, 1, 1, 1], 4, 4, 3], // the width moves half-way per point
    [[0.3, 0.7], 1, 1, 0],
  ];
  for (const [pr, paths, widths, moves] of cases) {
    const { counts } = written(itemOps(pen(pr), () => 'G'));
    assert.deepEqual(counts, { S: paths, w: widths, moves }, JSON.stringify(pr));
  }
  // Highlighter and pencil strokes, and pens without pressure: one path.
  for (const [tool, d] of [['hl', 2], ['pc', 2], ['pen', 2], ['hl', 3]]) {
    const it = { t: 's', tool, c: '#000000', w: 8, d, p: [0, 0, 0.2, 5, 5, 0.9, 10, 0, 0.4, 20, 4, 1].filter((_, i) => d === 3 || i % 3 !== 2) };
    assert.deepEqual(written(itemOps(it, () => 'G')).counts, { S: 1, w: 1, moves: 0 }, tool + d);
  }
});

test('each path starts at 0 0 of its own origin, so its numbers are the steps of the pen', () => {
  const it = { t: 's', tool: 'pen', c: '#000000', w: 2, d: 3, p: [500, 700, 0.2, 510, 700, 0.9, 520, 705, 0.1] };
  const { ox, oy, ops } = strokeBody(it);
  assert.deepEqual([ox, oy], [5000, 7000]);
  // Widths 2.12 and 1.58; the closing line goes on at the last width.
  assert.equal(ops, ' 21.2 w 0 0 m 50 0 l S 1 0 0 1 50 0 cm 15.8 w 0 0 m 33 0 67 8 100 25 c 150 50 l S');
  assert.equal(itemOps(it, () => 'G1n'), 'q /G1n gs 0 0 0 RG 1 J 0.1 0 0 0.1 500 700 cm' + ops + ' Q');
});
