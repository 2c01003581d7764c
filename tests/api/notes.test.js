// notes: the id rule, bytes stored and read back unchanged, and the atomic
// write under concurrent and failed uploads.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import * as H from './harness.js';

describe('notes', () => {
  let srv;
  let notlar;
  before(async () => {
    srv = await H.start();
    notlar = path.join(srv.appdataDir, 'notlar');
  });
  after(() => srv.stop());

  const read = (id, method = 'GET') => srv.api('notes', { id }, { method });
  const write = (id, body) => srv.api('notes', { id }, { method: 'POST', body });
  const expectRead = (r, text) => {
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], H.JSON_TYPE);
    assert.equal(r.text, text);
  };

  test('the notlar folder exists from start', () => {
    assert.ok(fs.statSync(notlar).isDirectory());
  });

  test('ids outside ^[a-zA-Z0-9_-]{1,80}$ are refused whatever the method', async () => {
    const bad = ['', 'a'.repeat(81), 'a.b', '..', '.', 'a/b', 'a\\b', '../x', 'a b', 'ş', 'abc\n',
      '\nabc', 'a\0', 'a+b', '%41'];
    for (const id of bad) {
      for (const method of ['GET', 'POST', 'DELETE']) {
        H.expectError(await srv.api('notes', { id }, { method, body: method === 'POST' ? '{}' : undefined }),
          400, 'geçersiz kimlik');
      }
    }
    H.expectError(await srv.request({ path: '/api/notes', auth: true }), 400, 'geçersiz kimlik');
    assert.deepEqual(fs.readdirSync(notlar), []);
    assert.deepEqual(fs.readdirSync(srv.appdataDir).sort(), ['notlar']);
  });

  test('ids inside the pattern are accepted, 80 characters included', async () => {
    for (const id of ['a', 'a'.repeat(80), 'A-z_09', '-', '_', 'f0e1d2c3b4a59687']) {
      H.expectJSON(await write(id, `"${id}"`), 200, 'true');
      expectRead(await read(id), `"${id}"`);
      assert.ok(fs.existsSync(path.join(notlar, `${id}.json`)), id);
    }
  });

  test('the first id counts; a form body does not supply one', async () => {
    const r = await srv.request({ path: '/api/notes?id=first&id=..%2Fsecond', method: 'POST', body: '[1]', auth: true });
    H.expectJSON(r, 200, 'true');
    assert.equal(fs.readFileSync(path.join(notlar, 'first.json'), 'utf8'), '[1]');
    H.expectError(await srv.request({
      path: '/api/notes', method: 'POST', body: 'id=form', auth: true,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    }), 400, 'geçersiz kimlik');
  });

  test('a missing notes file reads as the four bytes null', async () => {
    expectRead(await read('nothere'), 'null');
  });

  test('POST stores the bytes exactly; reads return them unchanged or null', async () => {
    const cases = [
      ['{ "v" : 1 ,\n  "p" : { } }', '{ "v" : 1 ,\n  "p" : { } }'],
      ['{"s":"<&>\u2028"}', '{"s":"<&>\u2028"}'],
      ['[1, 2.50, 1e3]\n', '[1, 2.50, 1e3]\n'],
      ['{"v":1', 'null'],
      ['', 'null'],
      [Buffer.from([0xff, 0xfe, 0x00, 0x7b]), 'null'],
    ];
    for (const [body, want] of cases) {
      H.expectJSON(await write('doc', body), 200, 'true');
      assert.ok(fs.readFileSync(path.join(notlar, 'doc.json')).equals(Buffer.from(body)), 'stored bytes');
      for (const method of ['GET', 'PUT', 'DELETE', 'OPTIONS']) {
        expectRead(await read('doc', method), want);
      }
    }
    assert.ok(fs.existsSync(path.join(notlar, 'doc.json')), 'a DELETE must not delete');
  });

  test('only the method POST exactly writes', async () => {
    H.expectJSON(await write('meth', '{"a":1}'), 200, 'true');
    const out = await srv.raw(`post /api/notes?id=meth HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n` +
      'Content-Length: 7\r\nConnection: close\r\n\r\n{"b":2}');
    if (/^HTTP\/1\.1 200/.test(out)) assert.ok(out.endsWith('{"a":1}'), out);
    assert.equal(fs.readFileSync(path.join(notlar, 'meth.json'), 'utf8'), '{"a":1}');
  });

  test('a chunked upload of several MiB is stored whole', async () => {
    const body = H.bytes(3 * 1024 * 1024 + 17, 3);
    const r = await new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: srv.port, method: 'POST', path: '/api/notes?id=big',
        headers: { Host: srv.host, 'X-ZV': srv.token }, setHost: false, agent: false,
      }, (res) => { let t = ''; res.on('data', (c) => { t += c; }); res.on('end', () => resolve({ status: res.statusCode, t })); });
      req.on('error', reject);
      for (let i = 0; i < body.length; i += 65521) req.write(body.subarray(i, i + 65521));
      req.end();
    });
    assert.deepEqual(r, { status: 200, t: 'true\n' });
    assert.ok(fs.readFileSync(path.join(notlar, 'big.json')).equals(body));
  });

  test('concurrent writers to one id leave one complete body and no .tmp', async () => {
    const N = 8;
    const SIZE = 1 << 20;
    const bodies = Array.from({ length: N }, (_, i) => Buffer.alloc(SIZE, 0x41 + i));
    const reqs = [];
    const done = bodies.map((_, i) => new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: srv.port, method: 'POST', path: '/api/notes?id=race',
        headers: { Host: srv.host, 'X-ZV': srv.token, 'Content-Length': SIZE }, setHost: false, agent: false,
      }, (res) => { let t = ''; res.on('data', (c) => { t += c; }); res.on('end', () => resolve(`${res.statusCode} ${t}`)); });
      req.on('error', reject);
      reqs[i] = req;
    }));
    // Interleave the uploads so that every writer is mid-body at once.
    const CH = 64 * 1024;
    for (let off = 0; off < SIZE; off += CH) {
      for (let i = 0; i < N; i++) reqs[i].write(bodies[i].subarray(off, off + CH));
      await new Promise((r) => setImmediate(r));
    }
    reqs.forEach((r) => r.end());
    assert.deepEqual(await Promise.all(done), Array(N).fill('200 true\n'));
    const got = fs.readFileSync(path.join(notlar, 'race.json'));
    assert.equal(got.length, SIZE);
    assert.ok(bodies.some((b) => b.equals(got)), 'the target mixes several bodies');
    assert.deepEqual(H.listTmp(notlar).filter((f) => f.startsWith('race.')), []);
  });

  test('a write based on an older revision is refused with 409 and changes nothing', async () => {
    const tag = (r) => r.headers.etag;
    const missing = await read('rev');
    assert.equal(tag(missing), '"none"', 'a missing file has its own revision');
    const first = await srv.api('notes', { id: 'rev', rev: 'none' }, { method: 'POST', body: '{"a":1}' });
    H.expectJSON(first, 200, 'true');
    assert.equal(tag(first), tag(await read('rev')), 'the write answers the revision a read then gives');
    assert.notEqual(tag(first), '"none"');
    // Another view still based on the missing file, and one based on the
    // revision before the last write.
    for (const [rev, body] of [['none', '{"b":2}'], ['0123456789abcdef', '{"c":3}'], ['', '{"d":4}']]) {
      H.expectError(await srv.api('notes', { id: 'rev', rev }, { method: 'POST', body }), 409,
        'not dosyası bu arada başka bir pencereden değişti');
      expectRead(await read('rev'), '{"a":1}');
    }
    const second = await srv.api('notes', { id: 'rev', rev: tag(first).slice(1, -1) }, { method: 'POST', body: '{"a":1,"e":5}' });
    H.expectJSON(second, 200, 'true');
    expectRead(await read('rev'), '{"a":1,"e":5}');
    // The same bytes, the same revision; other bytes of the same length, another.
    H.expectJSON(await write('rev2', '{"a":1,"e":5}'), 200, 'true');
    assert.equal(tag(await read('rev2')), tag(second));
    H.expectJSON(await write('rev2', '{"a":1,"e":6}'), 200, 'true');
    assert.notEqual(tag(await read('rev2')), tag(second));
    assert.deepEqual(H.listTmp(notlar).filter((f) => f.startsWith('rev')), []);
  });

  test('a revision that cannot be read refuses the write and changes nothing', async () => {
    H.expectJSON(await write('badrev', '{"a":1}'), 200, 'true');
    for (const rev of ['%', '%zz', '%4', 'ab%g0']) {
      const r = await srv.request({ auth: true, method: 'POST', path: `/api/notes?id=badrev&rev=${rev}`, body: '{"b":2}' });
      H.expectError(r, 400, 'geçersiz sürüm');
      expectRead(await read('badrev'), '{"a":1}');
    }
    assert.deepEqual(H.listTmp(notlar).filter((f) => f.startsWith('badrev')), []);
  });

  test('notes and settings are the user\'s alone: files 0600, folders 0700', { skip: H.WINE && 'Linux modes' }, async () => {
    H.expectJSON(await write('private', '{"a":1}'), 200, 'true');
    H.expectJSON(await srv.api('state', {}, { method: 'POST', body: '{"v":2}' }), 200, 'true');
    H.expectJSON(await srv.api('inkpic', { id: 'private', p: 'p1' }, { method: 'POST', body: 'x' }), 200, 'true');
    const mode = (f) => (fs.statSync(f).mode & 0o777).toString(8);
    assert.equal(mode(path.join(notlar, 'private.json')), '600');
    assert.equal(mode(path.join(srv.appdataDir, 'state.json')), '600');
    assert.equal(mode(path.join(srv.appdataDir, 'cizimler', 'private.p1')), '600');
    assert.equal(mode(path.join(srv.appdataDir, 'cizimler')), '700');
    assert.equal(mode(notlar), '700');
  });

  test('of concurrent writers based on one revision, exactly one lands', async () => {
    H.expectJSON(await write('both', '{"base":true}'), 200, 'true');
    const base = (await read('both')).headers.etag.slice(1, -1);
    const SIZE = 1 << 20;
    const bodies = [0x41, 0x42, 0x43, 0x44].map((c) => Buffer.alloc(SIZE, c));
    const reqs = [];
    const done = bodies.map((_, i) => new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: srv.port, method: 'POST', path: `/api/notes?id=both&rev=${base}`,
        headers: { Host: srv.host, 'X-ZV': srv.token, 'Content-Length': SIZE }, setHost: false, agent: false,
      }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
      req.on('error', reject);
      reqs[i] = req;
    }));
    for (let off = 0; off < SIZE; off += 65536) {
      for (const r of reqs) r.write(bodies[reqs.indexOf(r)].subarray(off, off + 65536));
      await new Promise((r) => setImmediate(r));
    }
    reqs.forEach((r) => r.end());
    const codes = await Promise.all(done);
    assert.deepEqual(codes.slice().sort(), [200, 409, 409, 409]);
    assert.ok(fs.readFileSync(path.join(notlar, 'both.json')).equals(bodies[codes.indexOf(200)]));
    assert.deepEqual(H.listTmp(notlar).filter((f) => f.startsWith('both.')), []);
  });

  test('a reader during writes sees one whole body, never a part', async () => {
    const mk = (c) => JSON.stringify({ fill: c.repeat(300000) });
    const bodies = [mk('a'), mk('b')];
    H.expectJSON(await write('live', bodies[0]), 200, 'true');
    let writing = true;
    const failed = [];
    const writer = (async () => {
      for (let i = 1; i <= 20; i++) {
        const r = await write('live', bodies[i % 2]);
        if (r.status !== 200) failed.push(`${r.status} ${r.text}`);
      }
      writing = false;
    })();
    const seen = [];
    while (writing) seen.push((await read('live')).text);
    await writer;
    assert.deepEqual(failed, [], 'a write failed while the file was being read');
    const bad = seen.filter((t) => !bodies.includes(t));
    assert.deepEqual(bad.map((t) => `${t.length} bytes: ${t.slice(0, 20)}…`), [], `${bad.length} of ${seen.length} reads`);
  });

  test('an upload cut off mid-body leaves the old target and no .tmp', async () => {
    for (const chunked of [false, true]) {
      const target = path.join(notlar, 'cut.json');
      H.expectJSON(await write('cut', '{"old":true}'), 200, 'true');
      await new Promise((resolve) => {
        const s = net.connect(srv.port, '127.0.0.1', () => {
          const len = chunked ? 'Transfer-Encoding: chunked' : 'Content-Length: 1000000';
          s.write(`POST /api/notes?id=cut HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n${len}\r\n\r\n`);
          s.write(chunked ? `10000\r\n${'x'.repeat(0x10000)}\r\n10000\r\nxxxx` : 'x'.repeat(300000));
          setTimeout(() => { s.destroy(); resolve(); }, 300);
        });
        s.on('error', () => {});
      });
      const left = () => H.listTmp(notlar).filter((f) => f.startsWith('cut.'));
      const clean = await H.until(() => left().length === 0);
      assert.ok(clean, `a .tmp is left behind (chunked: ${chunked}): ${left()}`);
      assert.equal(fs.readFileSync(target, 'utf8'), '{"old":true}', `chunked: ${chunked}`);
      expectRead(await read('cut'), '{"old":true}');
    }
  });

  test('a write whose folder is a file answers 404 (no such folder) and stores nothing', async () => {
    fs.rmSync(notlar, { recursive: true, force: true });
    fs.writeFileSync(notlar, 'not a folder');
    try {
      const r = await write('x', '{}');
      assert.equal(r.status, 404);
      assert.equal(r.headers['content-type'], H.JSON_TYPE);
      assert.ok(JSON.parse(r.text).error.length > 0);
      assert.equal(fs.readFileSync(notlar, 'utf8'), 'not a folder');
      expectRead(await read('x'), 'null');
    } finally {
      fs.rmSync(notlar, { force: true });
      fs.mkdirSync(notlar);
    }
  });

  test('a write whose target is a folder fails and leaves that folder alone; the next one succeeds', async () => {
    fs.mkdirSync(path.join(notlar, 'dir.json', 'inside'), { recursive: true });
    const r = await write('dir', '{}');
    assert.equal(r.status, 500);
    assert.ok(JSON.parse(r.text).error.length > 0);
    assert.ok(fs.statSync(path.join(notlar, 'dir.json', 'inside')).isDirectory());
    expectRead(await read('dir'), 'null');
    // The failed write leaves no temporary file behind.
    assert.deepEqual(H.listTmp(notlar).filter((f) => f.startsWith('dir.')), []);
    fs.rmSync(path.join(notlar, 'dir.json'), { recursive: true });
    H.expectJSON(await write('dir', '{"ok":1}'), 200, 'true');
    expectRead(await read('dir'), '{"ok":1}');
    assert.deepEqual(H.listTmp(notlar).filter((f) => f.startsWith('dir.')), []);
  });

  test('a folder at the name "<id>.json.tmp" does not block saving', async () => {
    fs.mkdirSync(path.join(notlar, 'q.json.tmp', 'inside'), { recursive: true });
    for (const body of ['{"v":1}', '{"v":2}']) {
      H.expectJSON(await write('q', body), 200, 'true');
      expectRead(await read('q'), body);
    }
    assert.ok(fs.statSync(path.join(notlar, 'q.json.tmp', 'inside')).isDirectory());
  });

  test('temporary files that a kill left behind go with the next save', async () => {
    const left = path.join(notlar, 'k.json.0123456789ab.tmp');
    const fresh = path.join(notlar, 'k.json.abcdefabcdef.tmp');
    fs.writeFileSync(left, 'cut off');
    fs.writeFileSync(fresh, 'may still be written');
    const hourAgo = new Date(Date.now() - 3600 * 1000);
    fs.utimesSync(left, hourAgo, hourAgo);
    H.expectJSON(await write('k', '{"v":1}'), 200, 'true');
    assert.ok(!fs.existsSync(left), 'an old temporary file stayed');
    assert.ok(fs.existsSync(fresh), 'a fresh temporary file was removed');
  });
});

describe('notes files that cannot be read', () => {
  let srv;
  let notlar;
  before(async () => {
    srv = await H.start();
    notlar = path.join(srv.appdataDir, 'notlar');
  });
  after(() => srv.stop());

  const write = (id, body) => srv.api('notes', { id }, { method: 'POST', body });
  const nest = (n) => '['.repeat(n) + ']'.repeat(n);
  const keptOf = (id) => fs.readdirSync(notlar).filter((f) => f.startsWith(id + '.bozuk-'));

  test('the first write over one keeps its bytes beside it and names the copy', async () => {
    const damaged = [
      ['cut', '{"v":1,"ann":{"p1":[{"t":"s","p":[1,2'],
      ['binary', Buffer.from([0xff, 0xfe, 0x00, 0x7b])],
      ['empty', ''],
      ['deep', `{"v":1,"x":${nest(64)}}`],
      ['list', '[{"v":1}]'],
    ];
    for (const [id, bytes] of damaged) {
      fs.writeFileSync(path.join(notlar, id + '.json'), bytes);
      const r = await write(id, '{"v":1,"ann":{}}');
      assert.equal(r.status, 200, id);
      const { kept } = JSON.parse(r.text);
      assert.match(kept, new RegExp(`^notlar[/\\\\]${id}\\.bozuk-\\d{8}-\\d{6}\\.json$`), id);
      // The name the host gives uses its own separator (a backslash on Windows).
      const name = kept.split(/[\\/]/).pop();
      assert.deepEqual(keptOf(id), [name], id);
      assert.ok(fs.readFileSync(path.join(notlar, name)).equals(Buffer.from(bytes)), id + ': bytes kept as they were');
      assert.equal(fs.readFileSync(path.join(notlar, id + '.json'), 'utf8'), '{"v":1,"ann":{}}', id);
      // Later writes replace what the page wrote itself.
      H.expectJSON(await write(id, '{"v":1}'), 200, 'true');
      assert.equal(keptOf(id).length, 1, id);
    }
  });

  test('a file that stays damaged keeps only its newest three copies', async () => {
    // Copies of earlier runs (five, as after five restarts), of another id
    // whose name begins alike, and a file of the user's that only looks
    // like one.
    const earlier = ['20260101-080000', '20260102-080000', '20260103-080000', '20260103-080000-2', '20260104-080000'];
    for (const t of earlier) fs.writeFileSync(path.join(notlar, `again.bozuk-${t}.json`), 'old ' + t);
    fs.writeFileSync(path.join(notlar, 'again2.bozuk-20260101-080000.json'), 'other id');
    fs.writeFileSync(path.join(notlar, 'again.bozuk-eski.json'), 'not ours');
    fs.writeFileSync(path.join(notlar, 'again.json'), '{"v":1,"ann":');
    const r = await write('again', '{"v":1}');
    const name = JSON.parse(r.text).kept.split(/[\\/]/).pop();
    assert.deepEqual(keptOf('again').sort(), [
      'again.bozuk-20260103-080000-2.json', 'again.bozuk-20260104-080000.json', name, 'again.bozuk-eski.json',
    ].sort());
    assert.deepEqual(keptOf('again2'), ['again2.bozuk-20260101-080000.json']);
  });

  test('readable files, nesting up to the limit and missing files keep nothing', async () => {
    const fine = [['plain', '{"v":1,"ann":{"p1":[]}}'], ['nested', `{"v":1,"x":${nest(63)}}`], ['absent', null]];
    for (const [id, bytes] of fine) {
      if (bytes !== null) fs.writeFileSync(path.join(notlar, id + '.json'), bytes);
      H.expectJSON(await write(id, '{"v":1}'), 200, 'true');
      assert.deepEqual(keptOf(id), [], id);
    }
  });
});
