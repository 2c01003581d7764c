// Content-stream text of the annotated copy: path text (shapes, the dots of
// one-point strokes) turned into PDF operators in whole hundredths, and
// what wraps every item.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { strokePaths, shapePathText } from '../../pdf/web/src/core/pdfpath.js';
import { pathOps, itemOps, rgbText, pictureOps, openInk } from '../../pdf/web/src/core/pdfops.js';

const gs = (a, m) => `G${a}${m ? 'm' : 'n'}`;

// Reads item operators back: the origin of the cm and every path point in
// base units (y up, as the path text's y is negated).
function decode(ops) {
  const t = ops.split(' ');
  const cm = t.indexOf('cm');
  const [sx, , , sy, ox, oy] = t.slice(cm - 6, cm).map(Number);
  const pts = [];
  let stack = [];
  for (const x of t.slice(cm + 1)) {
    if (/^-?\d+$/.test(x)) { stack.push(Number(x)); continue; }
    if (x === 'm' || x === 'l' || x === 'c') {
      for (let i = 0; i < stack.length; i += 2) pts.push([stack[i] * sx + ox, stack[i + 1] * sy + oy]);
    }
    stack = [];
  }
  return pts;
}

test('every path-text number is a whole non-negative hundredth that maps back onto the path text', () => {
  const dots = [[12.345, 67.891, 0.5], [-3.21, 4.5], [0, 0, 1]].map((p) => ({ t: 's', tool: 'pen', c: '#000000', w: 3, d: p.length, p }));
  const items = [...dots, { t: 'sh', k: 'ell', a: [10, 10, 210, 110], c: '#000000', w: 2 },
    { t: 'sh', k: 'arrow', a: [300, 50, 20, 400], c: '#000000', w: 4 }];
  for (const it of items) {
    const ops = itemOps(it, gs);
    const nums = ops.slice(ops.indexOf(' cm ') + 4).split(' ').filter((x) => /^[-\d]/.test(x));
    for (const x of nums) assert.match(x, /^\d+$/, 'no point, no minus sign');
    // Points of the path texts (curve ends, line ends) lie among the decoded points.
    const key = (x, y) => `${(x + 0).toFixed(2)},${(y + 0).toFixed(2)}`;
    const got = decode(ops).map(([x, y]) => key(x, -y));
    const paths = it.t === 's' ? strokePaths(it).paths : [[shapePathText(it.k, it.a, it.w)]];
    for (const [d] of paths) {
      const t = d.split(' ');
      for (let i = 0; i < t.length; i++) {
        if (t[i] !== 'M' && t[i] !== 'L') continue;
        assert.ok(got.includes(key(Number(t[i + 1]), Number(t[i + 2]))), `${t[i + 1]} ${t[i + 2]}`);
      }
    }
  }
});

test('pathOps: quadratic curves become the same cubic, other commands map one to one', () => {
  assert.equal(pathOps('M 0 0 Q 3 3 6 0', 0, 0), '0 0 m 200 200 400 200 600 0 c');
  assert.equal(pathOps('M 1 -2 L 3 -4 C 1 2 3 4 5 6 Z', 100, -400), '0 200 m 200 0 l 0 600 200 800 400 1000 c h');
  assert.throws(() => pathOps('M 0 0 A 1 1 0 0 0 2 2', 0, 0));
});

test('graphics state, colour, pictures and the page matrix', () => {
  const ops = itemOps({ t: 's', tool: 'hl', c: '#ff8000', w: 16, d: 2, p: [10, 20, 30, 40] }, gs);
  assert.equal(ops, 'q /G0.38m gs 1 0.502 0 RG 1 J 0.1 0 0 0.1 10 20 cm 160 w 0 0 m 200 200 l S Q');
  assert.equal(itemOps({ t: 's', tool: 'pen', c: 'nope', w: 1, d: 2, p: [0, 0] }, gs), '');
  assert.equal(itemOps({ t: 's', tool: 'pen', c: '#000000', w: 6, d: 3, p: [10, 20, 0.5] }, gs),
    'q /G1n gs 0 0 0 RG 1 J 0.01 0 0 -0.01 10 20 cm 600 w 0 0 m 1 0 l S Q');
  assert.equal(rgbText('#111111'), '0.0667 0.0667 0.0667');
  assert.equal(pictureOps('Im1', 10, 20, 100.5, 30), 'q 1 0 0 -1 0 50 cm 100.5 0 0 30 10 0 cm /Im1 Do Q');
  assert.equal(openInk([1, 0, 0, -1, 0, 842]), 'q 1 0 0 -1 0 842 cm 1 j');
  assert.equal(openInk([0, 1 / 3, -1, 0, 1e-12, 2]), 'q 0 0.333333 -1 0 0 2 cm 1 j');
});
