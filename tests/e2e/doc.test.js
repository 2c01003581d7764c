// Documents: opening, the recent list, reopening where the user left off,
// boards, failures, and outside names shown as text.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as H from './harness.js';

const skip = H.missing();

// The PDF.js workers the page runs now.
const pdfWorkers = (page) => page.workers().filter((w) => w.url().endsWith('/lib/pdf.worker.min.js')).length;
const entry = (i) => ({ id: 'bold' + i, path: null, name: 'Tahta ' + i, page: 0, zoom: 0, fit: 'auto', t: 1700000000000 + i });

describe('documents', { skip }, () => {
  let browser;
  let F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  it('a first open: page 1, auto fit, no ink; title and name shown', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const d = await s.page.evaluate(() => {
        const D = window.__zv.D;
        return {
          cur: window.__zv.cur, fit: D.fit, rot: D.rot, ann: D.ann, n: D.pages.length, id: D.id,
          title: document.title, fname: document.querySelector('#fname').textContent,
          pg: document.querySelector('#pg').value, pgn: document.querySelector('#pgn').textContent,
          welcome: document.querySelector('#welcome').classList.contains('open'),
        };
      });
      assert.deepEqual(d, {
        cur: 0, fit: 'auto', rot: 0, ann: {}, n: 6, id: H.docId(F.turkish),
        title: 'turkce.pdf — Zenvar PDF', fname: 'turkce.pdf', pg: '1', pgn: '/ 6', welcome: false,
      });
    } finally { await s.close(); }
  });

  it('the ninth document drops the oldest entry; a listed one moves to the front once', async () => {
    const eight = Array.from({ length: 8 }, (_, i) => entry(i));
    let s = await H.session(browser, { launch: F.turkish, state: { v: 2, recent: eight, last: null } });
    try {
      const ids = await s.page.evaluate(() => window.__zv.S.recent.map((r) => r.id));
      assert.deepEqual(ids, [H.docId(F.turkish), ...eight.slice(0, 7).map((e) => e.id)]);
    } finally { await s.close(); }
    const listed = [...eight.slice(0, 4), { ...entry(9), id: H.docId(F.turkish), path: F.turkish, name: 'Ders' }, ...eight.slice(4, 7)];
    s = await H.session(browser, { launch: F.turkish, state: { v: 2, recent: listed, last: null } });
    try {
      const r = await s.page.evaluate(() => window.__zv.S.recent.map((e) => e.id));
      assert.equal(r.length, 8);
      assert.equal(r[0], H.docId(F.turkish));
      assert.equal(r.filter((x) => x === r[0]).length, 1);
    } finally { await s.close(); }
  });

  it('reopening restores page and zoom, or the fit mode with zoom 0', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page, srv } = s;
      await page.evaluate(() => { window.__zv.D.fit = null; window.__zv.setZoom(0.8); window.__zv.goPage(3); });
      await H.sleep(100);
      await H.until(() => { const e = srv.readState()?.recent?.[0]; return e && e.page === 3 && e.zoom === 0.8; }, 4000);
      assert.equal(srv.readState().recent[0].fit, null);
      await page.reload();
      await H.settle(page);
      let d = await page.evaluate(() => ({ cur: window.__zv.cur, zoom: window.__zv.D.zoom, fit: window.__zv.D.fit, st: document.querySelector('#viewer').scrollTop }));
      assert.deepEqual({ cur: d.cur, zoom: d.zoom, fit: d.fit }, { cur: 3, zoom: 0.8, fit: null });
      assert.ok(d.st > 0);
      await page.evaluate(() => window.__zv.applyFit('page'));
      await H.until(() => { const e = srv.readState()?.recent?.[0]; return e && e.fit === 'page'; }, 4000);
      assert.equal(srv.readState().recent[0].zoom, 0);
      await page.reload();
      await H.settle(page);
      d = await page.evaluate(() => ({ cur: window.__zv.cur, fit: window.__zv.D.fit }));
      assert.deepEqual(d, { cur: 3, fit: 'page' });
    } finally { await s.close(); }
    const far = { id: H.docId(F.turkish), path: F.turkish, name: 'x', page: 99, zoom: 0, fit: 'width', t: 1 };
    const s2 = await H.session(browser, { state: { v: 2, recent: [far], last: far.id } });
    try {
      assert.deepEqual(await s2.page.evaluate(() => [window.__zv.cur, window.__zv.D.fit]), [5, 'width'], 'a page beyond the end opens the last page');
    } finally { await s2.close(); }
  });

  it('stored notes: rotation, order with a blank page, gained pages, kept unseen ink', async () => {
    const notes = {
      v: 1, name: 'x', path: F.turkish, rot: 90,
      order: ['p2', 'bq', 'p9', 'bgone', 'p1'], blanks: { bq: { w: 300, h: 200 } },
      ann: { p9: [{ t: 's', keep: true }] },
    };
    const s = await H.session(browser, { launch: F.turkish, notes: { [H.docId(F.turkish)]: notes } });
    try {
      const { page, srv } = s;
      const d = await page.evaluate(() => ({
        keys: window.__zv.D.pages.map((p) => p.k), rot: window.__zv.D.rot,
        box: (() => { const r = window.__zv.V[1].el.getBoundingClientRect(); return [r.width, r.height]; })(),
        zoom: window.__zv.D.zoom,
      }));
      assert.deepEqual(d.keys, ['p2', 'bq', 'p1', 'p3', 'p4', 'p5', 'p6']);
      assert.equal(d.rot, 90);
      assert.ok(Math.abs(d.box[0] - 200 * d.zoom) < 1 && Math.abs(d.box[1] - 300 * d.zoom) < 1, 'quarter turn swaps the blank box');
      await page.evaluate(() => window.__zv.changed());
      const n = await H.until(() => { const j = srv.readNotes(H.docId(F.turkish)); return j && j.order && j.order.length === 7 && j; });
      assert.deepEqual(n.order, d.keys, 'with a blank page the whole key list is stored');
      assert.deepEqual(n.ann.p9, [{ t: 's', keep: true }], 'ink of a missing page is written back unchanged');
    } finally { await s.close(); }
  });

  for (const [name, file, msg] of [
    ['password-protected', 'locked', 'Bu PDF parola korumalı; parolalı dosyalar açılamıyor.'],
    ['damaged', 'damaged', 'Bu dosya açılamadı. Dosya taşınmış ya da bozulmuş olabilir.'],
    ['missing', null, 'Bu dosya açılamadı. Dosya taşınmış ya da bozulmuş olabilir.'],
  ]) {
    it(`a ${name} PDF: its message, out of the recent list, welcome screen`, async () => {
      const p = file ? F[file] : path.join(os.tmpdir(), 'yok-boyle-bir-dosya.pdf');
      const bad = { ...entry(1), id: H.docId(p), path: p, name: 'kötü' };
      const s = await H.session(browser, { state: { v: 2, recent: [bad, entry(2)], last: bad.id } });
      try {
        const { page, srv } = s;
        await H.until(async () => (await H.toastText(page)) === msg, 8000);
        const d = await page.evaluate(() => ({
          D: window.__zv.D, ids: window.__zv.S.recent.map((r) => r.id),
          welcome: document.querySelector('#welcome').classList.contains('open'),
          busy: document.querySelector('#busy').classList.contains('open'),
          title: document.title,
        }));
        assert.deepEqual(d, { D: null, ids: ['bold2'], welcome: true, busy: false, title: 'Zenvar PDF' });
        await H.until(() => srv.readState()?.recent?.length === 1, 3000);
      } finally { await s.close(); }
    });
  }

  it('a file that cannot be opened leaves the open lesson as it was, and names why', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page, srv } = s;
      const text = path.join(srv.dir, 'ödev.pdf');
      fs.writeFileSync(text, 'Bu bir metin dosyası, adı .pdf ile bitiyor.\n'.repeat(40));
      await page.evaluate(() => { window.__zv.D.ann.p1 = [{ t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [50, 100, 0.5, 80, 120, 0.6] }]; window.__zv.changed(); });
      const lesson = () => page.evaluate(() => ({
        id: window.__zv.D && window.__zv.D.id, ink: window.__zv.D && window.__zv.D.ann.p1.length,
        welcome: document.querySelector('#welcome').classList.contains('open'),
        busy: document.querySelector('#busy').classList.contains('open'),
        title: document.title,
      }));
      const want = await lesson();
      for (const [what, file, msg] of [
        ['a text file named .pdf', text, 'Bu dosya açılamadı: PDF değil.'],
        ['a password-protected PDF', F.locked, 'Bu PDF parola korumalı; parolalı dosyalar açılamıyor.'],
        ['a damaged PDF', F.damaged, 'Bu dosya açılamadı. Dosya taşınmış ya da bozulmuş olabilir.'],
        ['a missing file', path.join(srv.dir, 'yok.pdf'), 'Bu dosya açılamadı. Dosya taşınmış ya da bozulmuş olabilir.'],
      ]) {
        await page.evaluate((p) => window.__zv.openPath(p), file);
        assert.equal(await H.toastText(page), msg, what);
        assert.deepEqual(await lesson(), want, what);
      }
      // The lesson is still there to write on and save.
      await page.evaluate(() => window.__zv.changed());
      await H.until(() => srv.readNotes(want.id)?.ann?.p1?.length === 1, 3000);
    } finally { await s.close(); }
  });

  it('a new board: "Tahta <n>", one 960 x 540 page, notes file within half a second', async () => {
    const s = await H.session(browser, { state: { v: 2, boards: 4 } });
    try {
      const { page, srv } = s;
      const t0 = Date.now();
      await page.evaluate(() => window.__zv.openBoard());
      await H.settle(page);
      const d = await page.evaluate(() => ({ name: window.__zv.D.name, id: window.__zv.D.id, pages: window.__zv.D.pages, boards: window.__zv.S.boards, title: document.title }));
      assert.equal(d.name, 'Tahta 5');
      assert.equal(d.boards, 5);
      assert.equal(d.title, 'Tahta 5 — Zenvar PDF');
      assert.match(d.id, /^b[0-9a-z]+$/);
      assert.equal(d.pages.length, 1);
      assert.deepEqual({ ...d.pages[0], k: 0 }, { k: 0, src: 0, w: 960, h: 540, sized: true });
      const n = await H.until(() => srv.readNotes(d.id), 2000, 20);
      assert.ok(Date.now() - t0 < 1200, 'written about 350 ms after creation');
      assert.deepEqual(n.order, [d.pages[0].k]);
      assert.equal(n.path, null);
      assert.equal(n.name, 'Tahta 5');
    } finally { await s.close(); }
  });

  it('a file name that is HTML shows as text everywhere and runs nothing', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-name-'));
    const name = '<img src=x onerror="window.__pwn=1">.pdf';
    const file = path.join(dir, name);
    fs.copyFileSync(F.turkish, file);
    let s = await H.session(browser, { launch: file });
    try {
      const { page } = s;
      const d = await page.evaluate(() => ({ title: document.title, fname: document.querySelector('#fname').textContent, imgs: document.querySelectorAll('#bar img').length }));
      assert.deepEqual(d, { title: name + ' — Zenvar PDF', fname: name, imgs: 0 });
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
    // The welcome screen's list shows the name too.
    const listed = { id: H.docId(file), path: file, name, page: 0, zoom: 0, fit: 'auto', t: Date.now() };
    s = await H.session(browser, { state: { v: 2, recent: [listed], last: null } });
    try {
      const { page } = s;
      const d = await page.evaluate(() => ({
        names: [...document.querySelectorAll('#recent .rc')].map((b) => b.textContent),
        imgs: document.querySelectorAll('img').length, pwn: window.__pwn,
        head: document.querySelector('#recent').firstChild.textContent,
      }));
      assert.equal(d.head, 'Son açılanlar');
      assert.equal(d.imgs, 0);
      assert.equal(d.pwn, undefined);
      assert.ok(d.names[0].startsWith(name), d.names[0]);
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); fs.rmSync(dir, { recursive: true, force: true }); }
  });

  it('the welcome list shows at most 5 entries with a date, and no heading when empty', async () => {
    const six = Array.from({ length: 6 }, (_, i) => entry(i));
    let s = await H.session(browser, { state: { v: 2, recent: six, last: null } });
    try {
      const d = await s.page.evaluate(() => [...document.querySelectorAll('#recent .rc')].map((b) => [b.querySelector('svg') !== null, b.textContent]));
      assert.equal(d.length, 5);
      assert.ok(d.every(([icon]) => icon));
      assert.match(d[0][1], /^Tahta 0\s*\d{1,2} Kas$/);
    } finally { await s.close(); }
    s = await H.session(browser, {});
    try {
      assert.equal(await s.page.evaluate(() => document.querySelector('#recent').childElementCount), 0);
    } finally { await s.close(); }
  });

  it('damaged recent entries are left out; the rest of the welcome list and the menu are built', async () => {
    // Values a corrupted or hand-edited state.json may hold: names and times
    // that cannot be turned into text, and entries that are not objects.
    const recent = [
      { ...entry(0), name: { toString: 1 } },
      entry(1),
      { ...entry(2), t: { valueOf: 1, toString: 1 } },
      'x', null, 7,
      { ...entry(3), name: [] },
      entry(4),
    ];
    const s = await H.session(browser, { state: { v: 2, recent, last: null } });
    try {
      await s.page.click('#bMenu');
      const d = await s.page.evaluate(() => ({
        welcome: [...document.querySelectorAll('#recent .rc .n')].map((e) => e.textContent),
        dates: [...document.querySelectorAll('#recent .rc .d')].map((e) => e.textContent !== ''),
        menu: [...document.querySelectorAll('#menu .mi > span')].map((e) => e.textContent),
      }));
      assert.deepEqual(d.welcome, ['Tahta 1', 'Tahta 2', 'Tahta 4']);
      assert.deepEqual(d.dates, [true, false, true]);
      assert.ok(d.menu.includes('PDF aç'), d.menu.join('|'));
      assert.deepEqual(d.menu.filter((t) => t.startsWith('Tahta')), ['Tahta 1', 'Tahta 2', 'Tahta 4']);
      assert.deepEqual(s.page.errors, []);
    } finally { await s.close(); }
  });

  it('opens that overtake each other leave the newest document open and no busy overlay', async () => {
    // Notes writes answer late, so the first close is still waiting on its
    // save when the next open starts.
    const s = await H.session(browser, {
      launch: F.turkish,
      before: (page) => page.route('**/api/notes?*', async (r) => {
        if (r.request().method() === 'POST') await H.sleep(1500);
        await r.continue().catch(() => {});
      }),
    });
    try {
      const { page } = s;
      await page.evaluate(() => window.__zv.changed());
      await page.evaluate(async () => {
        window.__zv.openBoard();
        await new Promise((r) => setTimeout(r, 50));
        window.__zv.openBoard();
      });
      await H.sleep(3500);
      let d = await page.evaluate(() => ({
        name: window.__zv.D && window.__zv.D.name, pages: document.querySelectorAll('#pages .page').length,
      }));
      assert.equal(d.name, 'Tahta 1', 'the overtaken open never made its board');
      assert.equal(d.pages, 1);
      // A board that overtakes a PDF still being opened takes the overlay down.
      await page.evaluate(async (big) => {
        window.__zv.openPath(big, 'big.pdf');
        await new Promise((r) => setTimeout(r, 5));
        await window.__zv.openBoard();
      }, F.big);
      await H.until(() => page.evaluate(() => window.__zv.D && window.__zv.D.name === 'Tahta 2'), 5000);
      await H.sleep(1500);
      d = await page.evaluate(() => ({ busy: document.querySelector('#busy').classList.contains('open'), name: window.__zv.D.name }));
      assert.deepEqual(d, { busy: false, name: 'Tahta 2' });
    } finally { await s.close(); }
  });

  // PDF.js is run only after the first frame. Here its file is held back
  // until released, so each open below is asked for before the library is
  // there and has to wait for it.
  it('a PDF opened before PDF.js has loaded still opens: at launch, from the welcome screen, and from a board, which loads none', async () => {
    const held = () => {
      let release;
      const gate = new Promise((r) => { release = r; });
      const asked = [];
      const before = (page) => page.route('**/lib/pdf.min.js', async (r) => { asked.push(r.request().url()); await gate; await r.continue(); });
      return { before, release, asked };
    };
    const shown = (page) => page.evaluate(() => ({ path: window.__zv.D && window.__zv.D.path, drawn: window.__zv.V[0].rz > 0 }));

    let h = held();
    setTimeout(h.release, 700);
    let s = await H.session(browser, { launch: F.turkish, before: h.before });
    try {
      assert.deepEqual(await shown(s.page), { path: F.turkish, drawn: true });
      assert.deepEqual(s.page.errors, []);
      assert.equal(h.asked.length, 1, 'PDF.js fetched once');
    } finally { await s.close(); }

    h = held();
    s = await H.session(browser, { before: h.before });
    try {
      const { page } = s;
      // The welcome screen came without waiting for the library.
      assert.equal(await page.evaluate(() => typeof window.pdfjsLib), 'undefined');
      await page.evaluate((f) => { window.__zv.openPath(f); }, F.turkish);
      await H.sleep(300);
      assert.equal(await page.evaluate(() => document.querySelector('#busy').classList.contains('open')), true);
      h.release();
      await H.until(() => page.evaluate(() => !!window.__zv.D), 10000);
      await H.settle(page);
      assert.deepEqual(await shown(page), { path: F.turkish, drawn: true });
      assert.deepEqual(page.errors, []);
      assert.equal(h.asked.length, 1, 'PDF.js fetched once');
    } finally { await s.close(); }

    // A board at launch runs no PDF.js (index.html's preload fetches its
    // bytes only) and keeps no PDF.js worker; the first PDF opened from it
    // starts both.
    h = held();
    h.release();
    const board = { v: 2, recent: [{ id: 'btahta', path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: 'btahta' };
    const notes = { btahta: { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: { w: 960, h: 540 } }, ann: {} } };
    s = await H.session(browser, { state: board, notes, before: h.before });
    try {
      const { page } = s;
      await H.sleep(1500);
      assert.deepEqual(await page.evaluate(() => [window.__zv.D.name, typeof window.pdfjsLib]), ['Tahta', 'undefined']);
      assert.equal(pdfWorkers(page), 0);
      await page.evaluate((f) => { window.__zv.openPath(f); }, F.turkish);
      await H.until(() => page.evaluate((f) => !!window.__zv.D && window.__zv.D.path === f, F.turkish), 10000);
      await H.settle(page);
      assert.deepEqual(await shown(page), { path: F.turkish, drawn: true });
      assert.deepEqual(page.errors, []);
      assert.equal(h.asked.length, 1, 'PDF.js fetched once');
    } finally { await s.close(); }
  });

  // A PDF.js worker is started ahead of each open and the document takes it
  // for its own; it ends with the document.
  it('each PDF reads on a worker of its own, started ahead and ended with it; one that fails to start leaves it to PDF.js', async () => {
    let s = await H.session(browser);
    try {
      const { page } = s;
      await H.until(() => pdfWorkers(page) === 1);
      for (const f of [F.turkish, F.big, F.turkish]) await H.openPdf(page, f);
      await page.evaluate(() => window.__zv.openBoard());
      // The board needs none; the one started for the next open waits.
      await H.until(() => pdfWorkers(page) === 1, 8000);
      await H.sleep(2500);
      assert.equal(pdfWorkers(page), 1);
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }

    // The worker started with the page cannot load its script.
    let failed = 0;
    s = await H.session(browser, {
      launch: F.turkish,
      before: (page) => page.route('**/lib/pdf.worker.min.js', (r) => (failed++ ? r.continue() : r.abort())),
    });
    try {
      assert.equal(failed > 1, true, 'PDF.js asked for its own worker');
      assert.deepEqual(await s.page.evaluate(() => ({ path: window.__zv.D.path, drawn: window.__zv.V[0].rz > 0 })), { path: F.turkish, drawn: true });
      assert.deepEqual(s.page.errors, []);
    } finally { await s.close(); }
  });
});

describe('case twins', { skip }, () => {
  let browser;
  let F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  const STROKE = { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [50, 100, 0.5, 80, 120, 0.6, 120, 110, 0.4] };
  const draw = (page) => page.evaluate((it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); }, STROKE);
  const ink = (page) => page.evaluate(() => JSON.stringify(window.__zv.D.ann));
  const saved = (page) => H.until(() => page.evaluate(() => document.querySelector('#saved').textContent.endsWith('Kaydedildi')));

  it('"Ders.pdf" and "ders.pdf" in one folder keep notes of their own', async () => {
    const s = await H.session(browser);
    try {
      const [upper, lower] = ['Ders.pdf', 'ders.pdf'].map((n) => path.join(s.srv.dir, n));
      // Two different files: a copy of the same bytes would start with the
      // other's ink by the rule for copied files.
      fs.copyFileSync(F.turkish, upper);
      fs.copyFileSync(F.search, lower);
      await H.openPdf(s.page, upper);
      await draw(s.page);
      await saved(s.page);
      await H.openPdf(s.page, lower);
      assert.equal(await ink(s.page), '{}', 'the twin shows none of the other one\'s ink');
      await H.openPdf(s.page, upper);
      assert.deepEqual(JSON.parse(await ink(s.page)), { p1: [STROKE] });
      assert.notEqual(H.docId(upper), H.docId(lower));
      assert.deepEqual(s.srv.readNotes(H.docId(upper)).ann, { p1: [STROKE] });
      const twin = s.srv.readNotes(H.docId(lower));
      assert.ok(!twin || !twin.ann.p1, 'nothing of it in the twin\'s file');
    } finally { await s.close(); }
  });

  it('notes and recent entry kept under the lower-cased id are read, then saved under the exact one', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zvcase-'));
    const file = path.join(dir, 'Ders.pdf');
    fs.copyFileSync(F.turkish, file);
    const old = H.lowerId(file);
    const state = { v: 2, recent: [{ id: old, path: file, name: 'Ders.pdf', page: 2, zoom: 0, fit: 'auto', t: 1 }], last: old };
    const s = await H.session(browser, { state, notes: { [old]: { v: 1, path: file, rot: 90, ann: { p1: [STROKE] } } } });
    try {
      const got = await s.page.evaluate(() => ({ id: window.__zv.D.id, cur: window.__zv.cur, rot: window.__zv.D.rot }));
      assert.deepEqual(got, { id: H.docId(file), cur: 2, rot: 90 });
      assert.deepEqual(JSON.parse(await ink(s.page)), { p1: [STROKE] });
      await s.page.evaluate(() => window.__zv.changed());
      await saved(s.page);
      assert.deepEqual(s.srv.readNotes(H.docId(file)).ann, { p1: [STROKE] });
      const recent = await s.page.evaluate(() => window.__zv.S.recent.map((r) => r.id));
      assert.deepEqual(recent, [H.docId(file)], 'listed once, under the exact id');
    } finally {
      await s.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
