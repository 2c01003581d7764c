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
