// The notes text assembled from kept pieces is what JSON.stringify writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { notesJSON, listJSON, itemKept } from '../../pdf/web/src/core/notestext.js';

const stroke = (x) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p: [x, 1.5, 0.25, -0, 2, 1] });
const whole = (f, ann) => JSON.stringify({ ...f, ann });
const fields = { v: 1, name: 'Ders "1" — ığü\u2028', path: null, rot: 90, order: null, blanks: { b1: { w: 960, h: 540 } } };

test('the text matches JSON.stringify for ordinary and odd records', () => {
  const cases = [
    {},
    { p1: [stroke(1), { t: 'sh', k: 'line', a: [0, 0, 1, 1], c: '#ff0000', w: 2 }], b9: [] },
    // What a damaged notes file may hold: numeric-looking keys (written
    // first), holes, non-lists, nested values, undefined members.
    { 12: [stroke(2)], 2: 'x', p1: [null, 3, 'a', [1, [2]], undefined, () => 1], p2: undefined, p3: { a: 1 } },
  ];
  for (const ann of cases) assert.equal(notesJSON(fields, ann), whole(fields, ann));
  assert.equal(notesJSON({ v: 1, path: undefined }, null), JSON.stringify({ v: 1, path: undefined, ann: null }));
});

test('a list that grows, shrinks or is changed in place is written as it is now', () => {
  const list = [stroke(1), stroke(2)];
  const check = () => assert.equal(listJSON(list), JSON.stringify(list));
  check();
  assert.ok(itemKept(list[0]), 'item texts are kept');
  list.push(stroke(3));
  check();
  list.pop();
  check();
  list[0] = stroke(9);           // same length, same last item: still seen
  check();
  list.length = 0;
  check();
  list.push(stroke(4));
  check();
});
