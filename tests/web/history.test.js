// Edit history rules and erasing over plain page lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HISTORY, HISTORY_PERF, pushLimited, applyTo, eraseList } from '../../pdf/web/src/core/edits.js';

const dot = (x, y) => ({ t: 's', tool: 'pen', c: '#111111', w: 2, d: 2, p: [x, y] });
const line = (x0, x1, y) => ({ t: 's', tool: 'pen', c: '#111111', w: 2, d: 2, p: [x0, y, (x0 + x1) / 2, y, x1, y] });

test('the history keeps 120 steps, 40 in performance mode, dropping one per push', () => {
  assert.equal(HISTORY, 120);
  assert.equal(HISTORY_PERF, 40);
  for (const limit of [HISTORY, HISTORY_PERF]) {
    const s = [];
    for (let i = 1; i <= limit; i++) pushLimited(s, i, limit);
    assert.equal(s.length, limit);
    pushLimited(s, limit + 1, limit);
    assert.equal(s.length, limit);
    assert.equal(s[0], 2);
    assert.equal(s.at(-1), limit + 1);
  }
  // Turned on later: a longer history keeps its length while steps are added.
  const s = Array.from({ length: 100 }, (_, i) => i);
  pushLimited(s, 'a', HISTORY_PERF);
  pushLimited(s, 'b', HISTORY_PERF);
  assert.equal(s.length, 100);
  assert.deepEqual(s.slice(0, 2), [2, 3]);
});

test('add records: undo removes the last occurrence by identity, redo appends', () => {
  const a = dot(1, 1), b = dot(2, 2);
  const list = [a, b, a];
  applyTo(list, { type: 'add', k: 'p1', it: a }, true);
  assert.deepEqual(list, [a, b]);
  assert.equal(list[0], a);
  applyTo(list, { type: 'add', k: 'p1', it: dot(2, 2) }, true); // equal but not the same item
  assert.equal(list.length, 2);
  applyTo(list, { type: 'add', k: 'p1', it: a }, false);
  assert.deepEqual(list, [a, b, a]);
});

test('eraseList: whole items in stroke mode, cuts in fine mode, untouched list is null', () => {
  const a = line(0, 100, 0), b = line(0, 100, 50);
  const box = { t: 'sh', k: 'rect', a: [40, 0, 60, 20], c: '#111111', w: 2 };
  const text = { t: 't', x: 45, y: -5, s: 10, c: '#111111', tx: 'x' };
  const items = [a, box, b, text];
  assert.equal(eraseList(items, 50, 30, 3, false), null);
  assert.equal(eraseList([], 50, 0, 3, true), null);

  const whole = eraseList(items, 50, 0, 3, false);
  assert.deepEqual(whole, [b]);
  assert.equal(whole[0], b);

  // Fine mode: the stroke is cut in place, the shape and text go whole.
  const fine = eraseList(items, 50, 0, 3, true);
  assert.deepEqual(fine.map((it) => it.t), ['s', 's', 's']);
  assert.deepEqual(fine[0].p, [0, 0]);
  assert.deepEqual(fine[1].p, [100, 0]);
  assert.equal(fine[2], b);
  assert.deepEqual(items, [a, box, b, text]); // the input list is not touched
});

test('eraseList keeps unreadable items in their place', () => {
  const odd = { t: 'future', x: 50, y: 0 };
  const broken = { t: 's', tool: 'pen', c: '#111111', w: 2, d: 2, p: [50, 0, 51] };
  const a = dot(50, 0);
  const out = eraseList([odd, a, broken], 50, 0, 5, false);
  assert.deepEqual(out, [odd, broken]);
  assert.equal(out[0], odd);
  assert.equal(out[1], broken);
});
