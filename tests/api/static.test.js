// The page tree served from memory under /.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import * as H from './harness.js';

const NM = path.join(H.ROOT, 'node_modules');
const npmFile = (...p) => fs.readFileSync(path.join(NM, ...p));

describe('page tree', () => {
  let srv;
  let agent;
  before(async () => {
    srv = await H.start();
    agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  });
  after(async () => { agent.destroy(); await srv.stop(); });

  const expectStatic = (r, label) => {
    assert.equal(r.status, 200, label);
    assert.equal(r.headers['cache-control'], 'no-cache', `${label}: Cache-Control`);
    assert.equal(r.headers['last-modified'], undefined, `${label}: no Last-Modified`);
  };

  test('/ serves index.html, with or without the ?k= query, no token needed', async () => {
    const want = fs.readFileSync(path.join(H.ROOT, 'pdf', 'web', 'index.html'));
    for (const p of ['/', '/?k=whatever', '/index.html']) {
      const r = await srv.request({ path: p });
      expectStatic(r, p);
      assert.match(r.headers['content-type'], /^text\/html/, p);
      assert.ok(r.body.equals(want), `${p}: body differs from pdf/web/index.html`);
    }
  });

  test('the library files are the npm packages\' bytes, with script content types', async () => {
    const files = [
      ['/lib/pdf.min.js', npmFile('pdfjs-dist', 'build', 'pdf.min.js')],
      ['/lib/pdf.worker.min.js', npmFile('pdfjs-dist', 'build', 'pdf.worker.min.js')],
      ['/lib/pdf-lib.min.js', npmFile('pdf-lib', 'dist', 'pdf-lib.min.js')],
    ];
    for (const [p, want] of files) {
      const r = await srv.request({ path: p, agent });
      expectStatic(r, p);
      assert.match(r.headers['content-type'], /^(text|application)\/javascript/, p);
      assert.ok(r.body.equals(want), `${p}: body differs from the npm file`);
    }
    const app = await srv.request({ path: '/app.js', agent });
    expectStatic(app, '/app.js');
    assert.match(app.headers['content-type'], /^(text|application)\/javascript/);
    assert.ok(app.body.length > 0);
  });

  test('every CMap and standard font file is there, byte for byte', async () => {
    const cmaps = fs.readdirSync(path.join(NM, 'pdfjs-dist', 'cmaps'));
    assert.equal(cmaps.filter((f) => f.endsWith('.bcmap')).length, 168);
    const fonts = fs.readdirSync(path.join(NM, 'pdfjs-dist', 'standard_fonts'));
    assert.ok(fonts.includes('LICENSE_FOXIT') && fonts.includes('LICENSE_LIBERATION'));
    const all = [...cmaps.map((f) => ['cmaps', f]), ...fonts.map((f) => ['standard_fonts', f])];
    for (const [dir, f] of all) {
      const r = await srv.request({ path: `/lib/${dir}/${f}`, agent });
      assert.equal(r.status, 200, `/lib/${dir}/${f}`);
      assert.ok(r.body.equals(npmFile('pdfjs-dist', dir, f)), `/lib/${dir}/${f}: bytes differ`);
    }
  });

  test('missing files answer 404', async () => {
    for (const p of ['/nope.js', '/lib/', '/lib/cmaps/nope.bcmap', '/web/index.html']) {
      assert.equal((await srv.request({ path: p, agent })).status, 404, p);
    }
  });

  test('byte ranges and HEAD on an embedded file', async () => {
    const want = npmFile('pdfjs-dist', 'build', 'pdf.min.js');
    const r = await srv.request({ path: '/lib/pdf.min.js', headers: { Range: 'bytes=100-199' } });
    assert.equal(r.status, 206);
    assert.equal(r.headers['content-range'], `bytes 100-199/${want.length}`);
    assert.ok(r.body.equals(want.subarray(100, 200)));
    assert.equal(r.headers['cache-control'], 'no-cache');

    const tail = await srv.request({ path: '/lib/pdf.min.js', headers: { Range: 'bytes=-10' } });
    assert.equal(tail.status, 206);
    assert.ok(tail.body.equals(want.subarray(want.length - 10)));

    const bad = await srv.request({ path: '/lib/pdf.min.js', headers: { Range: `bytes=${want.length}-` } });
    assert.equal(bad.status, 416);

    // Embedded files have no modification time: date conditions cannot hold.
    const date = 'Fri, 01 Jan 2100 00:00:00 GMT';
    const ims = await srv.request({ path: '/lib/pdf.min.js', headers: { 'If-Modified-Since': date } });
    assert.equal(ims.status, 200);
    assert.ok(ims.body.equals(want));
    const ifRange = await srv.request({ path: '/lib/pdf.min.js', headers: { Range: 'bytes=0-9', 'If-Range': date } });
    assert.equal(ifRange.status, 200);
    assert.ok(ifRange.body.equals(want));

    const head = await srv.request({ path: '/lib/pdf.min.js', method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(Number(head.headers['content-length']), want.length);
    assert.equal(head.body.length, 0);
  });
});
