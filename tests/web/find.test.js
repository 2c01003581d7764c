import { test } from 'node:test';
import assert from 'node:assert/strict';
import { trLower, foldMap, matches, span, searchFold, pageText, itemSpans, pageMatches, evenAt, spanBox } from '../../pdf/web/src/core/find.js';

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

// Items as PDF.js gives them: strings, line ends.
const items = (...l) => l.map((x) => (typeof x === 'string' ? { str: x } : x));
// Each occurrence as the item strings' parts it covers.
const covered = (its, q) => pageMatches(its, foldMap(q).text)
  .map((parts) => parts.map(({ k, from, to }) => `${k}:${its[k].str.slice(from, to)}`).join(' '));

test('occurrences run across text items, in page order, without overlapping', () => {
  const cases = [
    // A code word with the plural ending of the text font.
    [items('Delete the ', 'pattern', 's thereby'), 'patterns', ['1:pattern 2:s']],
    // The LaTeX logo: L, a raised small A, T, a lowered E, X.
    [items('L', 'A', 'T', 'E', 'X macros'), 'latex', ['0:L 1:A 2:T 3:E 4:X']],
    // Small capitals: the first letter bigger; a Turkish capital İ.
    [items('İ', 'STANBUL ve İ', 'ZMİR'), 'istanbul ve izmir', ['0:İ 1:STANBUL ve İ 2:ZMİR']],
    // An item holding a whole hit and one cut by it; then a hit in one item.
    [items('aa', 'a', 'aa'), 'aa', ['0:aa', '1:a 2:a']],
    // A line end joins by a space, unless the line ends in one already.
    [items({ str: 'Ankara', hasEOL: true }, 'Bursa'), 'ankara bursa', ['0:Ankara 1:Bursa']],
    [items({ str: 'Ankara', hasEOL: true }, 'Bursa'), 'ankarabursa', []],
    [items({ str: 'Ankara ', hasEOL: true }, { str: '', hasEOL: true }, 'Bursa'), 'ankara bursa', ['0:Ankara  2:Bursa']],
    // A word broken by a hyphen at a line's end is found whole, its hyphen
    // left out; a hyphen before a capital or a space stays.
    [items({ str: 'symbol is impossi-', hasEOL: true }, 'ble.'), 'impossible', ['0:impossi 1:ble']],
    [items({ str: 'çalış\u00ad', hasEOL: true }, 'malar'), 'çalışmalar', ['0:çalış 1:malar']],
    [items({ str: 'Octave-', hasEOL: true }, 'Forge'), 'octave-', ['0:Octave-']],
    [items({ str: 'a -', hasEOL: true }, 'b'), 'a - b', ['0:a - 1:b']],
    // Empty items and items without a string count for nothing.
    [items('dağı', '', { str: undefined }, 'tım'), 'dağıtım', ['0:dağı 3:tım']],
    // A decomposed letter whose mark lies in the next item stays whole.
    [items('is', '\u0327lem'), 'işlem', ['0:is 1:\u0327lem']],
    [items('is', '\u0327lem'), 'is', []],
  ];
  for (const [its, q, want] of cases) assert.deepEqual(covered(its, q), want, `${q} in ${JSON.stringify(its.map((i) => i.str))}`);
  assert.deepEqual(pageText(items({ str: 'a', hasEOL: true }, 'b')), { text: 'a b', starts: [0, 2], ends: [1, 3] });
  assert.deepEqual(itemSpans({ starts: [0, 2, 2], ends: [2, 2, 5] }, 1, 4), [{ k: 0, from: 1, to: 2 }, { k: 2, from: 0, to: 2 }]);
});

test('even places count a letter with its marks as one character', () => {
  assert.equal(evenAt('abcd', 1), 0.25);
  assert.equal(evenAt('', 0), 0);
  // s + U+0327 is one character of three.
  assert.equal(evenAt('as\u0327b', 3), 2 / 3);
});

test('span box: from 0.9 font heights above the baseline to 0.25 below, turned with the text', () => {
  const near = (b, want) => {
    for (const k of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(b[k] - want[k]) < 1e-9, `${k}: ${JSON.stringify(b)} vs ${JSON.stringify(want)}`);
  };
  // Upright 12-unit text on the baseline at (100, 200), 60 units wide (base y down).
  near(spanBox([12, 0, 0, -12, 100, 200], 60, 0.4, 0.6), { x: 124, y: 200 - 10.8, w: 12, h: 12 * 1.15 });
  // A matrix without height takes 10; a missing width gives an empty box.
  near(spanBox([0, 0, 0, 0, 5, 50], undefined, 0, 1), { x: 5, y: 41, w: 0, h: 11.5 });
  // Text running down the page (a view or item turned by 90 degrees): the
  // box stands upright, the glyphs' tops to the right.
  near(spanBox([0, 8, 8, 0, 100, 200], 40, 0.5, 1), { x: 100 - 0.25 * 8, y: 220, w: 1.15 * 8, h: 20 });
  // Text running to the left, upside down.
  near(spanBox([-10, 0, 0, 10, 300, 100], 50, 0, 0.2), { x: 290, y: 100 - 2.5, w: 10, h: 11.5 });
});
