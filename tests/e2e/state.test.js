// Settings file, start-up and the notes save indicator, in the real browser
// against the real host.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as H from './harness.js';

const skip = H.missing();

describe('start-up and settings', { skip }, () => {
  let browser;
  let F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  const KEYS = ['v', 'tool', 'color', 'custom', 'shape', 'eraser', 'w', 'set', 'recent', 'last', 'boards'];
  const weak = (page) => page.evaluate(() => {
    const m = typeof navigator.deviceMemory === 'number' ? navigator.deviceMemory : 4;
    const c = typeof navigator.hardwareConcurrency === 'number' ? navigator.hardwareConcurrency : 4;
    return m <= 4 || c <= 4;
  });

  for (const [name, state] of [['no state.json', undefined], ['state.json not JSON', '{"v":2,"tool":']]) {
    it(`first start (${name}): defaults, welcome, state.json v 2 about half a second later`, async () => {
      const s = await H.session(browser, { state });
      try {
        const { page, srv } = s;
        const t0 = Date.now();
        const got = await page.evaluate(() => ({
          S: JSON.parse(JSON.stringify(window.__zv.S)),
          welcome: document.querySelector('#welcome').classList.contains('open'),
          title: document.title, fname: document.querySelector('#fname').textContent,
        }));
        assert.equal(got.welcome, true);
        assert.equal(got.title, 'Zenvar PDF');
        assert.equal(got.fname, 'Belge yok');
        assert.equal(got.S.tool, 'pen');
        assert.equal(got.S.color, '#111111');
        assert.equal(got.S.set.perf, await weak(page));
        const st = await H.until(() => { const j = srv.readState(); return j && j.v === 2 && j; }, 3000);
        assert.ok(Date.now() - t0 < 2500, 'written soon after start');
        assert.deepEqual(Object.keys(st), KEYS);
        assert.deepEqual(st.w, { pen: 2.4, hl: 16, pc: 1.3, er: 26, shape: 2.4, text: 18, laser: 6 });
        assert.deepEqual(st.recent, []);
        assert.equal(st.last, null);
      } finally { await s.close(); }
    });
  }

  it('a v 1 state keeps its tools but the hardware rule decides perf again; v 2 keeps perf', async () => {
    const v1 = {
      v: 1, tool: 'hl', color: '#ff3030', custom: '#123456', shape: 'arrow', eraser: 'fine',
      w: { pen: 5, extra: 1 }, set: { night: true, perf: 'stored' }, recent: [], last: null, boards: 3,
    };
    // The machine is whatever the browser is told: processors through the
    // DevTools protocol, memory through the page's navigator.
    for (const [state, cpus, mem, perf] of [
      [v1, 16, 8, false], [v1, 2, 8, true], [v1, 16, 4, true], [v1, 16, undefined, true],
      [{ ...v1, v: 2, set: { perf: true } }, 16, 8, true], [{ ...v1, v: 2, set: { perf: false } }, 2, 2, false],
    ]) {
      const s = await H.session(browser, {
        state,
        before: async (page) => {
          const cdp = await page.context().newCDPSession(page);
          await cdp.send('Emulation.setHardwareConcurrencyOverride', { hardwareConcurrency: cpus });
          await page.addInitScript((m) => {
            Object.defineProperty(Navigator.prototype, 'deviceMemory', { configurable: true, get: () => m });
          }, mem);
        },
      });
      try {
        const S = await s.page.evaluate(() => JSON.parse(JSON.stringify(window.__zv.S)));
        assert.equal(S.set.perf, perf, `v ${state.v}, ${cpus} cpus, ${mem} GB`);
        assert.equal(S.tool, 'hl');
        assert.equal(S.color, '#ff3030');
        assert.equal(S.shape, 'arrow');
        assert.equal(S.boards, 3);
        assert.equal(S.w.pen, 5);
        assert.equal(S.w.hl, 16, 'missing widths keep their defaults');
        assert.equal(S.set.pressure, true, 'missing toggles keep their defaults');
        if (state.v === 1) assert.equal(S.set.night, true);
        const body = await s.page.evaluate(() => document.body.className);
        assert.equal(/\bperf\b/.test(body), S.set.perf === true);
      } finally { await s.close(); }
    }
  });

  it('a stored laser starts as pen; a recent list that is not a list is ignored', async () => {
    const s = await H.session(browser, { state: { v: 2, tool: 'laser', recent: { a: 1 }, last: 'x' } });
    try {
      const S = await s.page.evaluate(() => ({ tool: window.__zv.S.tool, recent: window.__zv.S.recent }));
      assert.equal(S.tool, 'pen');
      assert.deepEqual(S.recent, []);
      assert.ok(await s.page.evaluate(() => document.querySelector('#welcome').classList.contains('open')));
    } finally { await s.close(); }
  });

  it('the launch file beats the last document; a last without its entry leads to the welcome screen', async () => {
    const entry = { id: 'bkz1', path: null, name: 'Eski tahta', page: 0, zoom: 0, fit: 'auto', t: 1 };
    let s = await H.session(browser, { launch: F.turkish, state: { v: 2, recent: [entry], last: 'bkz1' } });
    try {
      assert.equal(await s.page.evaluate(() => window.__zv.D.path), F.turkish);
    } finally { await s.close(); }
    s = await H.session(browser, { state: { v: 2, recent: [entry], last: 'gone' } });
    try {
      assert.equal(await s.page.evaluate(() => window.__zv.D), null);
      assert.ok(await s.page.evaluate(() => document.querySelector('#welcome').classList.contains('open')));
    } finally { await s.close(); }
    s = await H.session(browser, { state: { v: 2, recent: [entry], last: 'bkz1' } });
    try {
      assert.equal(await s.page.evaluate(() => window.__zv.D.name), 'Eski tahta', 'last reopens its entry');
    } finally { await s.close(); }
  });

  it('recent entries whose id the host would refuse are dropped at start', async () => {
    const board = (id, name) => ({ id, path: null, name, page: 0, zoom: 0, fit: 'auto', t: 1 });
    const bad = ['../x', 'a.b', 'a'.repeat(81), '', 'tahta 1', 'b1\n', 7, null];
    for (const id of bad) {
      const recent = [board(id, 'Kötü'), board('bok1', 'İyi'), 'x'];
      const s = await H.session(browser, { state: { v: 2, recent, last: id } });
      try {
        const got = await s.page.evaluate(() => ({
          D: window.__zv.D, recent: window.__zv.S.recent.map((r) => (r && typeof r === 'object' ? r.name : r)),
          welcome: [...document.querySelectorAll('#recent .rc .n')].map((e) => e.textContent),
        }));
        assert.deepEqual(got, { D: null, recent: ['İyi', 'x'], welcome: ['İyi'] }, JSON.stringify(id));
      } finally { await s.close(); }
    }
  });
});

describe('notes saves', { skip }, () => {
  let browser;
  let F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  const indicator = (page) => page.evaluate(() => {
    const e = document.querySelector('#saved');
    return { text: e.querySelector('span').textContent, busy: e.classList.contains('busy') };
  });

  it('a failed save shows "Kaydedilemedi", the next success "Kaydedildi"', async () => {
    let fail = true;
    const s = await H.session(browser, {
      launch: F.turkish,
      before: (page) => page.route('**/api/notes?*', (r) => (r.request().method() === 'POST' && fail
        ? r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"disk"}' })
        : r.continue())),
    });
    try {
      const { page, srv } = s;
      assert.deepEqual(await indicator(page), { text: 'Kaydedildi', busy: false });
      await page.evaluate(() => window.__zv.changed());
      assert.deepEqual(await indicator(page), { text: 'Kaydediliyor…', busy: true });
      await H.until(async () => (await indicator(page)).text === 'Kaydedilemedi');
      assert.equal((await indicator(page)).busy, true);
      await H.sleep(500);
      assert.equal((await indicator(page)).text, 'Kaydedilemedi', 'no retry on its own');
      fail = false;
      await page.evaluate(() => window.__zv.changed());
      await H.until(async () => (await indicator(page)).text === 'Kaydedildi');
      const n = srv.readNotes(H.docId(F.turkish));
      assert.deepEqual(Object.keys(n), ['v', 'name', 'path', 'rot', 'order', 'blanks', 'fp', 'ann']);
      assert.equal(n.order, null, 'a PDF without blank pages stores no order');
      assert.equal(n.path, F.turkish);
    } finally { await s.close(); }
  });

  it('a newer body never lands before an older one still in flight', async () => {
    const seen = [];
    const s = await H.session(browser, {
      launch: F.turkish,
      before: (page) => page.route('**/api/notes?*', async (r) => {
        if (r.request().method() !== 'POST') return r.continue();
        const body = JSON.parse(r.request().postData());
        seen.push({ mark: body.ann.p1 && body.ann.p1[0], at: Date.now(), phase: 'in' });
        if (seen.length === 1) await H.sleep(1200);
        await r.continue();
        seen.push({ mark: body.ann.p1 && body.ann.p1[0], at: Date.now(), phase: 'out' });
      }),
    });
    try {
      const { page, srv } = s;
      await page.evaluate(() => { window.__zv.D.ann.p1 = ['old']; window.__zv.changed(); });
      await H.until(() => seen.length === 1);
      await page.evaluate(() => { window.__zv.D.ann.p1 = ['new']; window.__zv.changed(); });
      await H.until(() => seen.length === 4, 5000);
      assert.deepEqual(seen.map((x) => x.phase + ':' + x.mark), ['in:old', 'out:old', 'in:new', 'out:new']);
      await H.until(() => { const n = srv.readNotes(H.docId(F.turkish)); return n && n.ann.p1[0] === 'new'; });
      // The file is on disk before the page has read the reply that says so.
      await H.until(async () => (await indicator(page)).text === 'Kaydedildi', 5000);
    } finally { await s.close(); }
  });

  it('unloading the page sends the notes body as a beacon', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page, srv } = s;
      await page.evaluate(() => { window.__zv.D.ann.p2 = ['son']; });
      await page.close({ runBeforeUnload: true });
      const n = await H.until(() => { const j = srv.readNotes(H.docId(F.turkish)); return j && j.ann.p2 && j; }, 3000);
      assert.deepEqual(n.ann.p2, ['son']);
    } finally { await s.close(); }
  });
});
