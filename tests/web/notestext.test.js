// The notes bytes assembled from kept pieces are JSON.stringify's text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { notesBlob, prepareList, RUN_MAX } from '../../pdf/web/src/core/notestext.js';

const stroke = (x) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p: [x, 1.5, 0.25, -0, 2, 1] });
const fields = { v: 1, name: 'Ders "1" — ığü\u2028\ud83d\ude00', path: null, rot: 90, order: null, blanks: { b1: { w: 960, h: 540 } } };

async function same(f, ann) {
  const got = Buffer.from(await notesBlob(f, ann).arrayBuffer());
  assert.ok(got.equals(Buffer.from(JSON.stringify({ ...f, ann }), 'utf8')));
}

test('the bytes match JSON.stringify for ordinary and odd records', async () => {
  const cases = [
    {},
    { p1: [stroke(1), { t: 'sh', k: 'line', a: [0, 0, 1, 1], c: '#ff0000', w: 2 }], b9: [] },
    // What a damaged notes file may hold: numeric-looking keys (written
    // first), holes, non-lists, nested values, undefined members.
    { 12: [stroke(2)], 2: 'x', p1: [null, 3, 'a', [1, [2]], undefined, () => 1], p2: undefined, p3: { a: 1 } },
    null,
  ];
  for (const ann of cases) await same(fields, ann);
  await same({ v: 1, path: undefined }, []);
});

test('a long list that grows, shrinks or changes anywhere is written as it is now', async () => {
  let list = Array.from({ length: 3 * RUN_MAX + 17 }, (_, i) => stroke(i));
  const check = () => same(fields, { p1: list });
  await check();
  assert.equal(prepareList(list, () => false), true, 'the runs written are kept');
  const steps = [
    () => list.push(stroke(-1)),
    () => list.pop(),
    () => { list[700] = stroke(9); },                  // in place, same length
    () => { list = list.slice(0, 300).concat([stroke(5), stroke(6)], list.slice(301)); },
    () => { list = list.filter((_, i) => i % 3); },
    // An eraser drag: items all over the list replaced by pieces, among
    // them texts whose UTF-8 bytes outnumber their characters.
    () => { list = list.flatMap((it, i) => (i % 37 ? [it] : [stroke(i + 0.5), { t: 't', x: i, y: 1, s: 16, c: '#2060ff', tx: 'Çizim ığü \ud83d\ude00 ' + i }])); },
    () => { list = list.filter((_, i) => i % 41); },
    () => { list.length = 0; },
  ];
  for (const step of steps) {
    step();
    await check();
  }
});

test('preparing a list ends, and leaves nothing to make, also when the list begins with a damaged value', () => {
  for (const list of [[null, 3, stroke(1)], Array.from({ length: RUN_MAX + 5 }, (_, i) => (i ? stroke(i) : 'x')), []]) {
    let calls = 0;
    while (!prepareList(list, () => calls++ % 3 !== 2)) assert.ok(calls < 10000, 'preparing goes on for ever');
    assert.equal(prepareList(list, () => false), true, 'nothing is left to make');
  }
});

test('a change encodes again only the runs it touches; a list put back takes up the runs it had', () => {
  const list = Array.from({ length: 20 * RUN_MAX }, (_, i) => stroke(i));
  const encodes = (l) => {
    let n = 0;
    while (!prepareList(l, () => { n++; return true; }));
    return n;
  };
  const all = encodes(list);
  assert.ok(all > 40, 'a long list is many runs');
  assert.equal(encodes(list), 0);
  const before = list.slice();
  list.splice(5000, 1, stroke(-1), stroke(-2));
  assert.ok(encodes(list) <= 2, 'one place changed: its run, or the two it joins');
  list.push(stroke(-3));
  assert.equal(encodes(list), 1);
  assert.equal(encodes(before), 0, 'the list before the change is still kept');
});
