// Two views of one document, each with its own edits since the file they
// last saw: the merged lists keep both views' additions and both views'
// erasing, in our order with theirs on top.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mergeList, mergeNotes, snapshot } from '../../pdf/web/src/core/merge.js';

const text = (x) => JSON.stringify(x);
const it = (n) => ({ t: 's', p: [n, n, 0.5] });
// What the other view's file holds: parsed anew, so never our objects.
const parsed = (l) => JSON.parse(JSON.stringify(l));
const names = (l) => l.map((x) => x.p[0]);

test('one page: additions of both, erasing of both, nothing lost or brought back', () => {
  const [a, b, c, d, e, f] = [1, 2, 3, 4, 5, 6].map(it);
  // base: what both views last saw; mine: this view now; theirs: the file now.
  const cases = [
    ['nothing changed elsewhere', [a, b], [a, b, c], [a, b], [1, 2, 3], false],
    ['the other view added', [a, b], [a, b], [a, b, d], [1, 2, 4], true],
    ['both added', [a, b], [a, b, c], [a, b, d, e], [1, 2, 3, 4, 5], true],
    ['the other view erased one of ours', [a, b], [a, b, c], [b], [2, 3], true],
    ['we erased: the file still has it, it stays erased', [a, b], [b], [a, b, d], [2, 4], true],
    ['both erased the same item', [a, b], [b], [b], [2], false],
    ['we erased, the other added the same text anew', [a, b], [b], [a, b, f, parsed([a])[0]], [2, 6], true],
    ['a first write against a file made meanwhile', [], [c], [d], [3, 4], true],
  ];
  for (const [what, base, mine, theirs, want, changed] of cases) {
    const r = mergeList(mine, base, parsed(theirs), text);
    assert.deepEqual(names(r.list), want, what);
    assert.equal(r.changed, changed, what);
    // What stands for the file now: the merged items that are in it.
    const inFile = new Set(theirs.map(text));
    assert.deepEqual(names(r.synced), want.filter((n) => inFile.has(text(it(n)))), what);
    // Our own items stay our objects (the history knows them by identity).
    for (const x of r.list) if (mine.some((m) => text(m) === text(x))) assert.ok(mine.includes(x), what);
  }
});

test('identical items in one list are items each: a copy is neither merged away nor brought back', () => {
  // x, y: two items of one text (the same stroke drawn twice, or copied);
  // X: that text as the file holds it.
  const [a, d] = [1, 4].map(it);
  const [x, y] = [it(7), it(7)];
  const X = () => parsed([x])[0];
  const cases = [
    ['the other view erased one of two', [a, x, y], [a, x, y], [a, X()], [1, 7], true],
    ['the other view drew one more of a text we have', [a, x], [a, x], [a, X(), X()], [1, 7, 7], true],
    ['the other view drew two of a new text', [a], [a], [a, X(), X(), d], [1, 7, 7, 4], true],
    ['we drew one more, the file has the first', [a, x], [a, x, y], [a, X(), d], [1, 7, 7, 4], true],
    ['we erased one of two, the file has both', [a, x, y], [a, x], [a, X(), X()], [1, 7], false],
    // Each view shows one of the two now; so does the file.
    ['both erased one of two', [a, x, y], [a, x], [a, X()], [1, 7], false],
    ['the file has ours, though our write was not answered', [a], [a, x], [a, X()], [1, 7], false],
  ];
  for (const [what, base, mine, theirs, want, changed] of cases) {
    const r = mergeList(mine, base, theirs, text);
    assert.deepEqual(names(r.list), want, what);
    assert.equal(r.changed, changed, what);
    for (const m of mine) if (r.list.includes(m)) assert.equal(r.list.filter((q) => q === m).length, 1, what);
    // As many of the merged items stand for the file as it holds of each text.
    const count = (l, n) => l.filter((q) => names([q])[0] === n).length;
    for (const n of new Set(want)) assert.equal(count(r.synced, n), Math.min(count(r.list, n), count(theirs, n)), what);
  }
});

test('the whole document: pages only one side has, odd values, a "__proto__" page key', () => {
  const [a, b, c] = [1, 2, 3].map(it);
  const ann = { p1: [a, b], p2: [c], bad: 7 };
  const synced = snapshot(ann);
  ann.p1.push(it(9));
  const file = parsed({ p1: [a, b], p3: [it(4)], bad: [it(5)], __proto__x: [] });
  Object.defineProperty(file, '__proto__', { value: [it(6)], enumerable: true });
  const r = mergeNotes(ann, synced, file, text);
  // p2 was in the file before and is gone from it: the other view cleared it.
  assert.deepEqual(Object.keys(r.changes).sort(), ['__proto__', 'p2', 'p3'].sort());
  assert.deepEqual(names(r.changes.p2), []);
  assert.deepEqual(names(r.changes.p3), [4]);
  assert.deepEqual(names(r.changes.__proto__), [6]);
  assert.equal(Object.getPrototypeOf(r.changes), null);
  assert.deepEqual(names(r.synced.p1), [1, 2]);
  assert.ok(!('bad' in r.changes), 'a page that is not a list is left as it is');
  // A list that never was is not a change, and no snapshot aliases a live list.
  assert.deepEqual(mergeNotes({}, {}, {}, text), { changes: Object.create(null), synced: Object.create(null) });
  assert.notEqual(snapshot(ann).p1, ann.p1);
});
