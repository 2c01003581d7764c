// Notes records nested past the bound lose what lies deeper, and nothing else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cutDeep, NOTES_DEPTH } from '../../pdf/web/src/core/depth.js';

// JSON text of a value nested n levels: n - 1 lists around an empty one.
const nest = (n) => '['.repeat(n) + ']'.repeat(n);

test('what lies deeper than the bound becomes null; the rest is untouched', () => {
  const stroke = { t: 's', p: [1, 2, 0.5], c: '#111111' };
  const cases = [
    ['a scalar', '7', false, 7],
    ['an ordinary record', JSON.stringify({ v: 1, ann: { p1: [stroke] } }), false, { v: 1, ann: { p1: [stroke] } }],
    ['exactly the bound', `{"x":${nest(NOTES_DEPTH - 1)}}`, false, JSON.parse(`{"x":${nest(NOTES_DEPTH - 1)}}`)],
    ['one level more', `{"x":${nest(NOTES_DEPTH)}}`, true, JSON.parse(`{"x":${nest(NOTES_DEPTH - 1)}}`.replace(/\[\]/, '[null]'))],
  ];
  for (const [what, text, cut, want] of cases) {
    const v = JSON.parse(text);
    assert.equal(cutDeep(v, NOTES_DEPTH), cut, what);
    assert.deepEqual(v, want, what);
  }
});

test('a field nested 200,000 levels deep is cut without overflowing the stack; its neighbours stay', () => {
  const v = JSON.parse(`{"v":1,"junk":${nest(200000)},"ann":{"p1":[{"t":"s","p":[1,2,3]}]}}`);
  assert.equal(cutDeep(v, 5), true);
  assert.deepEqual(v.ann, { p1: [{ t: 's', p: [1, 2, 3] }] });
  assert.deepEqual(v.junk, [[[[null]]]]);
  JSON.stringify(v);
});
