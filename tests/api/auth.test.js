// Authentication, endpoint names, the small endpoints, and bad request input.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as H from './harness.js';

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
    // A form body is not a query: the content type is ignored.
    H.expectError(await srv.request({
      path: '/api/state', method: 'POST', body: `k=${T}`,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    }), 403, 'yetkisiz');
    H.expectJSON(await srv.api('boot'), 200, `{"app":true,"caseSensitive":${H.CASE_SENSITIVE},"launch":{},"state":null}`);
  });

  test('names are matched whole and case-sensitively after decoding', async () => {
    for (const p of ['/api/Boot', '/api/boot/', '/api/boot/x', '/api/bootx', '/api/', '/api//boot', '/api/BOOT', '/api/boot%2F']) {
      H.expectError(await srv.request({ path: p, auth: true }), 404, 'yok');
    }
    // The name is taken from the decoded path.
    H.expectJSON(await srv.request({ path: '/api/%62oot', auth: true }), 200, `{"app":true,"caseSensitive":${H.CASE_SENSITIVE},"launch":{},"state":null}`);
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

  // Served one connection per task: were the upload in the way, the other
  // requests would never be answered and the test would time out.
  test('a stalled upload does not hold up other requests', { timeout: 20000 }, async () => {
    const net = await import('node:net');
    const s = net.connect(srv.port, '127.0.0.1');
    s.on('error', () => {});
    s.write(`POST /api/export?name=slow.pdf HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${T}\r\nContent-Length: 1000000\r\n\r\n`);
    s.write('x'.repeat(1000));
    await new Promise((r) => setTimeout(r, 100));
    try {
      await Promise.all([srv.alive(), srv.request({ path: '/' }), srv.api('notes', { id: 'other' })]);
    } finally {
      s.destroy();
    }
  });

  test('keep-alive: a refused request with a body ends its connection unread; it never spills into a next one', async () => {
    const ok = `GET /api/closeack HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${T}\r\n\r\n`;
    const body = 'GET /api/quit HTTP/1.1\r\n\r\n'; // would end the server if read as a request
    const post = (target, host, auth) => `POST ${target} HTTP/1.1\r\nHost: ${host}\r\n${auth ? `X-ZV: ${T}\r\n` : ''}` +
      `Content-Length: ${body.length}\r\n\r\n${body}`;
    const cases = [
      ['three in a row', ok + ok + ok, ['200', '200', '200']],
      ['no token', post('/api/state', srv.host, false) + ok, ['403']],
      ['wrong Host', post('/api/state', 'evil', true) + ok, ['403']],
      ['bad id', post('/api/notes?id=a.b', srv.host, true) + ok, ['400']],
      ['unknown endpoint', post('/api/nope', srv.host, true) + ok, ['404']],
    ];
    for (const [label, text, want] of cases) {
      const out = await srv.raw(text, 3000);
      assert.deepEqual(out.match(/^HTTP\/1\.1 \d+/gm)?.map((l) => l.slice(9)), want, `${label}: ${out}`);
      if (want.length === 1) assert.match(out, /\r\nConnection: close\r\n/i, label);
    }
    await srv.alive();
  });
});

describe('bad request input', () => {
  let srv;
  before(async () => { srv = await H.start(); });
  after(() => srv.stop());

  test('malformed percent escapes get the endpoint\'s error or are ignored, never a crash', async () => {
    H.expectError(await srv.request({ path: '/api/notes?id=%zz', auth: true }), 400, 'geçersiz kimlik');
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

  test('bytes that are not UTF-8 in a name or path give a valid JSON reply', async () => {
    const replies = [
      await srv.request({ path: '/api/export?name=%FF%FE.pdf', method: 'POST', body: 'x', auth: true }),
      await srv.request({ path: '/api/import?name=%C3%28', method: 'POST', body: 'x', auth: true }),
      await srv.request({ path: '/api/stat?path=%ED%A0%80.pdf', auth: true }),
    ];
    for (const r of replies) {
      assert.ok([200, 500].includes(r.status), `${r.status} ${r.text}`);
      assert.equal(r.headers['content-type'], H.JSON_TYPE);
      assert.doesNotThrow(() => JSON.parse(r.text), r.text);
    }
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
