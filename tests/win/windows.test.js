// Windows path forms against the Windows build under Wine: drive paths,
// UNC paths, drive prefixes, backslashes and Turkish file names.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from '../api/harness.js';

const skip = !H.WINE && 'needs the Windows build under Wine (tests/win/run-suite)';
const TR = 'Ders 5 - çizimli.pdf';
const OPENEXT_ERR = 'yalnızca bu oturumda kaydedilen dosya açılır';

describe('Windows paths', { skip }, () => {
  let srv;
  let driveC;
  let cDir; // a folder on C:, as a local path
  let cHost; // the same folder as the server sees it
  before(async () => {
    driveC = path.join(process.env.WINEPREFIX, 'drive_c');
    const tag = `zvtest-${process.pid}`;
    cDir = path.join(driveC, tag);
    cHost = `C:\\${tag}`;
    fs.mkdirSync(cDir);
    fs.writeFileSync(path.join(cDir, 'a.pdf'), 'on drive c');
    fs.writeFileSync(path.join(cDir, TR), 'türkçe');
    srv = await H.start();
  });
  after(async () => {
    await srv.stop();
    fs.rmSync(cDir, { recursive: true, force: true });
  });

  test('file: absolute means a drive letter with a separator, or UNC', async () => {
    const cases = [
      [`${cHost}\\a.pdf`, 200],
      [`${cHost.toLowerCase()}\\A.PDF`, 200],
      [`${cHost.replace(/\\/g, '/')}/a.pdf`, 200],
      [`${cHost}\\\\a.pdf`, 200],
      [`${cHost}\\${TR}`, 200],
      [`${cHost}\\missing.pdf`, 404],
      ['C:\\.pdf', 404],
      [`${cHost.slice(2)}\\a.pdf`, 400],
      [`C:${cHost.slice(3)}\\a.pdf`, 400],
      ['a.pdf', 400],
      [`${cHost}\\a.pdf\\`, 400],
      [`${cHost}\\a.pdf.tmp`, 400],
      [`${cHost}\\dir.pdf\\file`, 400],
      ['C:\\x.txt', 400],
    ];
    for (const [p, status] of cases) {
      const r = await srv.api('file', { path: p });
      assert.equal(r.status, status, p);
      if (status === 400) H.expectError(r, 400, 'geçersiz dosya');
    }
    assert.equal((await srv.api('file', { path: `${cHost}\\a.pdf` })).text, 'on drive c');
    assert.equal((await srv.api('file', { path: `${cHost}\\${TR}` })).text, 'türkçe');
  });

  test('file: a missing UNC path counts as absolute', async () => {
    const r = await srv.api('file', { path: '\\\\nosuchserver\\share\\a.pdf' });
    assert.ok([404, 500].includes(r.status), `status ${r.status}`);
  });

  test('stat on drive and Turkish paths keeps the text as passed', async () => {
    const p = `${cHost}\\${TR}`;
    H.expectJSON(await srv.api('stat', { path: p }), 200, JSON.stringify({ name: TR, path: p, size: Buffer.byteLength('türkçe') }));
    H.expectJSON(await srv.api('stat', { path: `${cHost}\\nope.pdf` }), 200, '{}');
  });

  test('export beside C:\\Belgeler\\a.pdf writes into C:\\Belgeler', async () => {
    fs.mkdirSync(path.join(driveC, 'Belgeler'), { recursive: true });
    fs.writeFileSync(path.join(driveC, 'Belgeler', 'a.pdf'), '%PDF');
    const r = await srv.api('export', { name: 'x.pdf', src: 'C:\\Belgeler\\a.pdf' }, { method: 'POST', body: 'beside' });
    H.expectJSON(r, 200, JSON.stringify({ path: 'C:\\Belgeler\\x.pdf' }));
    assert.equal(fs.readFileSync(path.join(driveC, 'Belgeler', 'x.pdf'), 'utf8'), 'beside');
    H.expectJSON(await srv.api('openext', { path: 'C:\\Belgeler\\x.pdf' }), 200, 'true');
    H.expectError(await srv.api('openext', { path: 'c:\\belgeler\\x.pdf' }), 400, OPENEXT_ERR);
  });

  test('export beside a file at the root of a drive', async () => {
    const src = `src-${process.pid}.pdf`;
    fs.writeFileSync(path.join(driveC, src), '%PDF');
    try {
      const r = await srv.api('export', { name: `root-${process.pid}.pdf`, src: `C:\\${src}` }, { method: 'POST', body: 'r' });
      H.expectJSON(r, 200, JSON.stringify({ path: `C:\\root-${process.pid}.pdf` }));
      assert.equal(fs.readFileSync(path.join(driveC, `root-${process.pid}.pdf`), 'utf8'), 'r');
    } finally {
      fs.rmSync(path.join(driveC, `root-${process.pid}.pdf`), { force: true });
      fs.rmSync(path.join(driveC, src), { force: true });
    }
  });

  test('export beside a UNC source that does not exist goes to Documents', async () => {
    const r = await srv.api('export', { name: 'u.pdf', src: '\\\\nosuchserver\\share\\a.pdf' }, { method: 'POST', body: 'u' });
    H.expectJSON(r, 200, JSON.stringify({ path: H.join(srv.docsHost, 'u.pdf') }));
    assert.ok(!fs.existsSync(path.join(driveC, 'nosuchserver')));
    assert.ok(!fs.existsSync('/nosuchserver'));
  });

  test('device names never reach a device', async () => {
    for (const [name, file] of [['NUL.pdf', '_NUL.pdf'], ['con.png', '_con.png'], ['COM1.png', '_COM1.png']]) {
      const r = await srv.api('export', { name }, { method: 'POST', body: name });
      H.expectJSON(r, 200, JSON.stringify({ path: H.join(srv.docsHost, file) }));
      assert.equal(fs.readFileSync(path.join(srv.docsDir, file), 'utf8'), name);
    }
    // A bare device name is no PDF or picture: refused before any file call.
    assert.equal((await srv.api('export', { name: 'con' }, { method: 'POST', body: 'con' })).status, 400);
  });

  test('export normalises backslash paths', async () => {
    const r = await srv.api('export', { name: 'n.pdf', src: `${cHost}\\sub\\..\\.\\a.pdf` }, { method: 'POST', body: 'n' });
    H.expectJSON(r, 200, JSON.stringify({ path: `${cHost}\\n.pdf` }));
    assert.equal(fs.readFileSync(path.join(cDir, 'n.pdf'), 'utf8'), 'n');
  });

  test('Turkish names are written, reported and served as UTF-8', async () => {
    const body = H.bytes(5000, 9);
    const r = await srv.api('export', { name: TR, src: `${cHost}\\a.pdf` }, { method: 'POST', body });
    H.expectJSON(r, 200, JSON.stringify({ path: `${cHost}\\${TR}` }));
    assert.ok(fs.readFileSync(path.join(cDir, TR)).equals(body));
    const back = await srv.api('file', { path: `${cHost}\\${TR}` });
    assert.ok(back.body.equals(body));

    const d = await srv.api('export', { name: 'Ödev ığüşöçİ.png' }, { method: 'POST', body: 'png' });
    H.expectJSON(d, 200, JSON.stringify({ path: H.join(srv.docsHost, 'Ödev ığüşöçİ.png') }));
    assert.equal(fs.readFileSync(path.join(srv.docsDir, 'Ödev ığüşöçİ.png'), 'utf8'), 'png');

    const i = await srv.api('import', { name: 'Şema' }, { method: 'POST', body: 'ş' });
    H.expectJSON(i, 200, JSON.stringify({ name: 'Şema.pdf', path: H.join(srv.appdataHost, 'belgeler', 'Şema.pdf'), size: 2 }));
    assert.ok(fs.existsSync(path.join(srv.appdataDir, 'belgeler', 'Şema.pdf')));
  });

  test('notes and state land in the app data folder from APPDATA', async () => {
    H.expectJSON(await srv.api('notes', { id: 'w' }, { method: 'POST', body: '{"w":1}' }), 200, 'true');
    assert.equal(fs.readFileSync(path.join(srv.appdataDir, 'notlar', 'w.json'), 'utf8'), '{"w":1}');
    H.expectJSON(await srv.api('state', {}, { method: 'POST', body: '{ "v": 2 }' }), 200, 'true');
    H.expectJSON(await srv.api('boot'), 200, '{"app":true,"caseSensitive":false,"launch":{},"state":{"v":2}}');
  });
});

describe('Windows launch argument', { skip }, () => {
  test('a drive path and a Turkish name are taken as given', async () => {
    const cDir = path.join(process.env.WINEPREFIX, 'drive_c', `zvlaunch-${process.pid}`);
    fs.mkdirSync(cDir, { recursive: true });
    fs.writeFileSync(path.join(cDir, TR), '12345');
    const host = `C:\\zvlaunch-${process.pid}\\${TR}`;
    try {
      // Started in a folder of drive_c, Wine may name the folder by C: or Z:.
      const viaZ = H.p(path.join(cDir, TR));
      for (const [args, cwd, wants] of [
        [[host], undefined, [host]],
        [[TR], cDir, [host, viaZ]],
      ]) {
        const srv = await H.start({ args, cwd });
        try {
          const launch = JSON.parse((await srv.api('boot')).text).launch;
          assert.equal(launch.name, TR);
          assert.equal(launch.size, 5);
          assert.ok(wants.map((w) => w.toLowerCase()).includes(launch.path.toLowerCase()), launch.path);
        } finally {
          await srv.stop();
        }
      }
    } finally {
      fs.rmSync(cDir, { recursive: true, force: true });
    }
  });
});
