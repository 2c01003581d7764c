// beacon: the last write of a view going away. It sends what it changed
// since its last read or write, and the host merges that into the notes
// file as it is now, by the views' own rule, whatever another view wrote
// meanwhile.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';
import { changesSince, snapshot } from '../../pdf/web/src/core/merge.js';

const TABLE = JSON.parse(fs.readFileSync(new URL('../fixtures/merge-cases.json', import.meta.url), 'utf8')).cases;
const it = (n) => ({ t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [n, n + 0.25, 0.5] });
const names = (l) => l.map((x) => x.p[0]);
const sorted = (l) => [...l].sort((a, b) => a - b);

describe('beacon', () => {
  let srv;
  let notlar;
  before(async () => {
    srv = await H.start();
    notlar = path.join(srv.appdataDir, 'notlar');
  });
  after(() => srv.stop());

  const notesFile = (id) => path.join(notlar, `${id}.json`);
  const read = (id) => JSON.parse(fs.readFileSync(notesFile(id), 'utf8'));
  // As the page sends it: no header, the token in the query.
  const send = (id, body) => srv.request({
    method: 'POST', path: `/api/beacon?id=${id}&k=${encodeURIComponent(srv.token)}`, body,
  });
  const FIELDS = { v: 1, name: 'Ders.pdf', path: '/d/Ders.pdf', rot: 0, order: null, blanks: {}, fp: { size: 5, hash: 'a'.repeat(64) } };

  test('the change of a closing view merged into the file as it is: the views\' table', async () => {
    for (const [i, c] of TABLE.entries()) {
      const id = `fbeacon${i}`;
      const items = new Map();
      const mineOf = (n) => { if (!items.has(n)) items.set(n, it(n)); return items.get(n); };
      const base = c.base.map(mineOf);
      const mine = c.mine.map(mineOf);
      if (c.theirs.length || c.base.length) {
        fs.writeFileSync(notesFile(id), JSON.stringify({ ...FIELDS, ann: { p1: c.theirs.map(it) } }));
      }
      const change = changesSince({ p1: mine }, snapshot({ p1: base }));
      const r = await send(id, JSON.stringify({ fields: FIELDS, ...change }));
      H.expectJSON(r, 200, 'true');
      const got = read(id);
      assert.deepEqual(sorted(names(got.ann.p1 || [])), sorted(c.want), c.what);
      assert.equal(r.headers.etag, (await srv.api('notes', { id })).headers.etag, c.what + ': the revision of what was written');
    }
    assert.deepEqual(H.listTmp(notlar), []);
  });

  test('fields are the last writer\'s, written before the items; pages that are not lists stay; other pages as they were', async () => {
    const id = 'fbeaconfields';
    const text = '{"v":1,"name":"Eski.pdf","path":"/d/Ders.pdf","rot":90,"order":["p2","p1"],"blanks":{},"ann":{"p1":[' +
      JSON.stringify(it(1)) + '],"bad":7,"p3":[' + JSON.stringify(it(3)) + ']},"x":"kalır"}';
    fs.writeFileSync(notesFile(id), text);
    const fields = { ...FIELDS, rot: 180, order: ['p1', 'p2'] };
    H.expectJSON(await send(id, JSON.stringify({ fields, add: { p1: [it(2)], bad: [it(9)], p4: [it(4)] } })), 200, 'true');
    const after = fs.readFileSync(notesFile(id), 'utf8');
    const got = JSON.parse(after);
    assert.deepEqual(Object.keys(got), ['v', 'name', 'path', 'rot', 'order', 'blanks', 'x', 'fp', 'ann']);
    assert.deepEqual([got.name, got.rot, got.order, got.x, got.fp], ['Ders.pdf', 180, ['p1', 'p2'], 'kalır', FIELDS.fp]);
    assert.deepEqual(got.ann, { p1: [it(1), it(2)], bad: 7, p3: [it(3)], p4: [it(4)] });
    // The host finds the fingerprint without reading the items.
    assert.ok(after.indexOf('"fp":') < after.indexOf('"ann":'));
  });

  test('no file, or one that cannot be read as notes: the change alone, the damaged bytes kept aside', async () => {
    H.expectJSON(await send('fbeaconnew', JSON.stringify({ fields: FIELDS, add: { p1: [it(1)] } })), 200, 'true');
    assert.deepEqual(read('fbeaconnew'), { ...FIELDS, ann: { p1: [it(1)] } });
    fs.writeFileSync(notesFile('fbeacondamaged'), '{"v":1,"ann":{"p1":[');
    const r = await send('fbeacondamaged', JSON.stringify({ fields: FIELDS, add: { p1: [it(2)] } }));
    H.expectJSON(r, 200, 'true');
    assert.deepEqual(read('fbeacondamaged').ann, { p1: [it(2)] });
    const kept = fs.readdirSync(notlar).filter((n) => n.startsWith('fbeacondamaged.bozuk-'));
    assert.equal(kept.length, 1);
    assert.equal(fs.readFileSync(path.join(notlar, kept[0]), 'utf8'), '{"v":1,"ann":{"p1":[');
  });

  test('a change that is not one is refused and changes nothing; the token is checked', async () => {
    const id = 'fbeaconbad';
    const text = JSON.stringify({ ...FIELDS, ann: { p1: [it(1)] } });
    fs.writeFileSync(notesFile(id), text);
    for (const body of ['', 'null', '[1]', '{"add":[1]}', '{"add":{"p1":7}}', '{"erase":{"p1":{}}}', '{"fields":[]}', '{"add":{"p1":[' + '['.repeat(100) + ']'.repeat(100) + ']}}', '{"add":']) {
      H.expectError(await send(id, body), 400, 'geçersiz değişiklik');
    }
    H.expectError(await send('../state', '{}'), 400, 'geçersiz kimlik');
    const r = await srv.request({ method: 'POST', path: `/api/beacon?id=${id}&k=yanlis`, body: '{"add":{"p1":[]}}' });
    H.expectError(r, 403, 'yetkisiz');
    assert.equal(fs.readFileSync(notesFile(id), 'utf8'), text);
  });
});
