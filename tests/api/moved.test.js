// moved: a PDF's fingerprint, and the notes of the same file taken over
// from the path it had before, with real files moved on disk.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';

const WINDOW = 64 * 1024;
const STROKE = { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [50, 100, 0.5, 80, 120, 0.6] };

// A file that looks like a PDF to the fingerprint: a header, `size` bytes
// in all, and a trailer with an /ID at its end (none with `noId`).
function pdfBytes(size, seed, noId) {
  const id = noId ? '' : `/ID [<${(seed * 2654435761 >>> 0).toString(16).padStart(8, '0')}ABCDEF> <00>] `;
  const trailer = Buffer.from(`\ntrailer\n<< /Size 9 ${id}>>\nstartxref\n0\n%%EOF\n`, 'latin1');
  const head = Buffer.from('%PDF-1.7\n', 'latin1');
  return Buffer.concat([head, H.bytes(size - head.length - trailer.length, seed), trailer]);
}

// The rule, worked out here independently of the host.
function expectedFp(buf, id) {
  const n = Math.min(WINDOW, buf.length);
  const hash = crypto.createHash('sha256').update(buf.subarray(0, n)).update(buf.subarray(buf.length - n)).digest('hex');
  const sha256 = crypto.createHash('sha256').update(buf).digest('hex');
  return { hash, id, sha256, size: buf.length };
}

describe('moved', () => {
  let srv;
  let notlar;
  let seed = 100;
  before(async () => {
    srv = await H.start();
    notlar = path.join(srv.appdataDir, 'notlar');
  });
  after(() => srv.stop());

  const folder = () => fs.mkdtempSync(path.join(srv.base, 'docs-'));
  // A new PDF at `file`, of its own content unless `bytes` are given.
  const put = (file, bytes = pdfBytes(150000, ++seed)) => { fs.writeFileSync(file, bytes); return bytes; };
  const ask = async (file, id, old) => {
    const r = await srv.api('moved', { path: H.p(file), id, ...(old ? { old } : {}) });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.headers['content-type'], H.JSON_TYPE);
    return JSON.parse(r.text);
  };
  const notesFile = (id) => path.join(notlar, `${id}.json`);
  // Notes as the page writes them: the fingerprint before the items.
  const record = (file, fp, ink = [STROKE]) => JSON.stringify({
    v: 1, name: path.basename(file), path: H.p(file), rot: 0, order: null, blanks: {}, fp, ann: { p1: ink },
  });
  // Notes written for the PDF at `file` under `id`, with its fingerprint.
  async function annotate(file, id, text) {
    const { fp } = await ask(file, id);
    const body = text ? text(fp) : record(file, fp);
    H.expectJSON(await srv.api('notes', { id }, { method: 'POST', body }), 200, 'true');
    return fp;
  }

  test('a moved PDF takes its notes over under its new id; the old notes file stays', async () => {
    const [from, to] = [folder(), folder()];
    const bytes = put(path.join(from, 'Ders 5 - çizimli.pdf'), pdfBytes(200000, 7));
    const fp = await annotate(path.join(from, 'Ders 5 - çizimli.pdf'), 'fmovea');
    assert.deepEqual(fp, expectedFp(bytes, (7 * 2654435761 >>> 0).toString(16).padStart(8, '0') + 'abcdef'));
    const stored = fs.readFileSync(notesFile('fmovea'));

    fs.renameSync(path.join(from, 'Ders 5 - çizimli.pdf'), path.join(to, 'Ders 5 - çizimli.pdf'));
    const got = await ask(path.join(to, 'Ders 5 - çizimli.pdf'), 'fmoveb');
    assert.deepEqual(got, { fp, from: H.p(path.join(from, 'Ders 5 - çizimli.pdf')) });
    assert.ok(fs.readFileSync(notesFile('fmoveb')).equals(stored), 'the notes are copied byte for byte');
    assert.ok(fs.readFileSync(notesFile('fmovea')).equals(stored), 'the old notes file is kept as it was');
    assert.deepEqual(H.listTmp(notlar), []);

    // Once it has notes of its own, they are never replaced.
    H.expectJSON(await srv.api('notes', { id: 'fmoveb' }, { method: 'POST', body: '{"v":1,"ann":{}}' }), 200, 'true');
    assert.deepEqual(await ask(path.join(to, 'Ders 5 - çizimli.pdf'), 'fmoveb'), { fp });
    assert.equal(fs.readFileSync(notesFile('fmoveb'), 'utf8'), '{"v":1,"ann":{}}');
  });

  test('which notes are taken: the newest of those whose PDF has gone', async () => {
    // Three notes files of one file: two whose PDF has gone (the newer one
    // wins) and one whose PDF is still there.
    const d = folder();
    const bytes = put(path.join(d, 'a.pdf'));
    put(path.join(d, 'b.pdf'), bytes);
    put(path.join(d, 'c.pdf'), bytes);
    for (const [n, id] of [['a', 'fwhicha'], ['b', 'fwhichb'], ['c', 'fwhichc']]) await annotate(path.join(d, `${n}.pdf`), id);
    const t = Date.now() / 1000;
    fs.utimesSync(notesFile('fwhicha'), t - 300, t - 300);
    fs.utimesSync(notesFile('fwhichb'), t - 100, t - 100);
    fs.utimesSync(notesFile('fwhichc'), t, t);
    fs.renameSync(path.join(d, 'a.pdf'), path.join(d, 'x.pdf'));
    fs.rmSync(path.join(d, 'b.pdf'));
    assert.equal((await ask(path.join(d, 'x.pdf'), 'fwhichx')).from, H.p(path.join(d, 'b.pdf')));

    // Notes of an earlier version record no hash of the whole file: they
    // are still followed by the windows and the /ID they record.
    const e = folder();
    put(path.join(e, 'eski.pdf'));
    await annotate(path.join(e, 'eski.pdf'), 'foldfp', (fp) => record(path.join(e, 'eski.pdf'), { hash: fp.hash, id: fp.id, size: fp.size }));
    fs.renameSync(path.join(e, 'eski.pdf'), path.join(e, 'yeni.pdf'));
    assert.equal((await ask(path.join(e, 'yeni.pdf'), 'foldfpnew')).from, H.p(path.join(e, 'eski.pdf')));

    // The old path holds another file now: the PDF has left it.
    const g = folder();
    put(path.join(g, 'rapor.pdf'));
    await annotate(path.join(g, 'rapor.pdf'), 'freplold');
    fs.renameSync(path.join(g, 'rapor.pdf'), path.join(g, 'rapor-eski.pdf'));
    put(path.join(g, 'rapor.pdf'));
    await annotate(path.join(g, 'rapor.pdf'), 'freplnew');
    const got = await ask(path.join(g, 'rapor-eski.pdf'), 'frepleski');
    assert.equal(got.from, H.p(path.join(g, 'rapor.pdf')));

    // Only what precedes the items is read: notes cut off inside them
    // (several MiB that are no JSON) still name their file, and are copied
    // whole, to be kept by the notes endpoint as damaged at the first write.
    const h = folder();
    put(path.join(h, 'uzun.pdf'));
    await annotate(path.join(h, 'uzun.pdf'), 'fcutold', (fp) => record(path.join(h, 'uzun.pdf'), fp).slice(0, -3) + ',[1,2,'.repeat(1 << 20));
    fs.renameSync(path.join(h, 'uzun.pdf'), path.join(h, 'uzun2.pdf'));
    assert.equal((await ask(path.join(h, 'uzun2.pdf'), 'fcutnew')).from, H.p(path.join(h, 'uzun.pdf')));
    assert.ok(fs.readFileSync(notesFile('fcutnew')).equals(fs.readFileSync(notesFile('fcutold'))));
  });

  test('two identical copies, one drawn on and moved: the other, never touched, opens clean, and so does a third', async () => {
    const d = folder();
    const bytes = put(path.join(d, '9-A.pdf'));
    put(path.join(d, '9-B.pdf'), bytes);
    await annotate(path.join(d, '9-A.pdf'), 'ftwina');
    fs.mkdirSync(path.join(d, 'arsiv'));
    fs.renameSync(path.join(d, '9-A.pdf'), path.join(d, 'arsiv', '9-A.pdf'));
    assert.equal((await ask(path.join(d, 'arsiv', '9-A.pdf'), 'ftwinmoved')).from, H.p(path.join(d, '9-A.pdf')));
    const mark = JSON.parse(fs.readFileSync(path.join(notlar, 'ftwina.tasindi'), 'utf8'));
    assert.equal(mark.path, H.p(path.join(d, 'arsiv', '9-A.pdf')));
    assert.deepEqual(Object.keys(await ask(path.join(d, '9-B.pdf'), 'ftwinb')), ['fp']);
    assert.ok(!fs.existsSync(notesFile('ftwinb')));
    put(path.join(d, '9-C.pdf'), bytes);
    assert.deepEqual(Object.keys(await ask(path.join(d, '9-C.pdf'), 'ftwinc')), ['fp']);

    // Moved on before anything was drawn at its new place: its notes (the
    // bytes taken, naming the first path) follow it again.
    fs.mkdirSync(path.join(d, 'eski'));
    fs.renameSync(path.join(d, 'arsiv', '9-A.pdf'), path.join(d, 'eski', '9-A.pdf'));
    assert.equal((await ask(path.join(d, 'eski', '9-A.pdf'), 'ftwineski')).from, H.p(path.join(d, 'arsiv', '9-A.pdf')));
    assert.deepEqual(Object.keys(await ask(path.join(d, '9-B.pdf'), 'ftwinb2')), ['fp']);
    fs.renameSync(path.join(d, 'eski', '9-A.pdf'), path.join(d, 'arsiv', '9-A.pdf'));

    // Notes written again after they were taken (the file came back and
    // was drawn on) are notes of their own again, to follow the next move.
    fs.renameSync(path.join(d, 'arsiv', '9-A.pdf'), path.join(d, '9-A.pdf'));
    await annotate(path.join(d, '9-A.pdf'), 'ftwina', (fp) => record(path.join(d, '9-A.pdf'), fp, [STROKE, STROKE]));
    fs.renameSync(path.join(d, '9-A.pdf'), path.join(d, '9-A2.pdf'));
    // The notes that followed it to "eski" are older (times may be told
    // only to the second): the newest whose PDF has gone is taken.
    const t = Date.now() / 1000;
    fs.utimesSync(notesFile('ftwineski'), t - 100, t - 100);
    assert.equal((await ask(path.join(d, '9-A2.pdf'), 'ftwina2')).from, H.p(path.join(d, '9-A.pdf')));
  });

  test('notes that are not this file\'s, or not to be replaced, are not taken over', async () => {
    // Two PDFs of one size that differ only between their first and last
    // 64 KiB, without an /ID.
    const twins = (d) => {
      const a = pdfBytes(400000, ++seed, true);
      const b = Buffer.from(a);
      b[200000] ^= 1;
      put(path.join(d, 'a.pdf'), a);
      put(path.join(d, 'b.pdf'), b);
    };
    const cases = [
      ['a copy whose original is still there', async (d) => {
        const bytes = put(path.join(d, 'asil.pdf'));
        await annotate(path.join(d, 'asil.pdf'), 'fnot0a');
        put(path.join(d, 'kopya.pdf'), bytes);
        return { file: path.join(d, 'kopya.pdf'), id: 'fnot0c' };
      }],
      ['another PDF alike in size, first and last 64 KiB, the drawn one still there', async (d) => {
        twins(d);
        await annotate(path.join(d, 'a.pdf'), 'fnot7a');
        return { file: path.join(d, 'b.pdf'), id: 'fnot7b' };
      }],
      ['another PDF alike in size, first and last 64 KiB, the drawn one gone', async (d) => {
        twins(d);
        await annotate(path.join(d, 'a.pdf'), 'fnot8a');
        fs.rmSync(path.join(d, 'a.pdf'));
        return { file: path.join(d, 'b.pdf'), id: 'fnot8b' };
      }],
      ['a copy whose original is still there, with a second notes file of it', async (d) => {
        const bytes = put(path.join(d, 'asil.pdf'));
        put(path.join(d, 'ikinci.pdf'), bytes);
        await annotate(path.join(d, 'asil.pdf'), 'fnot1a');
        await annotate(path.join(d, 'ikinci.pdf'), 'fnot1b');
        put(path.join(d, 'kopya.pdf'), bytes);
        return { file: path.join(d, 'kopya.pdf'), id: 'fnot1c' };
      }],
      ['a different file of the same size where the moved one was', async (d) => {
        const bytes = put(path.join(d, 'a.pdf'));
        await annotate(path.join(d, 'a.pdf'), 'fnot2a');
        fs.rmSync(path.join(d, 'a.pdf'));
        const other = Buffer.from(bytes);
        other[5000] ^= 1;
        put(path.join(d, 'b.pdf'), other);
        return { file: path.join(d, 'b.pdf'), id: 'fnot2b' };
      }],
      ['the new id has notes already, even unreadable ones', async (d) => {
        put(path.join(d, 'a.pdf'));
        await annotate(path.join(d, 'a.pdf'), 'fnot3a');
        fs.renameSync(path.join(d, 'a.pdf'), path.join(d, 'b.pdf'));
        fs.writeFileSync(notesFile('fnot3b'), '{"v":1,"ann":{"p1":[');
        return { file: path.join(d, 'b.pdf'), id: 'fnot3b', keep: '{"v":1,"ann":{"p1":[' };
      }],
      ['the older id of the path has notes', async (d) => {
        put(path.join(d, 'a.pdf'));
        await annotate(path.join(d, 'a.pdf'), 'fnot4a');
        fs.renameSync(path.join(d, 'a.pdf'), path.join(d, 'B.pdf'));
        fs.writeFileSync(notesFile('fnot4lower'), '{"v":1}');
        return { file: path.join(d, 'B.pdf'), id: 'fnot4b', old: 'fnot4lower' };
      }],
      ['matches only in a kept damaged copy and a temporary file', async (d) => {
        put(path.join(d, 'a.pdf'));
        await annotate(path.join(d, 'a.pdf'), 'fnot5a');
        for (const name of ['fnot5a.bozuk-20260101-120000.json', 'fnot5a.json.0123456789ab.tmp', 'fnot5a.json.json']) {
          fs.copyFileSync(notesFile('fnot5a'), path.join(notlar, name));
        }
        fs.rmSync(notesFile('fnot5a'));
        fs.renameSync(path.join(d, 'a.pdf'), path.join(d, 'b.pdf'));
        return { file: path.join(d, 'b.pdf'), id: 'fnot5b' };
      }],
      ['the fingerprint written after the items', async (d) => {
        put(path.join(d, 'a.pdf'));
        await annotate(path.join(d, 'a.pdf'), 'fnot6a', (fp) => JSON.stringify({ v: 1, path: H.p(path.join(d, 'a.pdf')), ann: { p1: [STROKE] }, fp }));
        fs.renameSync(path.join(d, 'a.pdf'), path.join(d, 'b.pdf'));
        return { file: path.join(d, 'b.pdf'), id: 'fnot6b' };
      }],
    ];
    for (const [what, setUp] of cases) {
      const c = await setUp(folder());
      const got = await ask(c.file, c.id, c.old);
      assert.deepEqual(Object.keys(got), ['fp'], what);
      if (c.keep) assert.equal(fs.readFileSync(notesFile(c.id), 'utf8'), c.keep, what);
      else assert.ok(!fs.existsSync(notesFile(c.id)), what);
    }
  });

  test('outside input is checked as the other endpoints check it; an unreadable file has no fingerprint', async () => {
    const d = folder();
    put(path.join(d, 'a.pdf'));
    const abs = H.p(path.join(d, 'a.pdf'));
    for (const [q, word] of [
      [{ path: 'a.pdf', id: 'fok' }, 'geçersiz dosya'],
      [{ path: H.p(path.join(d, 'a.txt')), id: 'fok' }, 'geçersiz dosya'],
      [{ path: H.p(d), id: 'fok' }, 'geçersiz dosya'],
      [{ id: 'fok' }, 'geçersiz dosya'],
      [{ path: abs, id: '../state' }, 'geçersiz kimlik'],
      [{ path: abs }, 'geçersiz kimlik'],
      [{ path: abs, id: 'a'.repeat(81) }, 'geçersiz kimlik'],
      [{ path: abs, id: 'fok', old: 'x.y' }, 'geçersiz kimlik'],
    ]) H.expectError(await srv.api('moved', q), 400, word);
    H.expectJSON(await srv.api('moved', { path: H.p(path.join(d, 'yok.pdf')), id: 'fgone' }), 200, '{"fp":null}');
    fs.mkdirSync(path.join(d, 'klasor.pdf'));
    H.expectJSON(await srv.api('moved', { path: H.p(path.join(d, 'klasor.pdf')), id: 'fgone' }), 200, '{"fp":null}');
    assert.ok(!fs.existsSync(notesFile('fok')) && !fs.existsSync(notesFile('fgone')));
    H.expectError(await srv.request({ path: `/api/moved?path=${encodeURIComponent(abs)}&id=fok` }), 403, 'yetkisiz');
  });
});
