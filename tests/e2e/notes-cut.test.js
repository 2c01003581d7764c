// A notes read whose reply breaks off partway (the connection closes in
// the middle of the body) opens the board with what arrived, but knows no
// revision: the first save is refused, the file read whole and merged, and
// nothing of it is lost. A proxy between the page and the host cuts the
// replies.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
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
  // once more whole: both replies are cut. Without workers it is read once.
  const cases = [
    ['on the notes worker', 2, null],
    ['on the page, without workers', 1, (p) => p.addInitScript(() => { delete window.Worker; })],
  ];
  for (const [what, cuts, before] of cases) {
    test(`${what}: the first save merges the whole file, nothing of it is lost`, async () => {
      const srv = await H.startServer({ state, notes: { [ID]: notes } });
      const proxy = await cuttingProxy(srv.origin);
      try {
        proxy.cuts = cuts;
        proxy.bytes = 100000;
        const url = proxy.origin + new URL(srv.url).pathname + new URL(srv.url).search;
        const page = await H.openApp(browser, { ...srv, url }, { before });
        assert.equal(proxy.cut, cuts, 'the notes replies were cut');
        const rev = await page.evaluate(() => window.__zv.D.rev);
        assert.equal(rev, '', 'no revision is known');
        // The board opened without its page record: its one page is new.
        const k = await page.evaluate(() => window.__zv.D.pages[0].k);
        await draw(page);
        const file = await H.until(() => { const n = srv.readNotes(ID); return n.ann[k] && n; }, 15000);
        assert.deepEqual(file.ann.b1, LIST, 'every stroke of the file stays');
        assert.equal(file.ann[k].length, 1, 'and the new one is added');
        const merged = await page.evaluate(() => window.__zv.D.ann.b1.length);
        assert.equal(merged, LIST.length, 'the view holds the file\'s strokes now');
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
