// The notes file's one owner: what is written is JSON.stringify's text of
// the record in the file's order, what is read back takes the stored values
// of the right kind only, and the revision is the reply's ETag.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { notesFile, notesHead, parseNotes, notesRecord, docNotes, nearKeys, revOf, NOTES_ID, NOTES_VERSION }
  from '../../pdf/web/src/core/notesfile.js';
import { Cents } from '../../pdf/web/src/core/points.js';
import { NOTES_DEPTH } from '../../pdf/web/src/core/depth.js';

const stroke = { t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p: [1, 2, 0.5] };
const pages = (...ks) => ks.map((k) => ({ k, src: /^p\d+$/.test(k) ? Number(k.slice(1)) : 0 }));

test('the file is written in its order, read back as written, and the order listed only where it must be', async () => {
  const fp = { size: 10, hash: 'ab', id: 'cd' };
  const cases = [
    ['a PDF of its own pages', { name: 'Ders', path: '/a/Ders.pdf', rot: 90, blanks: {}, fp, pages: pages('p1', 'p2') }, null],
    ['a PDF with a blank page', { name: 'Ders', path: '/a/Ders.pdf', rot: 0, blanks: { b1: { w: 1, h: 2 } }, fp, pages: pages('p1', 'b1') }, ['p1', 'b1']],
    ['a board', { name: 'Tahta 2', path: null, rot: 0, blanks: { b1: { w: 960, h: 540 } }, fp: undefined, pages: pages('b1') }, ['b1']],
  ];
  for (const [what, d, order] of cases) {
    d.ann = { [d.pages[0].k]: [stroke], x: 'not a list' };
    const text = await notesFile(d).text();
    const { name, path, rot, blanks } = d;
    const want = { v: NOTES_VERSION, name, path, rot, order, blanks, ...(d.fp ? { fp } : {}), ann: d.ann };
    assert.equal(text, JSON.stringify(want), what);
    assert.deepEqual(Object.keys(notesHead(d)), ['v', 'name', 'path', 'rot', 'order', 'blanks', 'fp'], what);
    const back = notesRecord(text);
    assert.ok(back.ann[d.pages[0].k][0].p instanceof Cents, what);
    assert.deepEqual(JSON.parse(JSON.stringify(docNotes(back))), { name, rot, order, blanks, ann: JSON.parse(text).ann }, what);
  }
});

test('stored values of the wrong kind give way to the defaults; what is not JSON throws; deep values are cut', () => {
  const cases = [
    [{}, { name: null, rot: 0, order: undefined, blanks: {}, ann: {} }],
    [{ name: '', rot: 45, blanks: [], ann: [1] }, { name: null, rot: 0, order: undefined, blanks: {}, ann: {} }],
    [{ name: 7, rot: '90', order: 'b1', blanks: null, ann: 'x' }, { name: null, rot: 0, order: 'b1', blanks: {}, ann: {} }],
    [{ name: 'Tahta 3', rot: 270, order: ['b1'], blanks: { b1: 5 }, ann: { b1: 5 } }, { name: 'Tahta 3', rot: 270, order: ['b1'], blanks: { b1: 5 }, ann: { b1: 5 } }],
  ];
  for (const [notes, want] of cases) assert.deepEqual(docNotes(notes), want, JSON.stringify(notes));
  for (const text of ['null', '[1]', '"x"', '7']) assert.equal(parseNotes(text), null, text);
  for (const text of ['', '{"ann":', 'nul']) assert.throws(() => parseNotes(text), SyntaxError, text);
  const deep = '{"ann":{"b1":[' + '['.repeat(NOTES_DEPTH) + ']'.repeat(NOTES_DEPTH) + ']},"x":1}';
  const j = parseNotes(deep);
  assert.equal(j.x, 1);
  assert.ok(JSON.stringify(j).length < deep.length, 'what lies too deep is dropped');
});

test('the keys near a page, the id rule, the revision of a reply', () => {
  assert.deepEqual([...nearKeys({ order: ['b1', 'p1', 'b2', 'p2'] }, 2)], ['p1', 'p2', 'b2', 'p3', 'p4']);
  assert.deepEqual([...nearKeys({ order: null }, 0)], ['p1', 'p2']);
  assert.deepEqual([...nearKeys({ order: [7, 'b1'] }, 0)], ['p1', 'b1', 'p2']);
  for (const [id, ok] of [['f1a2b', true], ['b_x-1', true], ['', false], ['a'.repeat(81), false], ['a.b', false], ['ğ', false]]) {
    assert.equal(NOTES_ID.test(id), ok, id);
  }
  const r = (t) => ({ headers: { get: (n) => (n === 'ETag' ? t : null) } });
  for (const [t, want] of [['"abc"', 'abc'], ['""', ''], [null, ''], ['abc', ''], ['W/"abc"', ''], ['"a"b"', '']]) {
    assert.equal(revOf(r(t)), want, String(t));
  }
});
