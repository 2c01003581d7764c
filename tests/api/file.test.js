// file: PDFs from disk by the static-file rules (ranges, conditional requests,
// HEAD, no-store), and stat.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import * as H from './harness.js';

const SIZE = 400000;
const MTIME = new Date('2021-03-04T05:06:07Z');
const LAST_MODIFIED = 'Thu, 04 Mar 2021 05:06:07 GMT';
const { jsonText } = H;

describe('file', () => {
  let srv;
  let dir;
  let data;
  let big;
  before(async () => {
    srv = await H.start();
    dir = H.tmpDir('zv-file');
    data = H.bytes(SIZE, 7);
    big = path.join(dir, 'big.pdf');
    fs.writeFileSync(big, data);
    fs.utimesSync(big, MTIME, MTIME);
    fs.writeFileSync(path.join(dir, 'UPPER.PDF'), 'upper');
    fs.writeFileSync(path.join(dir, 'x.txt'), 'text');
    fs.writeFileSync(path.join(dir, 'x.pdf.tmp'), 'tmp');
    fs.mkdirSync(path.join(dir, 'folder.pdf'));
  });
  after(() => srv.stop());

  const get = (p, headers = {}, method = 'GET') =>
    srv.api('file', { path: p }, { headers, method });
  const bigP = () => H.p(big);

  // The PDF-name rule seen through file: a missing absolute path answers 404
  // when its name passes and 400 when it does not.
  const IS_PDF = [
    ['a.pdf', true], ['A.PDF', true], ['a.Pdf', true], ['.pdf', true], ['a.b.pdf', true],
    ['a b.pdf', true], ['a.pdf.tmp', false], ['a.pdfx', false], ['a.pd', false], ['apdf', false],
    ['a', false], ['a.pdf ', false], ['a. pdf', false], ['a.pdf/', false], ['a.pdf\\', false],
    ['d.pdf/file', false], ['d.pdf\\file', false], ['a.txt', false], ['a.', false],
  ];

  test('the name must pass the PDF-name rule', async () => {
    for (const [name, pdf] of IS_PDF) {
      if (H.WINE && /[ .]$/.test(name)) continue; // Windows drops trailing dots and spaces
      const p = H.p(path.join(dir, 'none')) + H.SEP + name;
      const r = await get(p);
      if (pdf) assert.equal(r.status, 404, `${JSON.stringify(name)}: ${r.status} ${r.text}`);
      else H.expectError(r, 400, 'geçersiz dosya');
    }
  });

  test('the path must be absolute', async () => {
    const bad = ['', 'x.pdf', './x.pdf', '../big.pdf', 'C:x.pdf'];
    if (!H.WINE) bad.push('C:\\x.pdf', '\\\\server\\share\\a.pdf');
    for (const p of bad) {
      for (const method of ['GET', 'HEAD']) {
        const r = await get(p, {}, method);
        assert.equal(r.status, 400, `${method} ${JSON.stringify(p)}`);
        if (method === 'GET') H.expectError(r, 400, 'geçersiz dosya');
      }
    }
    // Existing files that fail the rule are not served either.
    for (const p of [path.join(dir, 'x.txt'), path.join(dir, 'x.pdf.tmp')]) {
      H.expectError(await get(H.p(p)), 400, 'geçersiz dosya');
    }
  });

  test('the whole file with its headers', async () => {
    const r = await get(bigP());
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'application/pdf');
    assert.equal(r.headers['content-length'], String(SIZE));
    assert.equal(r.headers['accept-ranges'], 'bytes');
    assert.equal(r.headers['cache-control'], 'no-store');
    assert.equal(r.headers['last-modified'], LAST_MODIFIED);
    assert.ok(r.body.equals(data));
    const up = await get(H.p(path.join(dir, 'UPPER.PDF')));
    assert.equal(up.status, 200);
    assert.equal(up.text, 'upper');
  });

  test('a missing file answers 404 with plain text; a folder is not served', async () => {
    const r = await get(H.p(path.join(dir, 'missing.pdf')));
    assert.equal(r.status, 404);
    assert.match(r.headers['content-type'] || '', /^text\/plain/);
    assert.ok(r.body.length > 0 && !r.text.startsWith('{'), `body ${r.text}`);
    const d = await get(H.p(path.join(dir, 'folder.pdf')));
    assert.ok([403, 404, 500].includes(d.status), `folder: ${d.status}`);
    assert.match(d.headers['content-type'] || '', /^text\/plain/);
  });

  test('one range answers 206 with exactly those bytes', async () => {
    const cases = [
      ['bytes=0-131071', 0, 131071],
      ['bytes=131072-262143', 131072, 262143],
      ['bytes=393216-524287', 393216, SIZE - 1],
      ['bytes=399999-', 399999, SIZE - 1],
      ['bytes=-5', SIZE - 5, SIZE - 1],
      ['bytes=-999999', 0, SIZE - 1],
      ['bytes=5-5', 5, 5],
      ['bytes=0-0', 0, 0],
    ];
    for (const [range, from, to] of cases) {
      const r = await get(bigP(), { Range: range });
      assert.equal(r.status, 206, range);
      assert.equal(r.headers['content-range'], `bytes ${from}-${to}/${SIZE}`, range);
      assert.equal(r.headers['content-length'], String(to - from + 1), range);
      assert.equal(r.headers['cache-control'], 'no-store', range);
      assert.ok(r.body.equals(data.subarray(from, to + 1)), `${range}: bytes differ`);
    }
  });

  test('several ranges answer a multipart/byteranges body', async () => {
    const r = await get(bigP(), { Range: 'bytes=0-9, 200000-200099,-3' });
    assert.equal(r.status, 206);
    const m = /^multipart\/byteranges; boundary=(.+)$/.exec(r.headers['content-type']);
    assert.ok(m, r.headers['content-type']);
    assert.equal(Number(r.headers['content-length']), r.body.length);
    const parts = parseMultipart(r.body, m[1].replace(/^"|"$/g, ''));
    assert.deepEqual(parts.map((x) => x.headers['content-range']),
      ['bytes 0-9/400000', 'bytes 200000-200099/400000', 'bytes 399997-399999/400000']);
    assert.ok(parts.every((x) => x.headers['content-type'] === 'application/pdf'));
    assert.ok(parts[0].body.equals(data.subarray(0, 10)));
    assert.ok(parts[1].body.equals(data.subarray(200000, 200100)));
    assert.ok(parts[2].body.equals(data.subarray(SIZE - 3)));
  });

  test('an unsatisfiable range answers 416 with the size', async () => {
    for (const range of [`bytes=${SIZE}-`, 'bytes=500000-600000', `bytes=${SIZE}-${SIZE + 10}`]) {
      const r = await get(bigP(), { Range: range });
      assert.equal(r.status, 416, range);
      assert.equal(r.headers['content-range'], `bytes */${SIZE}`, range);
    }
  });

  test('a garbage Range header gets the whole file or 416, and the server goes on', async () => {
    const garbage = ['bytes=abc', 'bytes=5-1', 'bytes=--1', 'bytes=1-2-3', 'items=0-5', 'bytes=',
      'bytes=-', 'bytes=99999999999999999999999-', '\u00ff\u00fe', 'bytes=-0'];
    for (const range of garbage) {
      const r = await get(bigP(), { Range: range });
      assert.ok([200, 416].includes(r.status), `${range}: ${r.status}`);
      if (r.status === 200) assert.ok(r.body.equals(data), `${range}: body`);
    }
    await srv.alive();
  });

  test('HEAD gives the headers without the body', async () => {
    const r = await get(bigP(), {}, 'HEAD');
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-length'], String(SIZE));
    assert.equal(r.headers['last-modified'], LAST_MODIFIED);
    assert.equal(r.body.length, 0);
    const p = await get(bigP(), { Range: 'bytes=0-99' }, 'HEAD');
    assert.equal(p.status, 206);
    assert.equal(p.body.length, 0);
  });

  test('conditional requests', async () => {
    const first = await get(bigP());
    const etag = first.headers.etag;
    const older = 'Wed, 03 Mar 2021 05:06:07 GMT';
    const newer = 'Fri, 05 Mar 2021 05:06:07 GMT';
    const cases = [
      ['If-Modified-Since equal', { 'If-Modified-Since': LAST_MODIFIED }, 304],
      ['If-Modified-Since later', { 'If-Modified-Since': newer }, 304],
      ['If-Modified-Since earlier', { 'If-Modified-Since': older }, 200],
      ['If-Modified-Since garbage', { 'If-Modified-Since': 'yesterday' }, 200],
      ['If-None-Match other tag wins over If-Modified-Since',
        { 'If-None-Match': '"not-this"', 'If-Modified-Since': LAST_MODIFIED }, 200],
      ['If-Unmodified-Since earlier', { 'If-Unmodified-Since': older }, 412],
      ['If-Unmodified-Since equal', { 'If-Unmodified-Since': LAST_MODIFIED }, 200],
      ['If-Range date equal', { Range: 'bytes=0-9', 'If-Range': LAST_MODIFIED }, 206],
      ['If-Range date earlier', { Range: 'bytes=0-9', 'If-Range': older }, 200],
      ['If-Range other tag', { Range: 'bytes=0-9', 'If-Range': '"not-this"' }, 200],
    ];
    if (etag) {
      cases.push(['If-None-Match same tag', { 'If-None-Match': etag }, 304]);
      cases.push(['If-Range same tag', { Range: 'bytes=0-9', 'If-Range': etag }, 206]);
    }
    for (const [label, headers, status] of cases) {
      const r = await get(bigP(), headers);
      assert.equal(r.status, status, label);
      if (status === 304) assert.equal(r.body.length, 0, label);
      if (status === 200) assert.ok(r.body.equals(data), `${label}: body`);
      if (status === 206) assert.ok(r.body.equals(data.subarray(0, 10)), `${label}: body`);
    }
  });

  test('a modification time with a fraction of a second still matches its Last-Modified', async () => {
    const f = path.join(dir, 'frac.pdf');
    fs.writeFileSync(f, 'frac');
    const t = new Date('2022-01-02T03:04:05.678Z');
    fs.utimesSync(f, t, t);
    const r = await get(H.p(f));
    assert.equal(r.headers['last-modified'], 'Sun, 02 Jan 2022 03:04:05 GMT');
    assert.equal((await get(H.p(f), { 'If-Modified-Since': r.headers['last-modified'] })).status, 304);
    assert.equal((await get(H.p(f), { Range: 'bytes=0-1', 'If-Range': r.headers['last-modified'] })).status, 206);
  });

  test('an empty file: 200 with no bytes, and every range is unsatisfiable', async () => {
    const f = path.join(dir, 'empty.pdf');
    fs.writeFileSync(f, '');
    const r = await get(H.p(f));
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-length'], '0');
    const ranged = await get(H.p(f), { Range: 'bytes=0-' });
    assert.equal(ranged.status, 416);
    assert.equal(ranged.headers['content-range'], 'bytes */0');
  });

  test('k works where no header can be set, and the path may hold & and spaces', async () => {
    const odd = path.join(dir, 'a & b + c.pdf');
    fs.writeFileSync(odd, 'odd');
    const r = await srv.request({ path: `/api/file?path=${encodeURIComponent(H.p(odd))}&k=${srv.token}` });
    assert.equal(r.status, 200);
    assert.equal(r.text, 'odd');
  });

  test('clients that go away mid-download do not stop the server', async () => {
    const f = path.join(dir, 'huge.pdf');
    const fd = fs.openSync(f, 'w');
    fs.ftruncateSync(fd, 256 * 1024 * 1024);
    fs.closeSync(fd);
    for (let i = 0; i < 5; i++) {
      await new Promise((resolve) => {
        const s = net.connect(srv.port, '127.0.0.1', () => s.write(
          `GET /api/file?path=${encodeURIComponent(H.p(f))} HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n\r\n`));
        let got = 0;
        s.on('data', (c) => { got += c.length; if (got > 100000) { s.destroy(); resolve(); } });
        s.on('error', resolve);
      });
    }
    await new Promise((r) => setTimeout(r, 200));
    await srv.alive();
    fs.rmSync(f);
  });

  test('a file that changes between requests is served as it is now', async () => {
    const f = path.join(dir, 'grow.pdf');
    fs.writeFileSync(f, 'one');
    assert.equal((await get(H.p(f))).text, 'one');
    fs.writeFileSync(f, 'twotwo');
    const r = await get(H.p(f));
    assert.equal(r.text, 'twotwo');
    assert.equal(r.headers['content-length'], '6');
  });
});

// Windows file names cannot hold < or >.
const ODD = H.WINE ? 'a&b.pdf' : '<&>.pdf';

describe('stat and pick', () => {
  let srv;
  let dir;
  before(async () => {
    dir = H.tmpDir('zv-stat');
    fs.writeFileSync(path.join(dir, 'a.pdf'), '12345');
    fs.writeFileSync(path.join(dir, 'notes.txt'), '123');
    fs.writeFileSync(path.join(dir, ODD), '1');
    fs.mkdirSync(path.join(dir, 'd.pdf'));
    fs.symlinkSync(path.join(dir, 'a.pdf'), path.join(dir, 'link.pdf'));
    fs.symlinkSync(path.join(dir, 'd.pdf'), path.join(dir, 'dirlink.pdf'));
    fs.symlinkSync(path.join(dir, 'gone.pdf'), path.join(dir, 'dangling.pdf'));
    srv = await H.start({ cwd: dir });
  });
  after(() => srv.stop());

  test('stat answers the file info record; no name or path rule applies', async () => {
    const abs = (n) => H.join(H.p(dir), n);
    const cases = [
      [abs('a.pdf'), { name: 'a.pdf', path: abs('a.pdf'), size: 5 }],
      [abs('notes.txt'), { name: 'notes.txt', path: abs('notes.txt'), size: 3 }],
      ['a.pdf', { name: 'a.pdf', path: 'a.pdf', size: 5 }],
      [abs('d.pdf'), {}],
      [abs('link.pdf'), { name: 'link.pdf', path: abs('link.pdf'), size: 5 }],
      [abs('dirlink.pdf'), {}],
      [abs('dangling.pdf'), {}],
      [abs('missing.pdf'), {}],
      ['', {}],
    ];
    for (const [p, want] of cases) H.expectJSON(await srv.api('stat', { path: p }), 200, jsonText(want));
    if (!H.WINE) {
      // Control characters are escaped the standard way; DEL and non-ASCII are not.
      const odd = 'c\x01\n\t\x7fç\u2028.pdf';
      fs.writeFileSync(path.join(dir, odd), '12');
      H.expectJSON(await srv.api('stat', { path: abs(odd) }), 200, jsonText({ name: odd, path: abs(odd), size: 2 }));
    }
    const r = await srv.api('stat', { path: abs(ODD) });
    assert.ok(r.text.includes(`"name":"${ODD.replace('<', '\\u003c').replace('&', '\\u0026').replace('>', '\\u003e')}"`), r.text);
    assert.deepEqual(JSON.parse(r.text), { name: ODD, path: abs(ODD), size: 1 });
  });

  test('pick answers {} in the serve build', async () => {
    H.expectJSON(await srv.api('pick'), 200, '{}');
  });
});

function parseMultipart(body, boundary) {
  const parts = [];
  const text = body.toString('latin1');
  const delim = `--${boundary}`;
  let i = text.indexOf(delim);
  while (i >= 0) {
    const start = i + delim.length;
    if (text.startsWith('--', start)) break;
    const headEnd = text.indexOf('\r\n\r\n', start);
    const headers = {};
    for (const line of text.slice(start, headEnd).split('\r\n').filter(Boolean)) {
      const c = line.indexOf(':');
      headers[line.slice(0, c).trim().toLowerCase()] = line.slice(c + 1).trim();
    }
    const next = text.indexOf(`\r\n${delim}`, headEnd + 4);
    parts.push({ headers, body: body.subarray(headEnd + 4, next) });
    i = next + 2;
  }
  return parts;
}
