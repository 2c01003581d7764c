import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageOrder } from '../../pdf/web/src/core/order.js';

const keys = (pages) => pages.map((p) => p.k);

test('page order rule', () => {
  const B = () => ({ bx: { w: 300, h: 200 } });
  const cases = [
    ['no order: the PDF pages', null, {}, 3, ['p1', 'p2', 'p3']],
    ['stored order kept, gained pages appended', ['p2', 'bx', 'p1'], B(), 3, ['p2', 'bx', 'p1', 'p3']],
    ['lost pages dropped', ['p5', 'p1', 'bx', 'p4'], B(), 2, ['p1', 'bx', 'p2']],
    ['blank without record dropped', ['p1', 'by', 'bx'], B(), 1, ['p1', 'bx']],
    ['malformed keys dropped', ['p0', 'p01', 'P1', 7, null, 'p1x', 'p2'], {}, 2, ['p2', 'p1']],
    ['duplicates kept once', ['p2', 'p2', 'bx', 'bx'], B(), 2, ['p2', 'bx', 'p1']],
    ['order not a list', { 0: 'p2' }, {}, 2, ['p1', 'p2']],
    ['blank with a broken size dropped', ['bz', 'p1'], { bz: { w: 'x', h: 1 } }, 1, ['p1']],
    ['inherited names are not blank records', ['__proto__', 'constructor'], {}, 1, ['p1']],
  ];
  for (const [name, order, blanks, n, want] of cases) {
    assert.deepEqual(keys(pageOrder(order, blanks, n, 595, 842, 1)), want, name);
  }
});

test('page records carry the default size until rendered; blanks their own', () => {
  const pages = pageOrder(['bx', 'p1'], { bx: { w: 300, h: 200 } }, 1, 595, 842, 1);
  assert.deepEqual(pages, [
    { k: 'bx', src: 0, w: 300, h: 200, sized: true },
    { k: 'p1', src: 1, w: 595, h: 842, sized: false },
  ]);
});

test('an empty board gets one 960 x 540 blank page named by the time', () => {
  const blanks = {};
  const t = 1766400000000;
  const pages = pageOrder(null, blanks, 0, 0, 0, t);
  const k = 'b' + t.toString(36);
  assert.deepEqual(pages, [{ k, src: 0, w: 960, h: 540, sized: true }]);
  assert.deepEqual(blanks, { [k]: { w: 960, h: 540 } });
  // A board whose stored order names only missing pages is empty too.
  assert.equal(pageOrder(['p1', 'bq'], {}, 0, 0, 0, t).length, 1);
});
