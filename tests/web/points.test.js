// Stroke points held as Points: the notes bytes, the merge's item texts and
// what a worker hands over stay exactly what plain arrays give.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Points, pointsOf, ownPoints, ownPointsAll } from '../../pdf/web/src/core/points.js';
import { notesBlob, itemJSON } from '../../pdf/web/src/core/notestext.js';
import { mergeNotes } from '../../pdf/web/src/core/merge.js';

// Numbers whose shortest text is odd, or that a float32 would not keep.
const ODD = [0, -0, 123.45, -987.654321, 0.1 + 0.2, 1e21, 1.5e-7, 5e-324, 2 ** 53 + 2, 1.7976931348623157e308, 16777217.01];
const stroke = (p, d = 2) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d, p });

const bytes = async (b) => Buffer.from(await b.arrayBuffer());

test('a record read and given Points is written byte for byte as its text was', async () => {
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
  assert.ok(read.ann.b1[0].p instanceof Points && read.ann.b1[1].p instanceof Points);
  for (const it of read.ann.b2) if (it && it.p) assert.ok(Array.isArray(it.p));
  assert.ok((await bytes(notesBlob(fields, read.ann))).equals(Buffer.from(text, 'utf8')));
  assert.equal(JSON.stringify(read), text);
  assert.equal(itemJSON(read.ann.b1[0]), JSON.stringify(ann.b1[0]));
});

test('views of one handed-over buffer become Points over the same bytes; Points are left alone', () => {
  const buf = new Float64Array([1, 2, 3, 4, 5, 6, 7, 8]);
  const own = new Points([9, 9]);
  const list = [stroke(buf.subarray(0, 2)), stroke(buf.subarray(2, 8), 3), stroke(own), stroke([1, 2])];
  const before = list.slice();
  ownPoints(list);
  assert.deepEqual(list, before, 'the same items, in place');
  assert.ok(list.every((it) => it.p instanceof Points));
  assert.equal(list[0].p.buffer, buf.buffer);
  assert.equal(list[1].p.buffer, buf.buffer);
  assert.equal(list[2].p, own);
  assert.equal(JSON.stringify(list.map((it) => it.p)), '[[1,2],[3,4,5,6,7,8],[9,9],[1,2]]');
  assert.equal(pointsOf(null), null);
});

test('the merge knows an item of ours with Points by the text the file holds of it', () => {
  const a = stroke(pointsOf([1.25, 2, 3, 4])), b = stroke(pointsOf([0.1 + 0.2, 5]));
  const ours = { p1: [a, b] };
  const synced = { p1: [a, b] };
  // The other view erased b and drew c; the file as read now.
  const file = JSON.parse(JSON.stringify({ p1: [a, stroke([7, 8])] }));
  ownPointsAll(file);
  const { changes } = mergeNotes(ours, synced, file, itemJSON);
  assert.equal(changes.p1.length, 2);
  assert.equal(changes.p1[0], a);
  assert.ok(changes.p1[1].p instanceof Points);
  assert.equal(JSON.stringify(changes.p1), '[' + JSON.stringify(stroke([1.25, 2, 3, 4])) + ',' + JSON.stringify(stroke([7, 8])) + ']');
});
