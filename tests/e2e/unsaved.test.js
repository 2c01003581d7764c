// Leaving a document whose notes cannot be written: closing the window or
// opening another document waits in a dialog, retries meanwhile, and goes
// ahead once a write succeeds or the user lets the drawings go.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';
import { toastText } from './harness.js';

const skip = H.missing();

const STROKE = { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [50, 100, 0.5, 80, 120, 0.6, 120, 110, 0.4] };

// The dialog as the user sees it, or null when it is closed.
const dialog = (page) => page.evaluate(() => {
  const m = document.querySelector('#modal');
  if (!m.classList.contains('open')) return null;
  return {
    title: m.querySelector('h2').textContent,
    buttons: [...m.querySelectorAll('.mfoot button')].map((b) => b.textContent),
    busy: document.querySelector('#busy').classList.contains('open'),
  };
});

const press = (page, label) => page.evaluate((l) => {
  [...document.querySelectorAll('#modal .mfoot button')].find((b) => b.textContent === l).click();
}, label);

describe('drawings that cannot be saved', { skip }, () => {
  let browser, F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  // A PDF of its own open, one stroke drawn, every notes write refused while
  // `disk.full` (with `disk.status`, else 500); `log` lists the Host API
  // calls from then on.
  async function failing(disk, extra = {}) {
    const s = await H.session(browser, {
      before: async (page) => {
        // The page's timers run on a clock the test can move on.
        await page.clock.install();
        await page.route('**/api/notes?*', (r) => (r.request().method() === 'POST' && disk.full
          ? r.fulfill({ status: disk.status || 500, contentType: 'application/json', body: '{"error":"yer kalmadı"}' })
          : r.continue()));
      },
      ...extra,
    });
    const file = path.join(s.srv.dir, 'Ders.pdf');
    fs.copyFileSync(F.turkish, file);
    await H.openPdf(s.page, file, 'Ders.pdf');
    const log = [];
    s.page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith('/api/') && u.pathname !== '/api/file') log.push(u.pathname.slice(5));
    });
    await s.page.evaluate((it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); }, STROKE);
    await H.until(() => s.page.evaluate(() => document.querySelector('#saved').textContent.includes('Kaydedilemedi')));
    return { ...s, file, log, id: H.docId(file) };
  }

  test('closing waits in the dialog, keeps telling the host it answers, and closes once a retry succeeds', async () => {
    const disk = { full: true };
    const s = await failing(disk);
    try {
      await s.page.evaluate(() => { window.zvClose(); });
      await H.until(() => dialog(s.page));
      assert.deepEqual(await dialog(s.page), {
        title: 'Çizimler kaydedilemedi', buttons: ['Yeniden dene', 'Kaydetmeden kapat'], busy: false,
      });
      // Neither Escape nor the backdrop answers it.
      await s.page.keyboard.press('Escape');
      await s.page.mouse.click(3, 3);
      assert.ok(await dialog(s.page), 'the dialog waits for a button');
      const acks = () => s.log.filter((n) => n === 'closeack').length;
      assert.equal(acks(), 1);
      await s.page.clock.runFor(31000);
      await H.until(() => acks() === 2);
      const tries = s.log.filter((n) => n === 'notes').length;
      assert.ok(tries >= 3, 'retried meanwhile: ' + s.log.join(' '));
      await s.page.clock.runFor(30000);
      await H.until(() => acks() === 3);
      assert.ok(!s.log.includes('quit'), s.log.join(' '));
      assert.equal(s.srv.proc.exitCode, null, 'the host is still running');
      disk.full = false;
      await s.page.clock.runFor(6000);
      await H.until(() => s.srv.proc.exitCode !== null, 10000);
      assert.deepEqual(s.srv.readNotes(s.id).ann.p1, [STROKE]);
      assert.ok(s.log.lastIndexOf('state') > s.log.lastIndexOf('closeack'), 'settings flushed after the retry');
      assert.equal(s.log[s.log.length - 1], 'quit');
    } finally { await s.close(); }
  });

  test('a failure the host names is told: once in a notice, on the indicator, in the dialog, which follows its kind', async () => {
    const FULL = 'Disk dolu: biraz yer açıp yeniden dene.';
    const REFUSED = 'Yazma izni yok: klasör salt okunur ya da dosya başka bir programda açık olabilir.';
    const disk = { full: true, status: 507 };
    const s = await failing(disk);
    const card = () => s.page.evaluate(() => document.querySelector('#mcard').innerText);
    const saved = () => s.page.evaluate(() => {
      const e = document.querySelector('#saved');
      return { text: e.textContent, title: e.title };
    });
    try {
      await H.until(async () => (await toastText(s.page)) === 'Çizimler kaydedilemedi. ' + FULL);
      assert.deepEqual(await saved(), { text: 'Kaydedilemedi', title: FULL });
      // The same failure again adds no notice.
      await s.page.evaluate(() => { document.querySelector('#toast span').textContent = ''; });
      const tries = s.log.filter((n) => n === 'notes').length;
      await s.page.evaluate(() => { window.__zv.changed(); });
      await s.page.clock.runFor(400);
      await H.until(async () => s.log.filter((n) => n === 'notes').length > tries && (await saved()).text === 'Kaydedilemedi');
      assert.equal(await toastText(s.page), '');

      await s.page.evaluate(() => { window.zvClose(); });
      await H.until(() => dialog(s.page));
      assert.ok((await card()).includes(FULL), await card());
      disk.status = 403;
      await press(s.page, 'Yeniden dene');
      await H.until(async () => (await card()).includes(REFUSED));
      assert.ok(!(await card()).includes(FULL));
      disk.full = false;
      await press(s.page, 'Yeniden dene');
      await H.until(() => s.srv.proc.exitCode !== null, 10000);
      assert.deepEqual(s.srv.readNotes(s.id).ann.p1, [STROKE]);
    } finally { await s.close(); }
  });

  test('"Kaydetmeden kapat" closes without the drawings; "Yeniden dene" that fails keeps the dialog', async () => {
    const disk = { full: true };
    const s = await failing(disk);
    try {
      await s.page.evaluate(() => { window.zvClose(); });
      await H.until(() => dialog(s.page));
      const before = s.log.filter((n) => n === 'notes').length;
      await press(s.page, 'Yeniden dene');
      await H.until(() => s.log.filter((n) => n === 'notes').length > before);
      await H.sleep(300);
      assert.ok(await dialog(s.page), 'still asking after a failed retry');
      await press(s.page, 'Kaydetmeden kapat');
      await H.until(() => s.srv.proc.exitCode !== null, 10000);
      assert.equal(s.srv.readNotes(s.id), null, 'nothing was written');
      assert.ok(fs.existsSync(copyOf(s)), 'the drawings stay in the copy');
    } finally { await s.close(); }
  });

  test('opening another document waits; a retry that succeeds opens it, "Kaydetmeden devam et" too', async () => {
    const disk = { full: true };
    const s = await failing(disk);
    try {
      const name = () => s.page.evaluate(() => window.__zv.D && window.__zv.D.name);
      s.page.evaluate(() => { window.__zv.openBoard(); });
      await H.until(() => dialog(s.page));
      assert.deepEqual((await dialog(s.page)).buttons, ['Yeniden dene', 'Kaydetmeden devam et']);
      assert.equal(await name(), 'Ders.pdf', 'the document stays open while the dialog waits');
      disk.full = false;
      await press(s.page, 'Yeniden dene');
      await H.until(async () => (await name()) === 'Tahta 1');
      assert.equal(await dialog(s.page), null);
      assert.deepEqual(s.srv.readNotes(s.id).ann.p1, [STROKE]);

      // The board's drawing cannot be saved either: going on drops it.
      disk.full = true;
      await s.page.evaluate((it) => { window.__zv.D.ann[window.__zv.D.pages[0].k] = [it]; window.__zv.changed(); }, STROKE);
      await H.until(() => s.page.evaluate(() => document.querySelector('#saved').textContent.includes('Kaydedilemedi')));
      const board = await s.page.evaluate(() => window.__zv.D.id);
      s.page.evaluate((f) => { window.__zv.openPath(f, 'Ders.pdf'); }, s.file);
      await H.until(() => dialog(s.page));
      await press(s.page, 'Kaydetmeden devam et');
      await H.until(async () => (await name()) === 'Ders.pdf');
      const kept = s.srv.readNotes(board);
      assert.ok(!kept || !JSON.stringify(kept.ann).includes('#d01010'), 'the dropped stroke was never written');
      assert.deepEqual(s.page.errors, []);
    } finally { await s.close(); }
  });

  // The copy due at closing ("Kapatırken çizimli PDF kopyası yaz" is on by
  // default), beside the PDF.
  const copyOf = (s) => path.join(s.srv.dir, 'Ders - çizimli.pdf');

  test('closing while a switch waits takes the dialog over; a success then closes with the copy of the document on screen', async () => {
    const disk = { full: true };
    const s = await failing(disk);
    try {
      s.page.evaluate(() => { window.__zv.openBoard(); });
      await H.until(async () => { const d = await dialog(s.page); return d && d.buttons[1] === 'Kaydetmeden devam et'; });
      s.page.evaluate(() => { window.zvClose(); });
      await H.until(async () => { const d = await dialog(s.page); return d && d.buttons[1] === 'Kaydetmeden kapat'; });
      disk.full = false;
      await press(s.page, 'Yeniden dene');
      await H.until(() => s.srv.proc.exitCode !== null, 15000);
      assert.deepEqual(s.srv.readNotes(s.id).ann.p1, [STROKE]);
      assert.ok(fs.existsSync(copyOf(s)), 'the copy was written: ' + s.log.join(' '));
    } finally { await s.close(); }
  });
});
