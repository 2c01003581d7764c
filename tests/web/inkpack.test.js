// Items packed for the band workers come back as items that draw the same:
// every field, every bit of every number, in list order; malformed items,
// which draw nothing, are left out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pack, unpack } from './packs.js';
import { wellFormed } from '../../pdf/web/src/core/ink.js';

const pressure = { t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p: [10.01, 20.02, 0.33, 0.1 + 0.2, 1e-7, 1] };
const plain = { t: 's', tool: 'hl', c: '#ffde4d', w: 16, d: 2, p: [5, 6] };
const pencil = { t: 's', tool: 'pc', c: '#111111', w: 1.5, d: 2, p: [1, 2, 3, 4, 5, 6] };
const arrow = { t: 'sh', k: 'arrow', a: [1.5, 2.5, 30.25, 40.75], c: '#e02020', w: 3 };
const ell = { t: 'sh', k: 'ell', a: [0, 0, 0, 10], c: '#2060ff', w: 0.8 };
const text = { t: 't', x: 3.33, y: 4.44, s: 18, c: '#e02020', tx: 'Ödev\nsayfa 2' };

const same = (a, b) => assert.deepEqual({ ...a, ...(a.p ? { p: Array.from(a.p) } : {}) }, b);

test('every kind of item comes back as it was, in order, sharing the colour table', () => {
  const list = [pressure, plain, arrow, text, pencil, ell];
  const { buf, strs } = pack(list);
  assert.equal(strs.filter((s) => s === '#111111').length, 1);
  const back = unpack(buf, strs);
  assert.equal(back.length, list.length);
  back.forEach((it, i) => {
    assert.ok(wellFormed(it), `item ${i} draws`);
    same(it, list[i]);
  });
  assert.ok(Object.is(back[0].p[3], 0.1 + 0.2), 'numbers keep all their bits');
});

test('malformed items are left out; an empty list packs to nothing', () => {
  const bad = [{ t: 's', tool: 'pen', c: '#111111', w: 2, d: 3, p: [1, 2] }, { t: 'x' }, null, { ...arrow, k: 'star' }];
  const { buf, strs } = pack([bad[0], plain, bad[1], bad[2], bad[3]]);
  const back = unpack(buf, strs);
  assert.equal(back.length, 1);
  same(back[0], plain);
  assert.equal(pack([]).buf.length, 0);
});
