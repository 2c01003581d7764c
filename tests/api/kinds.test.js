// Write failures by kind, each met for real: a server started on a small
// file system of its own (a full disk), over a read-only folder (no right to
// write) and under a file-size limit (a body larger than one file may be).
// The reply is the kind's status with its words before the failure's text,
// the previous file stays as it was and no temporary file is left behind.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';

// A mount namespace of the server's own (a user namespace where the caller
// is not root) gives it file systems that nobody else sees.
const canConfine = !H.WINE && spawnSync('unshare', ['-Urm', 'true']).status === 0;
const canLimit = !H.WINE && spawnSync('prlimit', ['--fsize=1024', 'true']).status === 0;
const why = H.WINE ? 'the Windows build under Wine has no mount namespaces or file-size limits'
  : 'unshare -Urm is not allowed here';

// A shell that mounts, then starts the server named after it.
const confined = (script) => ['unshare', '-Urm', 'sh', '-c', `set -e; ${script}; exec "$@"`, 'sh'];
const q = (p) => `'${p.replace(/'/g, `'\\''`)}'`;

// The names in `dir` as the server sees them: its mounts are in its own
// namespace, reached through its /proc entry.
const seen = (srv, dir) => fs.readdirSync(`/proc/${srv.child.pid}/root${dir}`).sort();

function expectKind(r, status, words) {
  assert.equal(r.status, status, r.text);
  assert.equal(r.headers['content-type'], H.JSON_TYPE);
  const e = JSON.parse(r.text);
  assert.deepEqual(Object.keys(e), ['error']);
  assert.ok(e.error.startsWith(words + ': '), e.error);
}

const big = (kib) => Buffer.alloc(kib * 1024, 0x61);

describe('a full disk answers 507', { skip: !canConfine && why }, () => {
  let srv;
  let data;
  let docs;
  before(async () => {
    const base = H.tmpDir();
    data = path.join(base, 'appdata', 'Zenvar PDF');
    docs = path.join(base, 'profile', 'Documents', 'Zenvar PDF');
    fs.mkdirSync(data, { recursive: true });
    fs.mkdirSync(docs, { recursive: true });
    srv = await H.start({
      dir: base,
      wrap: confined(`mount -t tmpfs -o size=256k zvdata ${q(data)}; mount -t tmpfs -o size=256k zvdocs ${q(docs)}`),
    });
  });
  after(() => srv.stop());

  test('notes, settings, copies and imports that do not fit leave nothing, and what fits is written', async () => {
    const notlar = path.join(data, 'notlar');
    H.expectJSON(await srv.api('notes', { id: 'a' }, { method: 'POST', body: '{"v":1}' }), 200, 'true');
    expectKind(await srv.api('notes', { id: 'a' }, { method: 'POST', body: big(400) }), 507, 'disk dolu');
    assert.equal((await srv.api('notes', { id: 'a' })).text, '{"v":1}');
    assert.deepEqual(seen(srv, notlar), ['a.json']);

    expectKind(await srv.api('state', {}, { method: 'POST', body: big(400) }), 507, 'disk dolu');
    expectKind(await srv.api('import', { name: 'ders.pdf' }, { method: 'POST', body: big(400) }), 507, 'disk dolu');
    assert.deepEqual(seen(srv, data), ['belgeler', 'notlar']);
    assert.deepEqual(seen(srv, path.join(data, 'belgeler')), []);

    expectKind(await srv.api('export', { name: 'Ders - çizimli.pdf' }, { method: 'POST', body: big(400) }), 507, 'disk dolu');
    assert.deepEqual(seen(srv, docs), []);

    // The space of a failed write is given back at once.
    H.expectJSON(await srv.api('state', {}, { method: 'POST', body: big(100) }), 200, 'true');
    assert.deepEqual(seen(srv, data), ['belgeler', 'notlar', 'state.json']);
  });
});

describe('a folder that may not be written answers 403', { skip: !canConfine && why }, () => {
  let srv;
  let data;
  let lesson;
  before(async () => {
    const base = H.tmpDir();
    data = path.join(base, 'appdata', 'Zenvar PDF');
    lesson = path.join(base, 'Ders');
    fs.mkdirSync(path.join(data, 'notlar'), { recursive: true });
    fs.writeFileSync(path.join(data, 'notlar', 'a.json'), '{"v":1}');
    fs.mkdirSync(lesson);
    fs.writeFileSync(path.join(lesson, 'a.pdf'), '%PDF-1.4');
    const ro = (d) => `mount --bind ${q(d)} ${q(d)}; mount -o remount,bind,ro ${q(d)}`;
    srv = await H.start({ dir: base, wrap: confined(`${ro(data)}; ${ro(lesson)}`) });
  });
  after(() => srv.stop());

  test('notes and settings in a read-only app data folder', async () => {
    expectKind(await srv.api('notes', { id: 'a' }, { method: 'POST', body: '{"v":2}' }), 403, 'erişim izni yok');
    assert.equal(fs.readFileSync(path.join(data, 'notlar', 'a.json'), 'utf8'), '{"v":1}');
    expectKind(await srv.api('state', {}, { method: 'POST', body: '{"v":2}' }), 403, 'erişim izni yok');
    assert.deepEqual(fs.readdirSync(data), ['notlar']);
  });

  test('a copy beside a read-only source is refused; the documents folder takes it', async () => {
    const body = '%PDF-1.4 annotated';
    const beside = { name: 'a - çizimli.pdf', src: path.join(lesson, 'a.pdf') };
    expectKind(await srv.api('export', beside, { method: 'POST', body }), 403, 'erişim izni yok');
    assert.deepEqual(fs.readdirSync(lesson), ['a.pdf']);
    const r = await srv.api('export', { name: beside.name }, { method: 'POST', body });
    assert.equal(r.status, 200, r.text);
    assert.equal(fs.readFileSync(JSON.parse(r.text).path, 'utf8'), body);
  });
});

describe('a body larger than one file may be answers 413', { skip: !canLimit && 'prlimit is missing' }, () => {
  let srv;
  before(async () => {
    // Past the limit a write fails with EFBIG once SIGXFSZ is ignored, as a
    // FAT32 stick refuses a file past 4 GiB.
    srv = await H.start({ wrap: ['sh', '-c', 'trap "" XFSZ; exec prlimit --fsize=131072 "$@"', 'sh'] });
  });
  after(() => srv.stop());

  test('settings, notes and copies past the limit keep the old file and leave nothing', async () => {
    H.expectJSON(await srv.api('state', {}, { method: 'POST', body: '{"v":2}' }), 200, 'true');
    expectKind(await srv.api('state', {}, { method: 'POST', body: big(200) }), 413, 'dosya bu disk için fazla büyük');
    assert.equal(fs.readFileSync(path.join(srv.appdataDir, 'state.json'), 'utf8'), '{"v":2}');
    expectKind(await srv.api('notes', { id: 'a' }, { method: 'POST', body: big(200) }), 413, 'dosya bu disk için fazla büyük');
    expectKind(await srv.api('export', { name: 'x.pdf' }, { method: 'POST', body: big(200) }), 413, 'dosya bu disk için fazla büyük');
    assert.deepEqual(H.listTmp(srv.appdataDir), []);
    assert.deepEqual(H.listTmp(path.join(srv.appdataDir, 'notlar')), []);
    assert.deepEqual(H.listTmp(srv.docsDir), []);
  });
});
