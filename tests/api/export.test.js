// export, import and openext: cleaned names, the export folder rule, the
// reply paths and the set of paths exported in this run.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import * as H from './harness.js';

const { jsonText } = H;

// Requested name -> file name written (the cleanName rule seen through export).
const CLEAN_NAMES = [
  ['../x.pdf', 'x.pdf'],
  ['Ders 1: Giriş?.pdf', 'Ders 1_ Giriş_.pdf'],
  ['Ders 5 - çizimli.pdf', 'Ders 5 - çizimli.pdf'],
  ['', 'belge.pdf'],
  [' .. ', 'belge.pdf'],
  ['.', 'belge.pdf'],
  ['/', 'belge.pdf'],
  ['a\\b.pdf', 'b.pdf'],
  ['C:\\Belgeler\\deep\\c.pdf', 'c.pdf'],
  ['\\\\server\\share\\unc.pdf', 'unc.pdf'],
  ['../../../../../../../../etc/e.pdf', 'e.pdf'],
  ['ab:c.pdf', 'ab_c.pdf'],
  ['a|b<c>d"e*f?.pdf', 'a_b_c_d_e_f_.pdf'],
  ['k\x01l\x1fm\x00n.pdf', 'k_l_m_n.pdf'],
  ['\tt.pdf', '_t.pdf'],
  ['  s p.pdf  ', 's p.pdf'],
  ['\u00a0\u3000u.pdf\u2003', 'u.pdf'],
  ['\u0085v.pdf\u2029', 'v.pdf'],
  ['line\u2028sep\u2029.pdf', 'line\u2028sep\u2029.pdf'],
  ['sayfa 3.png', 'sayfa 3.png'],
  ['a&b<>.pdf', 'a&b__.pdf'],
  ['NUL.pdf', '_NUL.pdf'],
  ['com1.png', '_com1.png'],
  ['dir/LPT1 .pdf', '_LPT1 .pdf'],
];

// Names whose cleaned form is neither a PDF nor a PNG are refused, whatever
// the folder.
const REFUSED_NAMES = ['a/b/', 'dir/sub\\', 'CON', '.bashrc', 'notes.json', 'x.pdf.sh', 'pdf', '.pdf.'];

// Windows treats a drive prefix as part of the path, not of the name.
const WIN_CLEAN_NAMES = [
  ['C:rapor.pdf', 'rapor.pdf'],
];

describe('export', () => {
  let srv;
  let srcDir;
  before(async () => {
    srv = await H.start();
    srcDir = path.join(srv.base, 'src');
    fs.mkdirSync(srcDir);
  });
  after(() => srv.stop());

  const exp = (query, body) => srv.api('export', query, { method: 'POST', body });
  const expectWritten = async (query, body, dirLocal, dirHost, file) => {
    const r = await exp(query, body);
    H.expectJSON(r, 200, jsonText({ path: H.join(dirHost, file) }));
    assert.ok(fs.readFileSync(path.join(dirLocal, file)).equals(Buffer.from(body)), `${file}: content`);
    assert.deepEqual(H.listTmp(dirLocal), []);
    return JSON.parse(r.text).path;
  };

  test('by default into Documents/Zenvar PDF, which is created', async () => {
    assert.ok(!fs.existsSync(path.join(srv.profile, 'Documents')));
    await expectWritten({ name: 'first.pdf' }, 'one', srv.docsDir, srv.docsHost, 'first.pdf');
  });

  test('names are cleaned', async () => {
    const cases = H.WINE ? [...CLEAN_NAMES, ...WIN_CLEAN_NAMES] : CLEAN_NAMES;
    for (const [name, file] of cases) {
      const body = `body of ${JSON.stringify(name)}`;
      await expectWritten({ name }, body, srv.docsDir, srv.docsHost, file);
    }
    // + in the query is a space.
    const r = await srv.request({ path: '/api/export?name=a+b.pdf', method: 'POST', body: 'plus', auth: true });
    H.expectJSON(r, 200, jsonText({ path: H.join(srv.docsHost, 'a b.pdf') }));
    // Nothing landed outside the export folder.
    assert.deepEqual(fs.readdirSync(path.join(srv.profile, 'Documents')), ['Zenvar PDF']);
    assert.deepEqual(fs.readdirSync(srv.profile), ['Documents']);
  });

  test('only .pdf and .png names are written', async () => {
    fs.writeFileSync(path.join(srcDir, 'kaynak.pdf'), '%PDF-1.4 source');
    for (const name of REFUSED_NAMES) {
      for (const src of ['', H.join(H.p(srcDir), 'kaynak.pdf')]) {
        const r = await exp({ name, src }, 'echo owned');
        H.expectJSON(r, 400, jsonText({ error: 'geçersiz dosya adı: yalnızca .pdf ya da .png' }));
      }
    }
    for (const dir of [srcDir, srv.docsDir].filter((d) => fs.existsSync(d)))
      assert.deepEqual(fs.readdirSync(dir).filter((f) => !/\.(pdf|png)$/i.test(f)), [], dir);
    await expectWritten({ name: 'Büyük.PDF' }, 'upper', srv.docsDir, srv.docsHost, 'Büyük.PDF');
    await expectWritten({ name: 'sayfa.PNG' }, 'upper', srv.docsDir, srv.docsHost, 'sayfa.PNG');
  });

  test('a drive-like prefix on Linux still gives a plain name in the export folder', {
    skip: H.WINE && 'Windows drops the prefix: see the Windows rows of the name table',
  }, async () => {
    const r = await exp({ name: 'C:rapor.pdf' }, 'x');
    assert.equal(r.status, 200);
    const written = JSON.parse(r.text).path;
    assert.equal(path.dirname(written), srv.docsDir);
    assert.ok(['rapor.pdf', 'C_rapor.pdf'].includes(path.basename(written)), written);
  });

  test('src decides the folder', async (t) => {
    const srcP = H.p(srcDir);
    const app = srv.appdataHost;
    const parent = path.dirname(srcDir);
    fs.writeFileSync(path.join(srcDir, 'a.pdf'), '%PDF-1.4 source');
    fs.mkdirSync(path.join(parent, 'out'), { recursive: true });
    fs.writeFileSync(path.join(parent, 'out', 'a.pdf'), '%PDF-1.4 source');
    const cases = [
      ['beside an absolute src', H.join(srcP, 'a.pdf'), srcDir, srcP],
      ['src in app data', H.join(app, 'belgeler', 'a.pdf'), srv.docsDir, srv.docsHost],
      ['src directly in app data', H.join(app, 'a.pdf'), srv.docsDir, srv.docsHost],
      ['empty src', '', srv.docsDir, srv.docsHost],
      ['relative src', H.join('rel', 'a.pdf'), srv.docsDir, srv.docsHost],
      ['.. in src is resolved', H.join(srcP, '..', 'out', '.', 'a.pdf'), path.join(parent, 'out'), H.join(H.p(parent), 'out')],
      ['duplicate separators are removed', srcP + H.SEP + H.SEP + 'a.pdf', srcDir, srcP],
    ];
    let n = 0;
    for (const [label, src, dirLocal, dirHost] of cases) {
      const file = `src${n++}.pdf`;
      await t.test(label, () => expectWritten({ name: file, src }, label, dirLocal, dirHost, file));
    }
  });

  test('a src that is not an existing PDF file sends the copy to Documents and makes no folder', async () => {
    const base = srv.base;
    fs.mkdirSync(path.join(base, 'ssh'), { recursive: true });
    fs.writeFileSync(path.join(base, 'ssh', 'x'), 'not a pdf');
    fs.writeFileSync(path.join(base, 'notes.txt'), 'not a pdf');
    fs.mkdirSync(path.join(base, 'dir.pdf'), { recursive: true });
    const cases = [
      ['a folder that is missing', H.join(H.p(base), 'nowhere', 'deeper', 'a.pdf')],
      ['a file that is missing', H.join(H.p(base), 'ssh', 'a.pdf')],
      ['an existing file that is no PDF', H.join(H.p(base), 'ssh', 'x')],
      ['an existing .txt', H.join(H.p(base), 'notes.txt')],
      ['a folder named like a PDF', H.join(H.p(base), 'dir.pdf')],
      ['a folder itself', H.join(H.p(base), 'ssh') + H.SEP],
    ];
    let n = 0;
    for (const [label, src] of cases) {
      const file = `authorized_keys${n++}.pdf`;
      await expectWritten({ name: file, src }, label, srv.docsDir, srv.docsHost, file);
    }
    assert.ok(!fs.existsSync(path.join(base, 'nowhere')), 'a folder was created');
    assert.deepEqual(fs.readdirSync(path.join(base, 'ssh')), ['x']);
  });

  test('the app data test is made on the normalised path', async () => {
    // A PDF directly in app data, so that "beside src" would be app data itself.
    fs.writeFileSync(path.join(srv.appdataDir, 'x.pdf'), '%PDF-1.4');
    fs.writeFileSync(path.join(srv.appdataDir, 'state.json'), '{"v":2}');
    const appdata = H.p(srv.appdata);
    const hidden = [
      appdata + H.SEP + H.SEP + 'Zenvar PDF' + H.SEP + 'x.pdf',
      H.join(appdata, '.', 'Zenvar PDF', 'x.pdf'),
      H.join(appdata, 'Zenvar PDF', 'notlar', '..', 'x.pdf'),
    ];
    for (const src of hidden) {
      await expectWritten({ name: 'x.pdf', src }, 'copy', srv.docsDir, srv.docsHost, 'x.pdf');
    }
    assert.equal(fs.readFileSync(path.join(srv.appdataDir, 'x.pdf'), 'utf8'), '%PDF-1.4');
  });

  test('the app data test follows links and the file system\'s case rule', async () => {
    fs.mkdirSync(path.join(srv.appdataDir, 'belgeler'), { recursive: true });
    fs.writeFileSync(path.join(srv.appdataDir, 'belgeler', 'i.pdf'), '%PDF-1.4 imported');
    // Another folder on Linux, app data itself on Windows.
    const other = H.join(H.p(srv.appdata), 'zenvar pdf', 'belgeler');
    if (H.WINE) {
      await expectWritten({ name: 'case.pdf', src: H.join(other, 'i.pdf') }, 'c', srv.docsDir, srv.docsHost, 'case.pdf');
      return;
    }
    const local = path.join(srv.appdata, 'zenvar pdf', 'belgeler');
    fs.mkdirSync(local, { recursive: true });
    fs.writeFileSync(path.join(local, 'a.pdf'), '%PDF-1.4');
    await expectWritten({ name: 'case.pdf', src: H.join(other, 'a.pdf') }, 'c', local, other, 'case.pdf');
    // A link to an imported file, a linked folder, and a path through
    // /proc all end in app data: the copy goes to the documents folder.
    fs.symlinkSync(path.join(srv.appdataDir, 'belgeler', 'i.pdf'), path.join(srcDir, 'link.pdf'));
    fs.symlinkSync(path.join(srv.appdataDir, 'belgeler'), path.join(srv.base, 'linked'));
    const through = [
      path.join(srcDir, 'link.pdf'),
      path.join(srv.base, 'linked', 'i.pdf'),
      path.join('/proc/self/root', srv.appdataDir, 'belgeler', 'i.pdf'),
    ];
    for (const src of through) await expectWritten({ name: 'linked.pdf', src }, src, srv.docsDir, srv.docsHost, 'linked.pdf');
    assert.deepEqual(fs.readdirSync(path.join(srv.appdataDir, 'belgeler')), ['i.pdf']);
    // A prefix of the name is no folder: "Zenvar PDF2" is outside.
    fs.mkdirSync(path.join(srv.appdata, 'Zenvar PDF2'));
    fs.writeFileSync(path.join(srv.appdata, 'Zenvar PDF2', 'b.pdf'), '%PDF-1.4');
    await expectWritten({ name: 'twin.pdf', src: path.join(srv.appdata, 'Zenvar PDF2', 'b.pdf') }, 't',
      path.join(srv.appdata, 'Zenvar PDF2'), path.join(srv.appdata, 'Zenvar PDF2'), 'twin.pdf');
  });

  test('an existing file is replaced; a missing body writes an empty file', async () => {
    await expectWritten({ name: 'again.pdf' }, 'first version', srv.docsDir, srv.docsHost, 'again.pdf');
    await expectWritten({ name: 'again.pdf' }, 'second', srv.docsDir, srv.docsHost, 'again.pdf');
    const r = await srv.api('export', { name: 'empty.pdf' }, { method: 'POST' });
    assert.equal(r.status, 200);
    assert.equal(fs.statSync(path.join(srv.docsDir, 'empty.pdf')).size, 0);
  });

  test('a write that fails answers its kind and the path is not openable', async () => {
    // A folder where the copy would go, beside an existing source: no kind
    // the user could act on.
    const dir = path.join(srv.base, 'blocked');
    fs.mkdirSync(path.join(dir, 'x.pdf', 'inner'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'a.pdf'), '%PDF-1.4');
    const r = await exp({ name: 'x.pdf', src: H.join(H.p(dir), 'a.pdf') }, 'data');
    assert.equal(r.status, 500);
    assert.equal(r.headers['content-type'], H.JSON_TYPE);
    assert.ok(JSON.parse(r.text).error.length > 0);
    assert.ok(fs.statSync(path.join(dir, 'x.pdf', 'inner')).isDirectory());
    assert.deepEqual(H.listTmp(dir), []);
    H.expectError(await srv.api('openext', { path: H.join(H.p(dir), 'x.pdf') }), 400,
      'yalnızca bu oturumda kaydedilen dosya açılır');

    // A name longer than any file system allows: bad input.
    const long = 'u'.repeat(300) + '.pdf';
    const l = await exp({ name: long }, 'data');
    assert.equal(l.status, 400, l.text);
    assert.equal(l.headers['content-type'], H.JSON_TYPE);
    assert.ok(JSON.parse(l.text).error.length > 0);
    assert.deepEqual(H.listTmp(srv.docsDir), []);
    H.expectError(await srv.api('openext', { path: H.join(srv.docsHost, long) }), 400,
      'yalnızca bu oturumda kaydedilen dosya açılır');
  });
});

describe('openext', () => {
  let srv;
  let log;
  let target;
  before(async () => {
    const base = H.tmpDir('zv-open');
    // A stand-in for the desktop's opener records what it was asked to open.
    const bin = path.join(base, 'bin');
    log = path.join(base, 'opened');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$#" "$@" >> '${log}'\n`, { mode: 0o755 });
    srv = await H.start({ dir: base, env: { PATH: `${bin}:${process.env.PATH}` } });
    const r = await srv.api('export', { name: 'open me.pdf' }, { method: 'POST', body: 'x' });
    target = JSON.parse(r.text).path;
  });
  after(() => srv.stop());

  test('the exact reply path of this run opens', async () => {
    H.expectJSON(await srv.api('openext', { path: target }), 200, 'true');
    if (!H.WINE) {
      const got = await H.until(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8'));
      assert.equal(got, `1\n${target}\n`);
    }
  });

  test('any other text is refused', async () => {
    const other = [target.toUpperCase(), target.replace('open me', 'Open me'), target + ' ', '',
      target.replace(/([\\/])open me/, '$1.$1open me'), H.join(srv.docsHost, 'never.pdf')];
    fs.writeFileSync(path.join(srv.docsDir, 'never.pdf'), 'exists but was not exported');
    for (const p of other) {
      H.expectError(await srv.api('openext', { path: p }), 400, 'yalnızca bu oturumda kaydedilen dosya açılır');
    }
  });

  test('the opener gets the path as one argument, never through a shell', { skip: H.WINE && 'Linux opener' }, async () => {
    fs.rmSync(log, { force: true });
    const name = "a;touch INJ1;$(touch INJ2)`touch INJ3`'\"x.pdf";
    const r = await srv.api('export', { name }, { method: 'POST', body: 'x' });
    const p = JSON.parse(r.text).path;
    H.expectJSON(await srv.api('openext', { path: p }), 200, 'true');
    const got = await H.until(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8'));
    assert.equal(got, `1\n${p}\n`);
    for (const d of [srv.base, srv.docsDir]) {
      assert.deepEqual(fs.readdirSync(d).filter((f) => f.startsWith('INJ')), [], d);
    }
  });

  test('an opener that cannot be started still answers true', { skip: H.WINE && 'Linux opener' }, async () => {
    const alone = await H.start({ env: { PATH: '/nonexistent' } });
    try {
      const r = await alone.api('export', { name: 'x.pdf' }, { method: 'POST', body: 'x' });
      H.expectJSON(await alone.api('openext', { path: JSON.parse(r.text).path }), 200, 'true');
      await alone.alive();
    } finally {
      await alone.stop();
    }
  });

  // Linux asks xdg-mime, Windows the ".pdf" association of the registry.
  test('with this program as the default PDF program, openext and print open nothing and say so', async () => {
    const bin = path.join(srv.base, 'self-bin');
    fs.mkdirSync(bin, { recursive: true });
    fs.writeFileSync(path.join(bin, 'xdg-mime'), '#!/bin/sh\necho zenvar-pdf.desktop\n', { mode: 0o755 });
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\ntouch '${path.join(bin, 'opened')}'\n`, { mode: 0o755 });
    const reg = (...a) => execFileSync('wine', ['reg', ...a], { stdio: 'ignore' });
    // Wine's merged class view lets the machine's entries win over the
    // user's, and its prefix has a ".pdf" of its own: the test's prefix is
    // its own, so the machine's entry is the one changed (and put back).
    const KEY = 'HKLM\\Software\\Classes';
    if (H.WINE) {
      // An installed program as the setup registers it (the file must exist
      // for the association to name it).
      const exe = path.join(srv.base, 'Zenvar PDF', 'zenvar-pdf.exe');
      fs.mkdirSync(path.dirname(exe), { recursive: true });
      fs.copyFileSync(H.SERVE, exe);
      reg('add', `${KEY}\\.pdf`, '/ve', '/d', 'ZenvarTest.PDF', '/f');
      reg('add', `${KEY}\\ZenvarTest.PDF\\shell\\open\\command`, '/ve', '/d', `"${H.p(exe)}" "%1"`, '/f');
    }
    const self = await H.start({ env: { PATH: `${bin}:${process.env.PATH}` } });
    try {
      const r = await self.api('export', { name: 'kendisi.pdf' }, { method: 'POST', body: 'x' });
      const p = JSON.parse(r.text).path;
      H.expectJSON(await self.api('openext', { path: p }), 200, '{"self":true}');
      // The serve program has no print dialog: printing is a hand-over too.
      H.expectJSON(await self.api('print', { path: p }), 200, '{"self":true}');
      H.expectError(await self.api('print', { path: p + 'x' }), 400, 'yalnızca bu oturumda kaydedilen dosya yazdırılır');
      await new Promise((res) => setTimeout(res, 300));
      if (!H.WINE) assert.ok(!fs.existsSync(path.join(bin, 'opened')), 'the default program was started');
    } finally {
      await self.stop();
      if (H.WINE) {
        reg('delete', `${KEY}\\ZenvarTest.PDF`, '/f');
        reg('add', `${KEY}\\.pdf`, '/ve', '/d', 'pdffile', '/f');
      }
    }
  });

  test('a path exported by an earlier run is refused; exporting again allows it', async () => {
    await srv.stop();
    const next = await H.start({ dir: srv.base, env: { PATH: `${path.dirname(log)}/bin:${process.env.PATH}` } });
    try {
      assert.ok(fs.existsSync(path.join(srv.docsDir, 'open me.pdf')));
      H.expectError(await next.api('openext', { path: target }), 400, 'yalnızca bu oturumda kaydedilen dosya açılır');
      await next.api('export', { name: 'open me.pdf' }, { method: 'POST', body: 'y' });
      H.expectJSON(await next.api('openext', { path: target }), 200, 'true');
    } finally {
      await next.stop();
    }
  });
});

describe('import', () => {
  let srv;
  let belgeler;
  before(async () => {
    srv = await H.start();
    belgeler = path.join(srv.appdataDir, 'belgeler');
  });
  after(() => srv.stop());

  test('stores the body under belgeler and answers its file info record', async () => {
    const cases = [
      ['report', 'report.pdf'],
      ['other.PDF', 'other.PDF'],
      ['report.pdf.txt', 'report.pdf.txt.pdf'],
      ['../../evil', 'evil.pdf'],
      ['x\\y.pdf', 'y.pdf'],
      ['', 'belge.pdf'],
      ['Ders 1: Giriş?', 'Ders 1_ Giriş_.pdf'],
    ];
    for (const [name, file] of cases) {
      const body = H.bytes(1000 + file.length, file.length);
      const r = await srv.api('import', { name }, { method: 'POST', body });
      H.expectJSON(r, 200, jsonText({ name: file, path: H.join(srv.appdataHost, 'belgeler', file), size: body.length }));
      assert.ok(fs.readFileSync(path.join(belgeler, file)).equals(body), file);
    }
    assert.deepEqual(fs.readdirSync(srv.appdataDir).sort(), ['belgeler', 'notlar']);
    assert.deepEqual(H.listTmp(belgeler), []);
  });

  test('another file of the same name takes a free name; the same bytes reuse the stored copy', async () => {
    const put = async (name, body) => JSON.parse((await srv.api('import', { name }, { method: 'POST', body })).text);
    const first = await put('Ders.pdf', 'first');
    const second = await put('Ders.pdf', '2nd');
    const third = await put('Ders.pdf', 'third');
    assert.deepEqual([first.name, second.name, third.name], ['Ders.pdf', 'Ders (2).pdf', 'Ders (3).pdf']);
    assert.equal(fs.readFileSync(path.join(belgeler, 'Ders.pdf'), 'utf8'), 'first');
    // Dropped again: the copy already stored under the name or a numbered one.
    assert.deepEqual(await put('Ders.pdf', 'first'), first);
    assert.deepEqual(await put('Ders.pdf', '2nd'), second);
    const f = await srv.api('file', { path: second.path });
    assert.equal(f.status, 200);
    assert.equal(f.text, '2nd');
    assert.deepEqual(H.listTmp(belgeler), []);
    assert.deepEqual(fs.readdirSync(belgeler).filter((n) => n.startsWith('.')), [], 'no staged file is left');
  });
});

describe('what cut-off copies left', () => {
  // Temporary files of copies look like "<copy name>.<12 hex digits>.tmp";
  // only those, and only once nothing has written them for ten minutes, go.
  const old = (f) => { const t = new Date(Date.now() - 20 * 60 * 1000); fs.utimesSync(f, t, t); };
  const bytesIn = (dir, names) => names.reduce((n, f) => n + (fs.existsSync(path.join(dir, f)) ? fs.statSync(path.join(dir, f)).size : 0), 0);
  const plant = (dir, names, size) => {
    fs.mkdirSync(dir, { recursive: true });
    for (const f of names) { fs.writeFileSync(path.join(dir, f), Buffer.alloc(size, 1)); old(path.join(dir, f)); }
  };
  const ours = ['Ders - çizimli.pdf.0123456789ab.tmp', 'Ders - sayfa 2.png.abcdefabcdef.tmp', 'X.PDF.000000000000.tmp'];
  const others = ['notlar.tmp', 'Ders.pdf.tmp', 'Ders.pdf.0123456789AB.tmp', 'Ders.docx.0123456789ab.tmp', 'Ders.pdf.0123456789a.tmp', 'Ders.pdf'];

  test('beside the recent documents and in Documents/Zenvar PDF, at start; others\' files stay', async (t) => {
    const base = H.tmpDir('zv-left');
    const src = path.join(base, 'ders');
    const docs = path.join(base, 'profile', 'Documents', 'Zenvar PDF');
    const unknown = path.join(base, 'elsewhere');
    for (const dir of [src, docs, unknown]) plant(dir, [...ours, ...others], 64 * 1024);
    const fresh = 'Ders - çizimli.pdf.fedcba987654.tmp';
    fs.writeFileSync(path.join(src, fresh), 'a copy being written');
    const state = { v: 2, recent: [{ id: 'f1', path: H.p(path.join(src, 'Ders.pdf')), name: 'Ders' }, null, { path: 7 }] };
    fs.mkdirSync(path.join(base, 'appdata', 'Zenvar PDF'), { recursive: true });
    fs.writeFileSync(path.join(base, 'appdata', 'Zenvar PDF', 'state.json'), JSON.stringify(state));
    const before = bytesIn(src, ours) + bytesIn(docs, ours);
    const srv = await H.start({ dir: base });
    try {
      const gone = await H.until(() => bytesIn(src, ours) + bytesIn(docs, ours) === 0, 10000);
      t.diagnostic(`leftover bytes of copies: ${before} before start, ${bytesIn(src, ours) + bytesIn(docs, ours)} after`);
      assert.ok(gone, `left: ${[...fs.readdirSync(src), ...fs.readdirSync(docs)].join(', ')}`);
      for (const dir of [src, docs]) assert.deepEqual(fs.readdirSync(dir).sort(), [...others, ...(dir === src ? [fresh] : [])].sort(), dir);
      // A folder no copy of the recent list was written into is not looked at.
      assert.deepEqual(fs.readdirSync(unknown).sort(), [...ours, ...others].sort());
    } finally {
      await srv.stop();
    }
  });

  test('in the folder of a copy that failed', async () => {
    const srv = await H.start();
    try {
      const dir = path.join(srv.base, 'full');
      plant(dir, [...ours, ...others], 1024);
      // The copy cannot be written: a folder holds its name.
      fs.mkdirSync(path.join(dir, 'Ders - çizimli.pdf'));
      const r = await srv.api('export', { name: 'Ders - çizimli.pdf', src: H.join(H.p(dir), 'Ders.pdf') }, { method: 'POST', body: 'x' });
      assert.equal(r.status, 500);
      assert.deepEqual(fs.readdirSync(dir).sort(), [...others, 'Ders - çizimli.pdf'].sort());
    } finally {
      await srv.stop();
    }
  });
});
