// Two views of one document, each with its own edits since the file they
// last saw: the merged lists keep both views' additions and both views'
// erasing, in our order with theirs on top.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { changesSince, mergeList, mergeNotes, snapshot } from '../../pdf/web/src/core/merge.js';

const text = (x) => JSON.stringify(x);
const it = (n) => ({ t: 's', p: [n, n, 0.5] });
// What the other view's file holds: parsed anew, so never our objects.
const parsed = (l) => JSON.parse(JSON.stringify(l));
const names = (l) => l.map((x) => x.p[0]);

// The one table of the rule: the host's merge of a closing view's change
// is checked against it too (tests/api/beacon.test.js).
const TABLE = JSON.parse(fs.readFileSync(new URL('../fixtures/merge-cases.json', import.meta.url), 'utf8')).cases;

test('one page: additions of both, erasing of both, nothing lost or brought back', () => {
  const items = new Map();
  const mineOf = (n) => { if (!items.has(n)) items.set(n, it(n)); return items.get(n); };
  for (const c of TABLE) {
    items.clear();
    // base and mine hold our objects; the file is parsed anew.
    const base = c.base.map(mineOf);
    const mine = c.mine.map(mineOf);
    const theirs = c.theirs.map(it);
    const r = mergeList(mine, base, parsed(theirs), text);
    assert.deepEqual(names(r.list), c.want, c.what);
    assert.equal(r.changed, c.changed, c.what);
    // What stands for the file now: the merged items that are in it.
    const inFile = new Set(theirs.map(text));
    assert.deepEqual(names(r.synced), c.want.filter((n) => inFile.has(text(it(n)))), c.what);
    // Our own items stay our objects (the history knows them by identity).
    for (const x of r.list) if (mine.some((m) => text(m) === text(x))) assert.ok(mine.includes(x), c.what);
    // What a closing view sends instead: our additions and our erasing.
    const ch = changesSince({ p1: mine }, snapshot({ p1: base }));
    assert.deepEqual(names(ch.add.p1 || []), c.mine.filter((n) => !c.base.includes(n)), c.what);
    assert.deepEqual(names(ch.erase.p1 || []), c.base.filter((n) => !c.mine.includes(n)), c.what);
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
  // What a closing view sends: only pages with a change, none that is not a list.
  const ch = changesSince(ann, synced);
  assert.deepEqual([Object.keys(ch.add), Object.keys(ch.erase)], [['p1'], []]);
  assert.deepEqual(names(ch.add.p1), [9]);
  assert.deepEqual(changesSince({ p2: [] }, synced), { add: Object.create(null), erase: Object.assign(Object.create(null), { p1: [a, b], p2: [c] }) });
});
