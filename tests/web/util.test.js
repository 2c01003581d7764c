import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hash, baseName, debounce, clamp, r2 } from '../../pdf/web/src/core/util.js';

test('hash: known values and shape', () => {
  assert.equal(hash('abc'), '1a47e90b7c17f10b');
  // Empty input gives the two seeds; the lanes are not padded.
  assert.equal(hash(''), '811c9dc51b873593');
  // Code units above 0xff feed the lanes whole (ç is one unit, not two bytes).
  assert.notEqual(hash('ç'), hash('\u00c3\u00a7'));
  for (const s of ['', 'a', 'c:\\belgeler\\ders 5 - çizimli.pdf', '/home/öğr/ş.pdf', '\uffff'.repeat(50)]) {
    assert.match(hash(s), /^[0-9a-f]{2,16}$/);
  }
});

test('baseName strips one final .pdf in any case', () => {
  const cases = [
    ['Ders.pdf', 'Ders'], ['Ders.PDF', 'Ders'], ['a.pdf.pdf', 'a.pdf'],
    ['notlar', 'notlar'], ['x.pdfx', 'x.pdfx'], ['.pdf', ''], ['Ödev.Pdf', 'Ödev'],
  ];
  for (const [i, o] of cases) assert.equal(baseName(i), o, i);
});

test('clamp and r2', () => {
  assert.equal(clamp(-1, 0, 5), 0);
  assert.equal(clamp(9, 0, 5), 5);
  assert.equal(clamp(3, 0, 5), 3);
  assert.equal(r2(-0.004), -0);
  assert.equal(r2(2.4199), 2.42);
});

test('debounce: trailing edge, flush returns the result, flush idle is a no-op', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let runs = 0;
  const d = debounce(() => { runs++; return Promise.resolve('done'); }, 350);
  d(); t.mock.timers.tick(300); d(); t.mock.timers.tick(300);
  assert.equal(runs, 0, 'a steady stream postpones the run');
  t.mock.timers.tick(50);
  assert.equal(runs, 1);
  assert.equal(d.flush(), undefined, 'nothing pending: nothing runs');
  assert.equal(runs, 1);
  d();
  assert.equal(await d.flush(), 'done');
  assert.equal(runs, 2);
  t.mock.timers.tick(1000);
  assert.equal(runs, 2, 'flush cancelled the timer');
});
