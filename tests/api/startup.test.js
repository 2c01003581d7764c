// Start-up: page address and token, the Host check, the launch file rule, and
// how the process ends.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';

describe('page address and token', () => {
  test('an empty dev token gives a fresh random 32-digit token per run', async () => {
    const a = await H.start({ token: '' });
    const b = await H.start({ token: '' });
    try {
      assert.match(a.token, /^[0-9a-f]{32}$/);
      assert.match(b.token, /^[0-9a-f]{32}$/);
      assert.notEqual(a.token, b.token);
      assert.notEqual(a.port, b.port);
      // Each refuses the other's token, by header and by k.
      for (const [srv, other] of [[a, b], [b, a]]) {
        H.expectError(await srv.request({ path: '/api/boot', headers: { 'X-ZV': other.token } }), 403, 'yetkisiz');
        H.expectError(await srv.request({ path: `/api/boot?k=${other.token}` }), 403, 'yetkisiz');
        assert.equal((await srv.request({ path: `/api/boot?k=${srv.token}` })).status, 200);
      }
    } finally {
      await a.stop();
      await b.stop();
    }
  });

  test('a non-empty dev token is used unchanged, with no escaping in the address', async () => {
    const token = 'dev token+&=/x';
    const srv = await H.start({ token });
    try {
      assert.equal(srv.url, `http://127.0.0.1:${srv.port}/?k=${token}`);
      assert.equal((await srv.request({ path: '/api/boot', headers: { 'X-ZV': token } })).status, 200);
      // k is URL-decoded: percent escapes, and + read as a space.
      assert.equal((await srv.request({ path: `/api/boot?k=${encodeURIComponent(token)}` })).status, 200);
      assert.equal((await srv.request({ path: '/api/boot?k=dev+token%2B%26%3D%2Fx' })).status, 200);
      H.expectError(await srv.request({ path: '/api/boot?k=dev%20token' }), 403, 'yetkisiz');
    } finally {
      await srv.stop();
    }
  });
});

describe('Host check', () => {
  let srv;
  before(async () => { srv = await H.start(); });
  after(() => srv.stop());

  const wrongHosts = (port) => [
    ['localhost', `localhost:${port}`],
    ['upper case name', `LOCALHOST:${port}`],
    ['no port', '127.0.0.1'],
    ['other port', `127.0.0.1:${port + 1}`],
    ['leading zero in port', `127.0.0.1:0${port}`],
    ['IPv6 loopback', `[::1]:${port}`],
    ['empty', ''],
    ['missing', null],
  ];

  test('anything but the exact listener address answers 403 with an empty body', async () => {
    for (const [label, host] of wrongHosts(srv.port)) {
      for (const p of ['/', '/api/boot', '/api/nope', '/lib/pdf.min.js']) {
        const r = await srv.request({ path: p, host, auth: true });
        assert.equal(r.status, 403, `${label} ${p}`);
        assert.equal(r.body.length, 0, `${label} ${p}: body must be empty`);
      }
    }
  });

  test('the exact address passes, and the check comes before authentication', async () => {
    assert.equal((await srv.request({ path: '/' })).status, 200);
    const r = await srv.request({ path: '/api/boot', host: `localhost:${srv.port}` });
    assert.equal(r.status, 403);
    assert.equal(r.text, '');
  });
});

describe('launch file', () => {
  let dir;
  before(() => {
    dir = H.tmpDir('zv-launch');
    fs.writeFileSync(path.join(dir, 'a.pdf'), 'AAAA');
    fs.writeFileSync(path.join(dir, 'b.txt'), 'B');
    fs.writeFileSync(path.join(dir, 'Belge.PDF'), '%PDF-1.4 belge');
    fs.writeFileSync(path.join(dir, 'doc.pdf.txt'), 'x');
    fs.writeFileSync(path.join(dir, 'a&b.pdf'), '12345');
    fs.mkdirSync(path.join(dir, 'x.pdf'));
    fs.mkdirSync(path.join(dir, 'sub'));
  });

  // The boot reply's launch record, and `launchAsked` (undefined when absent).
  const bootOf = async (args, cwd) => {
    const srv = await H.start({ args, cwd: cwd || dir });
    try {
      const r = await srv.api('boot');
      assert.equal(r.status, 200);
      const j = JSON.parse(r.text);
      return { launch: j.launch, asked: j.launchAsked };
    } finally {
      await srv.stop();
    }
  };
  const launchOf = async (args, cwd) => (await bootOf(args, cwd)).launch;
  // A record in the launch folder; built when the test runs, after `dir` is made.
  const rec = (name, size) => () => ({ name, path: H.join(H.p(dir), name), size });
  // An argument that names no launch file still reaches the page, which
  // opens it to tell the teacher why it does not open.
  const asked = (name) => () => ({ name, path: H.join(H.p(dir), name) });

  const cases = [
    ['no argument', [], {}],
    ['only the last argument counts (a.pdf b.txt)', ['a.pdf', 'b.txt'], {}, asked('b.txt')],
    ['the last argument is taken (b.txt a.pdf)', ['b.txt', 'a.pdf'], rec('a.pdf', 4)],
    ['upper-case extension', ['Belge.PDF'], rec('Belge.PDF', 14)],
    ['.pdf not last', ['doc.pdf.txt'], {}, asked('doc.pdf.txt')],
    ['folder named x.pdf', ['x.pdf'], {}, asked('x.pdf')],
    ['missing file', ['gone.pdf'], {}, asked('gone.pdf')],
  ];
  const value = (v) => (typeof v === 'function' ? v() : v);
  for (const [label, args, want, wantAsked] of cases) {
    test(label, async () => assert.deepEqual(await bootOf(args), { launch: value(want), asked: value(wantAsked) }));
  }

  test('a relative argument with .. is resolved against the working directory', async () => {
    const sub = path.join(dir, 'sub');
    const got = await launchOf(['../a.pdf'], sub);
    // Made absolute; whether .. is folded away is the platform's business.
    const folded = H.join(H.p(dir), 'a.pdf');
    const kept = H.join(H.p(sub), '..', 'a.pdf');
    assert.ok(got.path === folded || got.path === kept, `path ${got.path}`);
    assert.deepEqual({ ...got, path: 0 }, { name: 'a.pdf', path: 0, size: 4 });
  });

  test('an absolute argument is kept as given; & is escaped in the reply', async () => {
    const srv = await H.start({ args: [H.p(path.join(dir, 'a&b.pdf'))] });
    try {
      const r = await srv.api('boot');
      const want = { name: 'a&b.pdf', path: H.join(H.p(dir), 'a&b.pdf'), size: 5 };
      H.expectJSON(r, 200, H.jsonText({ app: true, caseSensitive: H.CASE_SENSITIVE, launch: want, state: null }));
    } finally {
      await srv.stop();
    }
  });

  test('a launch file deleted after start gives {}', async () => {
    const f = path.join(dir, 'later.pdf');
    fs.writeFileSync(f, 'x');
    const srv = await H.start({ args: ['later.pdf'], cwd: dir });
    try {
      assert.deepEqual(JSON.parse((await srv.api('boot')).text).launch, rec('later.pdf', 1)());
      fs.unlinkSync(f);
      const gone = JSON.parse((await srv.api('boot')).text);
      assert.deepEqual([gone.launch, gone.launchAsked], [{}, { name: 'later.pdf', path: H.join(H.p(dir), 'later.pdf') }]);
    } finally {
      await srv.stop();
    }
  });
});

describe('names that are not UTF-8', { skip: H.WINE && 'Linux names are bytes' }, () => {
  // "Dersığ.pdf" in ISO-8859-9, as files from an old archive are named.
  const RAW = Buffer.from([0x44, 0x65, 0x72, 0x73, 0xfd, 0xf0]);
  // Each stray byte reaches the page as U+10FE00 + the byte.
  const PAGE = 'Ders\u{10FEFD}\u{10FEF0}';

  test('a launch file so named is opened, served and copied by its bytes', async () => {
    const dir = H.tmpDir('zv-raw');
    const file = Buffer.concat([Buffer.from(dir + '/'), RAW, Buffer.from('.pdf')]);
    fs.writeFileSync(file, '%PDF-1.4 eski');
    // The shell gives the server the name's bytes as they are.
    const srv = await H.start({ shell: 'exec "$0" "$PWD"/Ders*.pdf', cwd: dir });
    try {
      const { launch } = JSON.parse((await srv.api('boot')).text);
      assert.deepEqual(launch, { name: `${PAGE}.pdf`, path: `${dir}/${PAGE}.pdf`, size: 13 });
      const f = await srv.api('file', { path: launch.path });
      assert.equal(f.status, 200);
      assert.equal(f.text, '%PDF-1.4 eski');
      assert.deepEqual(JSON.parse((await srv.api('stat', { path: launch.path })).text), launch);
      const e = await srv.api('export', { name: `${PAGE} - çizimli.pdf`, src: launch.path }, { method: 'POST', body: 'kopya' });
      H.expectJSON(e, 200, H.jsonText({ path: `${dir}/${PAGE} - çizimli.pdf` }));
      const copy = Buffer.concat([Buffer.from(dir + '/'), RAW, Buffer.from(' - çizimli.pdf')]);
      assert.equal(fs.readFileSync(copy, 'utf8'), 'kopya');
      H.expectJSON(await srv.api('openext', { path: JSON.parse(e.text).path }), 200, 'true');
    } finally {
      await srv.stop();
    }
  });
});

describe('folders from the environment', () => {
  test('without APPDATA the app data folder lies elsewhere, and notlar is made there', async () => {
    const base = H.tmpDir('zv-env');
    const xdg = path.join(base, 'xdg');
    // Windows falls back to the profile folder; Linux to the XDG data folder.
    const env = H.WINE ? { APPDATA: '' } : { APPDATA: undefined, XDG_DATA_HOME: xdg };
    const srv = await H.start({ dir: base, env });
    try {
      const app = H.WINE ? path.join(srv.profile, 'Zenvar PDF') : path.join(xdg, 'Zenvar PDF');
      assert.ok(fs.statSync(path.join(app, 'notlar')).isDirectory());
      H.expectJSON(await srv.api('notes', { id: 'n' }, { method: 'POST', body: '{}' }), 200, 'true');
      assert.equal(fs.readFileSync(path.join(app, 'notlar', 'n.json'), 'utf8'), '{}');
      assert.ok(!fs.existsSync(path.join(srv.appdata, 'Zenvar PDF')));
    } finally {
      await srv.stop();
    }
  });

  test('Turkish letters in APPDATA and USERPROFILE survive', async () => {
    const base = H.tmpDir('zv-env');
    const appdata = path.join(base, 'Uygulama Verisi ğüşıöç');
    const profile = path.join(base, 'Öğretmen İşık');
    fs.mkdirSync(appdata);
    fs.mkdirSync(profile);
    const srv = await H.start({ dir: base, env: { APPDATA: H.p(appdata), USERPROFILE: H.p(profile) } });
    try {
      assert.ok(fs.statSync(path.join(appdata, 'Zenvar PDF', 'notlar')).isDirectory());
      const r = await srv.api('export', { name: 'ş.pdf' }, { method: 'POST', body: 'ş' });
      H.expectJSON(r, 200, JSON.stringify({ path: H.join(H.p(profile), 'Documents', 'Zenvar PDF', 'ş.pdf') }));
      assert.equal(fs.readFileSync(path.join(profile, 'Documents', 'Zenvar PDF', 'ş.pdf'), 'utf8'), 'ş');
      const i = await srv.api('import', { name: 'i' }, { method: 'POST', body: 'i' });
      assert.equal(JSON.parse(i.text).path, H.join(H.p(appdata), 'Zenvar PDF', 'belgeler', 'i.pdf'));
      // A copy of an imported file goes to the documents folder: the prefix
      // test compares the Turkish text byte for byte.
      const c = await srv.api('export', { name: 'c.pdf', src: JSON.parse(i.text).path }, { method: 'POST', body: 'c' });
      assert.equal(JSON.parse(c.text).path, H.join(H.p(profile), 'Documents', 'Zenvar PDF', 'c.pdf'));
    } finally {
      await srv.stop();
    }
  });

  test('the export target is normalised even when USERPROFILE is not', async () => {
    const base = H.tmpDir('zv-env');
    const profile = path.join(base, 'profile');
    const srv = await H.start({ dir: base, env: { USERPROFILE: H.p(profile) + H.SEP + '.' + H.SEP } });
    try {
      const r = await srv.api('export', { name: 'n.pdf' }, { method: 'POST', body: 'n' });
      H.expectJSON(r, 200, JSON.stringify({ path: H.join(srv.docsHost, 'n.pdf') }));
      assert.equal(fs.readFileSync(path.join(srv.docsDir, 'n.pdf'), 'utf8'), 'n');
    } finally {
      await srv.stop();
    }
  });
});

describe('ending the process', () => {
  test('quit answers true and the process exits with code 0', async () => {
    const srv = await H.start();
    const r = await srv.api('quit').catch(() => null);
    if (r) H.expectJSON(r, 200, 'true');
    const end = await Promise.race([srv.exit, new Promise((res) => setTimeout(() => res('timeout'), 10000))]);
    if (end === 'timeout') await srv.stop();
    assert.deepEqual(end, { code: 0, signal: null });
  });

  test('nothing but the address is written to the console', async () => {
    const srv = await H.start();
    await srv.api('boot');
    await srv.request({ path: '/api/nope', auth: true });
    await srv.request({ path: '/api/boot' });
    await srv.request({ path: '/', host: 'evil' });
    await srv.api('file', { path: H.p('/nonexistent/x.pdf') });
    await srv.api('notes', { id: '..' });
    await srv.raw('garbage\r\n\r\n', 200);
    await srv.api('quit').catch(() => null);
    await Promise.race([srv.exit, new Promise((res) => setTimeout(res, 10000))]);
    await srv.stop();
    assert.equal(srv.child.output.stdout, '');
    if (!H.WINE) assert.equal(srv.child.output.stderr, '');
  });

  test('quit by k alone also ends it', async () => {
    const srv = await H.start();
    await srv.request({ path: `/api/quit?k=${srv.token}` }).catch(() => null);
    const end = await Promise.race([srv.exit, new Promise((res) => setTimeout(() => res('timeout'), 10000))]);
    if (end === 'timeout') await srv.stop();
    assert.equal(end.code, 0);
  });

  for (const sig of ['SIGTERM', 'SIGINT']) {
    test(`${sig} ends it`, { skip: H.WINE && 'signals to the Wine loader are not the Windows program\'s concern' }, async () => {
      const srv = await H.start();
      srv.child.kill(sig);
      const end = await Promise.race([srv.exit, new Promise((res) => setTimeout(() => res('timeout'), 5000))]);
      if (end === 'timeout') await srv.stop();
      assert.notEqual(end, 'timeout', `${sig} did not end the process`);
    });
  }
});

describe('leftovers of cut-off writes', () => {
  test('temporary files and staged imports older than ten minutes are removed at start; nothing else', async () => {
    const dir = H.tmpDir();
    const data = path.join(dir, 'appdata', 'Zenvar PDF');
    const old = new Date(Date.now() - 11 * 60 * 1000);
    const files = {
      'state.json.0123456789ab.tmp': true,
      'notlar/f1.json.abcdef012345.tmp': true,
      'cizimler/f1.p1.00ff00ff00ff.tmp': true,
      'belgeler/.gelen-0123456789abcdef0123456789abcdef': true,
      'belgeler/.gelen-0123456789abcdef0123456789abcdef.0123456789ab.tmp': true,
      'notlar/f1.json': false,
      'notlar/f2.json.tmp': false,
      'notlar/f3.json.0123456789AB.tmp': false,
      'belgeler/Ders.pdf': false,
    };
    for (const f of Object.keys(files)) {
      fs.mkdirSync(path.dirname(path.join(data, f)), { recursive: true });
      fs.writeFileSync(path.join(data, f), 'x');
      fs.utimesSync(path.join(data, f), old, old);
    }
    // Young enough to belong to a write still under way.
    fs.writeFileSync(path.join(data, 'notlar', 'f4.json.0123456789ab.tmp'), 'x');
    const srv = await H.start({ dir });
    try {
      const gone = Object.keys(files).filter((f) => files[f]);
      await H.until(() => gone.every((f) => !fs.existsSync(path.join(data, f))), 10000);
      for (const f of [...Object.keys(files).filter((k) => !files[k]), 'notlar/f4.json.0123456789ab.tmp'])
        assert.ok(fs.existsSync(path.join(data, f)), `${f} stays`);
    } finally {
      await srv.stop();
    }
  });
});
