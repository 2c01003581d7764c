// inkpic: kept ink pictures, stored and read back as bytes, named by
// document and page under the same name rule as the notes.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';

describe('inkpic', () => {
  let srv;
  before(async () => { srv = await H.start(); });
  after(() => srv.stop());

  test('bytes written come back unchanged, one file per document and page', async () => {
    const bytes = Buffer.from([0, 255, 10, 13, 0x89, 0x50, 0x4e, 0x47, 0, 1]);
    H.expectJSON(await srv.api('inkpic', { id: 'b1x', p: 'b1' }, { method: 'POST', body: bytes }), 200, 'true');
    H.expectJSON(await srv.api('inkpic', { id: 'b1x', p: 'p2' }, { method: 'POST', body: 'other' }), 200, 'true');
    const r = await srv.api('inkpic', { id: 'b1x', p: 'b1' });
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'application/octet-stream');
    assert.equal(r.headers['cache-control'], 'no-store');
    assert.deepEqual(r.body, bytes);
    assert.deepEqual(fs.readFileSync(path.join(srv.appdataDir, 'cizimler', 'b1x.b1')), bytes);
    assert.equal((await srv.api('inkpic', { id: 'b1x', p: 'p2' })).text, 'other');
  });

  test('a picture never written is 404', async () => {
    H.expectError(await srv.api('inkpic', { id: 'none', p: 'p1' }), 404, 'yok');
  });

  test('ids and page keys outside the name rule are refused before any file is touched', async () => {
    for (const [q, word] of [
      [{ id: '../x', p: 'p1' }, 'geçersiz kimlik'],
      [{ p: 'p1' }, 'geçersiz kimlik'],
      [{ id: 'a'.repeat(81), p: 'p1' }, 'geçersiz kimlik'],
      [{ id: 'ok', p: '../../state' }, 'geçersiz sayfa'],
      [{ id: 'ok', p: 'a.b' }, 'geçersiz sayfa'],
      [{ id: 'ok' }, 'geçersiz sayfa'],
    ]) {
      H.expectError(await srv.api('inkpic', q, { method: 'POST', body: 'x' }), 400, word);
      H.expectError(await srv.api('inkpic', q), 400, word);
    }
    assert.deepEqual(fs.readdirSync(path.join(srv.appdataDir, 'cizimler')).sort(), ['b1x.b1', 'b1x.p2']);
  });

  test('without the token nothing is read or written', async () => {
    const r = await srv.request({ path: '/api/inkpic?id=b1x&p=b1' });
    H.expectError(r, 403, 'yetkisiz');
  });
});
