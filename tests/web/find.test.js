import { test } from 'node:test';
import assert from 'node:assert/strict';
import { trLower, foldMap, matches, span, searchFold, hitBox } from '../../pdf/web/src/core/find.js';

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

// Finds folded q in s; each hit as the original text it covers and its
// characters (first, count).
const find = (s, q, fold) => {
  const f = foldMap(s, fold);
  return matches(f, foldMap(q, fold).text).map(({ c, n }) => {
    const { from, to } = span(f, c, n);
    return [s.slice(from, to), c, n];
  });
};

test('occurrences do not overlap and run left to right', () => {
  const cases = [
    ['aaaa', 'aa', [0, 2]], ['aaa', 'aa', [0]], ['abcabc', 'bc', [1, 4]],
    ['abc', 'x', []], ['abc', '', []], ['', 'ab', []],
  ];
  for (const [s, q, want] of cases) assert.deepEqual(find(s, q).map((h) => h[1]), want, `${q} in ${s}`);
});

test('decomposed letters are found as composed ones and map back to their whole characters', () => {
  const S = 's\u0327', C = 'c\u0327', G = 'g\u0306', I = 'I\u0307';
  const cases = [
    // text, query, hits as [original text, first character, characters]
    [`ar${S}iv`, 'arşiv', [[`ar${S}iv`, 0, 5]]],
    [`ar${S}iv`, 'ARŞİV', [[`ar${S}iv`, 0, 5]]],
    [`yeni i${S}lem`, 'işlem', [[`i${S}lem`, 5, 5]]],
    [`${C}alı${S} ve ${C}alı${S}`, 'çalış', [[`${C}alı${S}`, 0, 5], [`${C}alı${S}`, 9, 5]]],
    [`DA${G}`, 'dağ', [[`DA${G}`, 0, 3]]],
    // A decomposed capital İ is İ to the Turkish rule, not I with a dot.
    [`${I}STANBUL`, 'istanbul', [[`${I}STANBUL`, 0, 8]]],
    [`${I}STANBUL`, 'ıstanbul', []],
    // A typed query may itself be decomposed; a composed text still matches.
    ['arşiv', `ar${S}iv`, [['arşiv', 0, 5]]],
    // No hit ends inside a character: s is not the start of ş, and a mark
    // with no composed form (q with a dot above) keeps its letter whole.
    [`ar${S}iv`, 'ars', []],
    ['aq\u0307b', 'aq', []],
    ['aq\u0307b', 'aq\u0307', [['aq\u0307', 0, 2]]],
    ['aq\u0307b', '\u0307b', []],
    // The cedilla still matters.
    [`${C}i${C}ek`, 'cicek', []],
  ];
  for (const [s, q, want] of cases) assert.deepEqual(find(s, q), want, `${JSON.stringify(q)} in ${JSON.stringify(s)}`);
});

test('characters that grow or shrink when folded keep the offsets after them right', () => {
  // The ordinary lower case turns İ into i + U+0307 (two code units); NFC
  // turns the Hebrew yod with hiriq into two code points and U+0344 into
  // two marks; s + U+0327 shrinks to one.
  const lower = (c) => c.normalize('NFC').toLowerCase().normalize('NFC');
  assert.deepEqual(find('İSTANBUL ve İZMİR', 'İZMİR', lower), [['İZMİR', 12, 5]]);
  assert.deepEqual(find('\ufb1dx ab', 'ab'), [['ab', 3, 2]]);
  assert.deepEqual(find('\u03b1\u0344 s\u0327x s\u0327x', 'şx'), [['s\u0327x', 2, 2], ['s\u0327x', 5, 2]]);
  // The text folded is the whole text in NFC after the Turkish lower case.
  const s = `Ar\u015fiv I\u0307ZMI\u0307R s\u0327 \ufb1d \u0344 \u1100\u1161\u11a8`;
  assert.equal(foldMap(s).text, trLower(s.normalize('NFC')).normalize('NFC'));
});

test('plain Latin text folds code unit by code unit as a character at a time would', () => {
  // The fast way for text below U+0300 must agree with the general one.
  let s = '';
  for (let c = 0; c < 0x300; c++) s += String.fromCharCode(c);
  const fast = foldMap(s), slow = foldMap(s, (c) => searchFold(c));
  assert.equal(fast.text, slow.text);
  assert.equal(fast.n, slow.n);
  assert.equal(fast.text.length, s.length);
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
