// A notes read whose reply breaks off partway (the connection closes in
// the middle of the body) knows no revision and holds only part of the
// file: it is read again, and a document none of whose reads comes whole
// is not opened, with a notice, and its file is left as it was. A proxy
// between the page and the host cuts the replies.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import * as H from './harness.js';
import { pageBox, at } from './input-helpers.js';

const skip = H.missing();
const ID = 'bcut';
const BOARD = { w: 960, h: 540 };

const stroke = (i) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p: [10 + (i % 900), 10 + (i % 500), 0.5, 20 + (i % 900), 12 + (i % 500), 0.5] });
const LIST = Array.from({ length: 6000 }, (_, i) => stroke(i));
const notes = { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, ann: { b1: LIST } };
const state = { v: 2, recent: [{ id: ID, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: ID };

// Forwards every request to the host; the next `cuts` notes reads are
// answered with their headers and the first `bytes` bytes of the body, and
// then the connection is closed.
async function cuttingProxy(origin) {
  const up = new URL(origin);
  const proxy = { cuts: 0, bytes: 0, cut: 0 };
  const server = http.createServer((req, res) => {
    const fwd = http.request({
      host: up.hostname, port: up.port, method: req.method, path: req.url,
      headers: { ...req.headers, host: up.host },
    }, (r) => {
      const cutting = req.method === 'GET' && req.url.startsWith('/api/notes?') && proxy.cuts > 0;
      if (cutting) proxy.cuts--;
      res.writeHead(r.statusCode, r.headers);
      if (!cutting) { r.pipe(res); return; }
      let sent = 0;
      r.on('data', (c) => {
        if (sent >= proxy.bytes) return;
        const part = c.subarray(0, proxy.bytes - sent);
        sent += part.length;
        res.write(part);
        if (sent >= proxy.bytes) {
          proxy.cut++;
          r.destroy();
          res.socket.destroy();
        }
      });
    });
    fwd.on('error', () => res.destroy());
    req.pipe(fwd);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  proxy.origin = `http://127.0.0.1:${server.address().port}`;
  proxy.close = () => new Promise((r) => { server.closeAllConnections(); server.close(r); });
  return proxy;
}

async function draw(page) {
  const box = await pageBox(page);
  const [cx, cy] = at(box, 400, 300);
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  for (let i = 1; i <= 6; i++) await page.mouse.move(cx + i * 8, cy + (i % 2) * 3);
  await page.mouse.up();
}

describe('a notes read that breaks off', { skip }, () => {
  let browser;
  before(async () => { browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  // On the worker the file is read as it arrives and, when that breaks off,
  // once more whole: a read there takes two cut replies to fail, on the
  // page's own thread one.
  const cases = [
    ['on the notes worker', 2, null],
    ['on the page, without workers', 1, (p) => p.addInitScript(() => { delete window.Worker; })],
  ];
  for (const [what, cuts, before] of cases) {
    test(`${what}: a read that broke off is made again, and the board opens whole`, async () => {
      const srv = await H.startServer({ state, notes: { [ID]: notes } });
      const proxy = await cuttingProxy(srv.origin);
      try {
        proxy.cuts = cuts;
        proxy.bytes = 100000;
        const url = proxy.origin + new URL(srv.url).pathname + new URL(srv.url).search;
        const page = await H.openApp(browser, { ...srv, url }, { before });
        assert.equal(proxy.cut, cuts, 'the notes replies were cut');
        const d = await page.evaluate(() => ({ rev: window.__zv.D.rev, keys: window.__zv.D.pages.map((p) => p.k), n: window.__zv.D.ann.b1.length }));
        assert.notEqual(d.rev, '', 'the revision of the whole read');
        assert.deepEqual(d.keys, ['b1'], 'the file\'s own page');
        assert.equal(d.n, LIST.length);
        await draw(page);
        const file = await H.until(() => { const n = srv.readNotes(ID); return n.ann.b1.length > LIST.length && n; }, 15000);
        assert.deepEqual(file.order, ['b1']);
        assert.deepEqual(file.ann.b1.slice(0, LIST.length), LIST, 'every stroke of the file stays');
        await page.context().close();
      } finally {
        await proxy.close();
        await srv.stop();
      }
    });

    test(`${what}: a board none of whose reads comes whole is not opened, and its file stays as it was`, async () => {
      const srv = await H.startServer({ state, notes: { [ID]: notes } });
      const proxy = await cuttingProxy(srv.origin);
      try {
        const before = fs.readFileSync(srv.notesPath(ID));
        proxy.cuts = 1000;
        proxy.bytes = 100000;
        const url = proxy.origin + new URL(srv.url).pathname + new URL(srv.url).search;
        const page = await H.openApp(browser, { ...srv, url }, { before: cases.find((c) => c[0] === what)[2] });
        assert.ok(proxy.cut >= 3 * cuts, 'read again before giving up');
        assert.equal(await page.evaluate(() => window.__zv.D), null, 'no document open');
        assert.ok(await page.evaluate(() => document.querySelector('#welcome').classList.contains('open')), 'the welcome screen');
        await page.waitForFunction((t) => document.body.innerText.includes(t), 'Çizimler okunamadı; belge açılmadı.');
        await H.sleep(1000);
        assert.deepEqual(fs.readFileSync(srv.notesPath(ID)), before, 'the file untouched');
        assert.ok(srv.readState().recent.some((r) => r.id === ID), 'the board stays in the recent list');
        await page.context().close();
      } finally {
        await proxy.close();
        await srv.stop();
      }
    });
  }

  test('a reply cut only the first time: the whole read opens the board at the file\'s revision', async () => {
    const srv = await H.startServer({ state, notes: { [ID]: notes } });
    const proxy = await cuttingProxy(srv.origin);
    try {
      proxy.cuts = 1;
      proxy.bytes = 100000;
      const url = proxy.origin + new URL(srv.url).pathname + new URL(srv.url).search;
      const page = await H.openApp(browser, { ...srv, url });
      assert.equal(proxy.cut, 1);
      const d = await page.evaluate(() => ({ rev: window.__zv.D.rev, n: window.__zv.D.ann.b1.length }));
      assert.notEqual(d.rev, '');
      assert.equal(d.n, LIST.length);
      await page.context().close();
    } finally {
      await proxy.close();
      await srv.stop();
    }
  });
});
