// Stroke points held as Cents or Points: the notes bytes, the merge's item
// texts, what a worker hands over and what is drawn stay exactly what plain
// arrays give.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Cents, CENTS_MAX, Points, inCents, pointsOf, ownPoints, ownPointsAll, valuesOf } from '../../pdf/web/src/core/points.js';
import { notesBlob, itemJSON } from '../../pdf/web/src/core/notestext.js';
import { mergeNotes } from '../../pdf/web/src/core/merge.js';

// Numbers whose shortest text is odd, or that a float32 would not keep.
const ODD = [0, -0, 123.45, -987.654321, 0.1 + 0.2, 1e21, 1.5e-7, 5e-324, 2 ** 53 + 2, 1.7976931348623157e308, 16777217.01];
const stroke = (p, d = 2) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d, p });

const bytes = async (b) => Buffer.from(await b.arrayBuffer());

test('a record read and given Cents and Points is written byte for byte as its text was', async () => {
  const fields = { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: { w: 960, h: 540 } } };
  const ann = {
    b1: [stroke(ODD.concat(ODD.slice(1, 12))), stroke([1, 2, 0.5], 3), { t: 'sh', k: 'line', a: [0, 0, 1, 1], c: '#ff0000', w: 2 }],
    // Damaged strokes and other items keep their arrays as they came.
    b2: [stroke([1, 'x']), stroke([1, null]), stroke([1, [2]]), { t: 'q', p: [1, 2] }, null, 7],
    b3: 'not a list',
  };
  const text = JSON.stringify({ ...fields, ann });
  const read = JSON.parse(text);
  ownPointsAll(read.ann);
  assert.ok(read.ann.b1[0].p instanceof Points && read.ann.b1[1].p instanceof Cents);
  for (const it of read.ann.b2) if (it && it.p) assert.ok(Array.isArray(it.p));
  assert.ok((await bytes(notesBlob(fields, read.ann))).equals(Buffer.from(text, 'utf8')));
  assert.equal(JSON.stringify(read), text);
  assert.equal(itemJSON(read.ann.b1[0]), JSON.stringify(ann.b1[0]));
});

test('views of handed-over buffers become Cents or Points over the same bytes; their own are left alone', () => {
  const buf = new Float64Array([1.001, 2, 3, 4, 5, 6, 7, 8]);
  const cents = new Int32Array([150, -25, 7]);
  const own = new Points([9, 9]), ownC = pointsOf([1.5, 2.25]);
  const list = [stroke(buf.subarray(0, 2)), stroke(buf.subarray(2, 8), 3), stroke(own), stroke([1, 2]),
    stroke(cents.subarray(0, 2)), stroke(ownC)];
  const before = list.slice();
  ownPoints(list);
  assert.deepEqual(list.map((it) => it.p.constructor), [Points, Points, Points, Cents, Cents, Cents]);
  assert.ok(list.every((it, i) => it === before[i]), 'the same items, in place');
  assert.equal(list[0].p.buffer, buf.buffer);
  assert.equal(list[1].p.buffer, buf.buffer);
  assert.equal(list[4].p.buffer, cents.buffer);
  assert.equal(list[2].p, own);
  assert.equal(list[5].p, ownC);
  assert.equal(JSON.stringify(list.map((it) => it.p)), '[[1.001,2],[3,4,5,6,7,8],[9,9],[1,2],[1.5,-0.25],[1.5,2.25]]');
  assert.equal(pointsOf(null), null);
});

test('hundredths are held as Cents exactly, other numbers as Points, and both read back as the very numbers', () => {
  const r2 = (v) => Math.round(v * 100) / 100;
  const cases = [
    [[0, 1, -1, 0.5, 123.45, -987.65, 0.01, 0.29, 21474836.47, -21474836.48, r2(0.1 + 0.2), r2(1 / 3)], true],
    [[1, -0], false],
    [[0.1 + 0.2], false],
    [[123.456], false],
    [[21474836.48], false],       // over 2^31 - 1 hundredths
    [[1e21], false],
    [[5e-324], false],
    [new Array(CENTS_MAX).fill(1.25), true],
    [new Array(CENTS_MAX + 1).fill(1.25), false],
    [[1, '2'], false],
  ];
  for (const [a, held] of cases) {
    assert.equal(inCents(a), held, JSON.stringify(a.slice(0, 3)));
    if (a.some((v) => typeof v !== 'number')) continue;
    const p = pointsOf(a);
    assert.equal(p instanceof Cents, held);
    assert.equal(JSON.stringify(p), JSON.stringify(a));
    const v = valuesOf(p);
    assert.equal(v.length, a.length);
    for (let i = 0; i < a.length; i++) assert.equal(v[i], a[i], 'number ' + i);
  }
  // Random hundredths, as input records them.
  let s = 7;
  const rnd = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
  const a = Array.from({ length: 3000 }, () => r2((rnd() - 0.5) * 4000));
  const p = pointsOf(a);
  assert.ok(p instanceof Cents);
  const v = valuesOf(p);
  assert.ok(a.every((x, i) => v[i] === x));
});

test('the merge knows an item of ours held in Cents or Points by the text the file holds of it', () => {
  const a = stroke(pointsOf([1.25, 2, 3, 4])), b = stroke(pointsOf([0.1 + 0.2, 5]));
  const ours = { p1: [a, b] };
  const synced = { p1: [a, b] };
  // The other view erased b and drew c; the file as read now.
  const file = JSON.parse(JSON.stringify({ p1: [a, stroke([7, 8])] }));
  ownPointsAll(file);
  const { changes } = mergeNotes(ours, synced, file, itemJSON);
  assert.equal(changes.p1.length, 2);
  assert.equal(changes.p1[0], a);
  assert.ok(changes.p1[1].p instanceof Cents);
  assert.equal(JSON.stringify(changes.p1), '[' + JSON.stringify(stroke([1.25, 2, 3, 4])) + ',' + JSON.stringify(stroke([7, 8])) + ']');
});
