'use strict';
// Authentication, endpoint names, the small endpoints, and bad request input.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const H = require('./harness');

describe('authentication and endpoint names', () => {
  let srv;
  let T;
  before(async () => { srv = await H.start(); T = srv.token; });
  after(() => srv.stop());

  test('token by header or by k', async () => {
    const cases = [
      ['right header', {}, { 'X-ZV': T }, 200],
      ['header name in other case', {}, { 'x-zV': T }, 200],
      ['right k', { k: T }, {}, 200],
      ['wrong header, right k', { k: T }, { 'X-ZV': 'wrong' }, 200],
      ['empty header, right k', { k: T }, { 'X-ZV': '' }, 200],
      ['right header, wrong k', { k: 'wrong' }, { 'X-ZV': T }, 200],
      ['first k counts', null, {}, 200, `?k=${T}&k=wrong`],
      ['first k counts (wrong first)', null, {}, 403, `?k=wrong&k=${T}`],
      ['k percent-encoded', null, {}, 200, `?k=${[...T].map((c) => '%' + c.charCodeAt(0).toString(16)).join('')}`],
      ['none', {}, {}, 403],
      ['wrong header only', {}, { 'X-ZV': 'wrong' }, 403],
      ['token prefix', { k: T.slice(0, -1) }, {}, 403],
      ['token plus one', { k: T + 'x' }, { 'X-ZV': T + 'x' }, 403],
      ['token in other case', { k: T.toUpperCase() }, {}, 403],
      ['empty k', { k: '' }, {}, 403],
      ['token in another header', {}, { 'X-ZVX': T, Authorization: T }, 403],
    ];
    for (const [label, query, headers, status, rawQuery] of cases) {
      const r = await srv.request({ path: '/api/boot' + (rawQuery || H.qs(query)), headers });
      if (status === 200) assert.equal(r.status, 200, label);
      else H.expectError(r, 403, 'yetkisiz');
    }
  });

  test('authentication comes before the endpoint name and the method', async () => {
    for (const p of ['/api/nope', '/api/', '/api/notes?id=..', '/api/file?path=x']) {
      H.expectError(await srv.request({ path: p }), 403, 'yetkisiz');
    }
    H.expectError(await srv.request({ path: '/api/state', method: 'POST', body: 'x' }), 403, 'yetkisiz');
    H.expectJSON(await srv.api('boot'), 200, '{"app":true,"launch":{},"state":null}');
  });

  test('names are matched whole and case-sensitively after decoding', async () => {
    for (const p of ['/api/Boot', '/api/boot/', '/api/boot/x', '/api/bootx', '/api/', '/api//boot', '/api/BOOT', '/api/boot%2F']) {
      H.expectError(await srv.request({ path: p, auth: true }), 404, 'yok');
    }
    // The name is taken from the decoded path.
    H.expectJSON(await srv.request({ path: '/api/%62oot', auth: true }), 200, '{"app":true,"launch":{},"state":null}');
  });

  test('the small endpoints answer true or {} with any method', async () => {
    const cases = [
      ['pick', {}, '{}'],
      ['closeack', {}, 'true'],
      ['fullscreen', { on: '1' }, 'true'],
      ['fullscreen', { on: 'true' }, 'true'],
      ['fullscreen', {}, 'true'],
    ];
    for (const method of ['GET', 'POST']) {
      for (const [name, q, body] of cases) {
        H.expectJSON(await srv.api(name, q, { method }), 200, body);
      }
    }
  });

  test('HTTP/1.1 keep-alive serves several requests on one connection', async () => {
    const req = (n) => `GET /api/closeack HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${T}\r\n\r\n`.repeat(n);
    const out = await srv.raw(req(3), 1500);
    assert.equal(out.match(/^HTTP\/1\.1 200/gm)?.length, 3, out);
  });
});

describe('bad request input', () => {
  let srv;
  before(async () => { srv = await H.start(); });
  after(() => srv.stop());

  test('malformed percent escapes get the endpoint\'s error or are ignored, never a crash', async () => {
    H.expectError(await srv.api('notes?id=%zz', {}, { path: '/api/notes?id=%zz' }), 400, 'geçersiz kimlik');
    H.expectError(await srv.request({ path: '/api/notes?id=ab%', auth: true }), 400, 'geçersiz kimlik');
    H.expectError(await srv.request({ path: '/api/notes?id=%E0%A4', auth: true }), 400, 'geçersiz kimlik');
    H.expectError(await srv.request({ path: '/api/file?path=%2', auth: true }), 400, 'geçersiz dosya');
    H.expectError(await srv.request({ path: '/api/file?path=%zz.pdf', auth: true }), 400, 'geçersiz dosya');
    for (const p of ['/api/bo%zzot', '/api/boot%', '/%zz', '/api/%']) {
      const r = await srv.request({ path: p, auth: true });
      assert.ok([400, 404].includes(r.status), `${p}: ${r.status}`);
    }
    await srv.alive();
  });

  test('a NUL in a path does not cut it short', async () => {
    // "/etc/passwd\0.pdf" passes the name rule as text; opened as a C string
    // it would serve a file that is not a PDF.
    const r = await srv.request({ path: `/api/file?path=${encodeURIComponent(H.p('/etc/passwd'))}%00.pdf`, auth: true });
    assert.notEqual(r.status, 200);
    assert.ok(!r.text.includes('root:'), 'served the file before the NUL');
    await srv.alive();
  });

  test('requests that are not HTTP, cut off or oversized headers do not stop the server', async () => {
    const junk = [
      'HELLO\r\n\r\n',
      'GET / HTTP/1.1\r\nHost: x',
      `GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\nContent-Length: abc\r\n\r\n`,
      `POST /api/state HTTP/1.1\r\nHost: ${srv.host}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n`,
      `GET /${'a'.repeat(100000)} HTTP/1.1\r\nHost: ${srv.host}\r\n\r\n`,
      '\x00\x01\x02\xff\r\n\r\n',
    ];
    for (const j of junk) await srv.raw(j, 300);
    await srv.alive();
  });
});
