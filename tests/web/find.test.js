import { test } from 'node:test';
import assert from 'node:assert/strict';
import { trLower, occurrences, hitBox } from '../../pdf/web/src/core/find.js';

test('Turkish lower case: I to ı, İ to i, the rest as usual, length kept', () => {
  const cases = [
    ['İSTANBUL', 'istanbul'], ['ISPARTA', 'ısparta'], ['IĞDIR', 'ığdır'],
    ['ÇİÇEK', 'çiçek'], ['ÖĞŞÜ', 'öğşü'], ['Ankara', 'ankara'], ['', ''],
  ];
  for (const [s, want] of cases) {
    assert.equal(trLower(s), want, s);
    assert.equal(trLower(s).length, s.length, s);
  }
  // Letters with cedilla or breve are not folded to their plain forms.
  assert.notEqual(trLower('çiçek'), 'cicek');
  assert.equal(trLower('ISPARTA').includes('isparta'), false);
});

test('occurrences do not overlap and run left to right', () => {
  const cases = [
    ['aaaa', 'aa', [0, 2]], ['aaa', 'aa', [0]], ['abcabc', 'bc', [1, 4]],
    ['abc', 'x', []], ['abc', '', []], ['', 'ab', []],
  ];
  for (const [s, q, want] of cases) assert.deepEqual(occurrences(s, q), want, `${q} in ${s}`);
});

test('hit box: equal character widths, 0.9 font heights up and 0.25 down', () => {
  // A 12-unit font on the baseline at (100, 200), item 10 characters and 60 units wide.
  const b = hitBox([12, 0, 0, 12, 100, 200], 60, 4, 2, 10);
  assert.deepEqual(b, { x: 124, y: 200 - 10.8, w: 12, h: 12 * 1.15 });
  // A matrix without height takes 10; a missing width gives an empty box.
  const z = hitBox([0, 0, 0, 0, 5, 50], undefined, 0, 3, 3);
  assert.deepEqual(z, { x: 5, y: 41, w: 0, h: 11.5 });
  // A rotated matrix: the height is the length of (c, d).
  assert.equal(hitBox([0, 8, -6, 0, 0, 0], 10, 0, 1, 1).h, 6 * 1.15);
});
