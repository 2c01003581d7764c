// The menu and its rows, the page commands, the feature list, full screen
// and the keyboard table, against the real page and host.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as H from './harness.js';
import { inputs, at, pageBox, items, line } from './input-helpers.js';

const skip = H.missing();

const rows = (page) => page.$$eval('#menu > *', (l) => l.map((e) => {
  if (e.classList.contains('mh')) return '# ' + e.textContent;
  if (e.classList.contains('ml')) return '---';
  const t = e.querySelector('span').textContent;
  return e.getAttribute('role') === 'switch' ? `[${e.getAttribute('aria-checked') === 'true' ? 'x' : ' '}] ${t}` : t;
}));
const openMenu = async (page) => {
  if (!(await page.$eval('#menu', (m) => m.classList.contains('open')))) await page.click('#bMenu');
};
const menuItem = async (page, label) => {
  await openMenu(page);
  const b = await page.$(`#menu .mi:has-text("${label}")`);
  assert.ok(b, `menu row ${label}`);
  await b.click();
};
const zvs = (page) => page.evaluate(() => ({
  rot: window.__zv.D.rot, cur: window.__zv.cur, n: window.__zv.D.pages.length,
  keys: window.__zv.D.pages.map((p) => p.k), dirty: window.__zv.D.exportDirty,
}));
const modalOpen = (page) => page.$eval('#modal', (m) => m.classList.contains('open'));
const recentEntry = (i) => ({ id: 'bold' + i, path: null, name: 'Tahta ' + i, page: 0, zoom: 0, fit: 'auto', t: 1700000000000 + i });

describe('menu and page commands', { skip }, () => {
  let browser, F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  it('menu rows by state: no document, a PDF, a blank page; recent lists at most 4 and never the open one', async () => {
    const open = { id: H.docId(F.turkish), path: F.turkish, name: 'turkce.pdf', page: 0, zoom: 0, fit: 'auto', t: 1700000000100 };
    const recent = [open, ...Array.from({ length: 6 }, (_, i) => recentEntry(i))];
    const s = await H.session(browser, { state: { v: 2, recent, last: null, set: { perf: false } } });
    try {
      const { page } = s;
      await openMenu(page);
      const switches = [
        '# Dokunmatik ve kalem', '[ ] Yalnızca kalem çizsin, parmak kaydırsın', '[ ] Çoklu dokunma: birkaç kişi aynı anda yazsın',
        '[x] Basınç duyarlılığı', '[ ] Araç çubuğu altta', '# Görünüm', '[ ] Çizimleri gizle', '[ ] Gece modu',
        '[ ] Performans modu (eski bilgisayarlar)', '# Kayıt', '[x] Kapatırken çizimli PDF kopyası yaz',
      ];
      assert.deepEqual(await rows(page), ['# Belge', 'PDF aç', 'Yeni boş tahta', ...switches,
        '# Son açılanlar', 'turkce.pdf', 'Tahta 0', 'Tahta 1', 'Tahta 2', '---', 'Özellikler ve kısayollar']);
      await H.openPdf(page, F.turkish, 'turkce.pdf');
      await openMenu(page);
      const docRows = ['# Belge', 'PDF aç', 'Yeni boş tahta', 'Çizimli PDF kaydet', 'Bu sayfayı görüntü olarak kaydet', 'Yazdır',
        '# Sayfa', 'Sonrasına boş sayfa ekle', 'Sayfadaki çizimleri temizle', 'Sağa döndür'];
      assert.deepEqual(await rows(page), [...docRows, ...switches,
        '# Son açılanlar', 'Tahta 0', 'Tahta 1', 'Tahta 2', 'Tahta 3', '---', 'Özellikler ve kısayollar']);
      // A switch flips its setting and its checked state and leaves the menu open.
      await page.click('#menu [role=switch]:has-text("Gece modu")');
      assert.equal(await page.$eval('#menu [role=switch]:has-text("Gece modu")', (b) => b.getAttribute('aria-checked')), 'true');
      assert.equal(await page.evaluate(() => document.body.classList.contains('night')), true);
      assert.equal(await page.$eval('#menu', (m) => m.classList.contains('open')), true);
      await page.click('#menu [role=switch]:has-text("Gece modu")');
      // On a blank page of a document with more pages the delete row appears.
      await menuItem(page, 'Sonrasına boş sayfa ekle');
      await H.until(async () => (await zvs(page)).cur === 1);
      await openMenu(page);
      assert.ok((await rows(page)).includes('Bu boş sayfayı sil'));
      await page.click('#bMenu');
      // A new board has one blank page only: no delete row.
      await page.evaluate(() => window.__zv.openBoard());
      await H.settle(page);
      await openMenu(page);
      assert.equal((await rows(page)).includes('Bu boş sayfayı sil'), false);
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
  });

  it('blank pages: inserted after the last page with its size, deleted through the dialog', async () => {
    const s = await H.session(browser, { launch: F.mixed });
    try {
      const { page, srv } = s;
      await page.evaluate(() => window.__zv.goPage(3));
      await H.until(async () => (await zvs(page)).cur === 3 && page.evaluate(() => window.__zv.V[3].rz > 0));
      const size = await page.evaluate(() => { const p = window.__zv.D.pages[3]; return [p.w, p.h]; });
      await menuItem(page, 'Sonrasına boş sayfa ekle');
      await H.until(async () => (await zvs(page)).cur === 4);
      const z = await zvs(page);
      assert.equal(z.n, 5);
      assert.match(z.keys[4], /^b[0-9a-z]+$/);
      assert.deepEqual(await page.evaluate(() => { const p = window.__zv.D.pages[4]; return [p.w, p.h, p.src]; }), [...size, 0]);
      const id = H.docId(F.mixed);
      await H.until(() => { const n = srv.readNotes(id); return n && n.order && n.order.length === 5; });
      // Cancel keeps the page, "Sayfayı sil" removes it and its history.
      await menuItem(page, 'Bu boş sayfayı sil');
      assert.equal(await page.$eval('#mcard h2', (h) => h.textContent), 'Bu boş sayfa silinsin mi?');
      await page.click('#mcard .btn:has-text("Vazgeç")');
      assert.equal((await zvs(page)).n, 5);
      const box = await pageBox(page, 4);
      const io = await inputs(page);
      await io.mouse.drag(line(...at(box, 50, 50), ...at(box, 150, 90)));
      assert.equal((await items(page, 4)).length, 1);
      await menuItem(page, 'Bu boş sayfayı sil');
      await page.click('#mcard .btn.pri');
      await H.until(async () => (await zvs(page)).n === 4);
      const after = await page.evaluate(() => ({
        cur: window.__zv.cur, blanks: Object.keys(window.__zv.D.blanks), ann: Object.keys(window.__zv.D.ann).filter((k) => k[0] === 'b'),
        undo: window.__zv.D.undo.length, redo: window.__zv.D.redo.length,
      }));
      assert.deepEqual(after, { cur: 3, blanks: [], ann: [], undo: 0, redo: 0 });
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
  });

  it('clearing a page: nothing to clear gives a notice; "Geri al" and the undo button bring the ink back', async () => {
    const s = await H.session(browser, {});
    try {
      const { page } = s;
      await page.evaluate(() => window.__zv.openBoard());
      await H.settle(page);
      await menuItem(page, 'Sayfadaki çizimleri temizle');
      assert.equal(await H.toastText(page), 'Bu sayfada çizim yok.');
      const io = await inputs(page);
      const box = await pageBox(page);
      await io.mouse.drag(line(...at(box, 50, 50), ...at(box, 250, 120)));
      await io.mouse.drag(line(...at(box, 50, 200), ...at(box, 250, 220)));
      const two = await items(page);
      for (const back of ['toast', 'button']) {
        await menuItem(page, 'Sayfadaki çizimleri temizle');
        assert.deepEqual(await items(page), []);
        assert.equal(await H.toastText(page), 'Sayfadaki çizimler silindi.');
        if (back === 'toast') await page.click('#toast button');
        else await page.click('#bUndo');
        assert.deepEqual(await items(page), two, back);
      }
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
  });

  it('four rotations bring the view back; each is saved; the frames turn', async () => {
    const s = await H.session(browser, { launch: F.mixed });
    try {
      const { page, srv } = s;
      const id = H.docId(F.mixed);
      const dims = () => page.evaluate(() => { const r = window.__zv.V[0].el.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; });
      const [w0, h0] = await dims();
      for (const want of [90, 180, 270, 0]) {
        await page.evaluate(() => { window.__zv.D.exportDirty = false; });
        await menuItem(page, 'Sağa döndür');
        const z = await zvs(page);
        assert.equal(z.rot, want);
        assert.equal(z.dirty, true);
        await H.until(() => { const n = srv.readNotes(id); return n && n.rot === want; });
        const [w, h] = await dims();
        assert.equal(w > h, want % 180 === 0 ? w0 > h0 : w0 < h0, `orientation at ${want}`);
      }
      assert.deepEqual(page.errors, []);
    } finally { await s.close(); }
  });

  it('the feature list: 35 rows, the shortcut line and one button', async () => {
    const s = await H.session(browser, {});
    try {
      const { page } = s;
      await menuItem(page, 'Özellikler ve kısayollar');
      const f = await page.evaluate(() => ({
        h: document.querySelector('#mcard h2').textContent,
        sub: document.querySelector('#mcard .sub').textContent,
        rows: document.querySelectorAll('#mcard ol.feat > li').length,
        first: document.querySelector('#mcard ol.feat > li').textContent,
        last: document.querySelector('#mcard ol.feat > li:last-child small').textContent,
        buttons: Array.from(document.querySelectorAll('#mcard .mfoot button'), (b) => b.textContent),
      }));
      assert.deepEqual(f, {
        h: '35 özellik',
        sub: 'Kısayollar: 1–8 araçlar · Ctrl+O aç · Ctrl+S çizimli PDF · Ctrl+F ara · Ctrl+Z / Ctrl+Y · Ctrl + − yakınlık · F11 tam ekran. PDF dosyasını pencereye sürükleyip bırakabilirsin.',
        rows: 35, first: 'Tükenmez kalemGecikmesiz, yumuşatılmış çizgi', last: 'Eski bilgisayarlar için efektleri kapatır', buttons: ['Tamam'],
      });
      assert.equal(await page.$eval('#menu', (m) => m.classList.contains('open')), false, 'the row closed the menu');
      await page.click('#mcard .btn.pri');
      assert.equal(await modalOpen(page), false);
    } finally { await s.close(); }
  });
});

describe('keyboard shortcuts and full screen', { skip }, () => {
  let browser, F, s, page;
  before(async () => {
    F = await H.fixtures();
    browser = await H.launchBrowser();
    s = await H.session(browser, { launch: F.turkish });
    page = s.page;
    // Records, after the page's own handlers, whether the browser's action was suppressed.
    await page.evaluate(() => {
      window.__keys = [];
      window.addEventListener('keydown', (e) => window.__keys.push([e.key, e.defaultPrevented]));
    });
  });
  after(async () => { if (s) await s.close(); if (browser) await browser.close(); });
  const lastKey = () => page.evaluate(() => window.__keys[window.__keys.length - 1]);
  const cur = () => page.evaluate(() => window.__zv.cur);

  it('undo and redo keys, Ctrl+Shift+Z included; keys in fields trigger nothing', async () => {
    const io = await inputs(page);
    const box = await pageBox(page, 0);
    await io.mouse.drag(line(...at(box, 100, 300), ...at(box, 300, 340)));
    assert.equal((await items(page)).length, 1);
    await page.keyboard.press('Control+z');
    assert.equal((await items(page)).length, 0);
    assert.deepEqual(await lastKey(), ['z', true]);
    await page.keyboard.press('Control+Shift+Z');
    assert.equal((await items(page)).length, 1);
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+y');
    assert.equal((await items(page)).length, 1);
    for (const field of ['#pg', '#wr']) {
      await page.focus(field);
      await page.keyboard.press('Control+z');
      assert.equal((await items(page)).length, 1, field);
      assert.deepEqual(await lastKey(), ['z', false], field);
    }
    await page.click('#bFind');
    await page.keyboard.type('12');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('End');
    assert.equal((await items(page)).length, 1);
    assert.equal(await page.evaluate(() => window.__zv.S.tool), 'pen');
    assert.equal(await cur(), 0);
    await page.click('#fX');
    await page.focus('#viewer');
  });

  it('page keys, Ctrl+O/S/F suppressed, Ctrl+1 selects nothing, Ctrl+F focuses the field', async () => {
    await page.focus('#viewer');
    for (const [key, want, stop] of [['PageDown', 1, true], ['ArrowRight', 2, true], ['ArrowLeft', 1, true], ['PageUp', 0, true],
      ['End', 5, false], ['Home', 0, false], ['Control+PageDown', 1, true]]) {
      await page.keyboard.press(key);
      await H.until(async () => (await cur()) === want, 3000);
      assert.equal((await lastKey())[1], stop, key);
    }
    // Pages rendering for the first time take their own size, which moves the
    // scroll position: measure once every page in view has been rendered.
    await H.settle(page);
    await page.waitForFunction(() => window.__zv.V.every((v) => !v.vis || v.rz > 0), null, { polling: 50, timeout: 5000 });
    // The browser's own scrolling is animated: read the position once it rests.
    const rest = () => page.evaluate(() => new Promise((done) => {
      const v = document.querySelector('#viewer');
      let last = v.scrollTop, still = 0;
      const look = () => {
        still = v.scrollTop === last ? still + 1 : 0;
        last = v.scrollTop;
        if (still >= 6) done(last); else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }));
    const top = await rest();
    // The arrows scroll by 80 px; the browser's own scrolling is left to add its share.
    await page.keyboard.press('ArrowDown');
    assert.ok(await rest() >= top + 80);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.ok(await rest() <= top);
    await page.keyboard.press('Control+1');
    assert.equal(await page.evaluate(() => window.__zv.S.tool), 'pen');
    // The selected tool and colour are pressed buttons, the others not.
    await page.keyboard.press('2');
    assert.deepEqual(await page.$$eval('.tool[aria-pressed=true]', (l) => l.map((b) => b.dataset.t)), ['hl']);
    assert.equal(await page.$$eval('.tool[aria-pressed=false]', (l) => l.length), 7);
    assert.deepEqual(await page.$$eval('#swatches .sw[aria-pressed=true]', (l) => l.map((b) => b.dataset.c)), ['#111111']);
    await page.keyboard.press('1');
    await page.keyboard.press('Control+s');
    assert.deepEqual(await lastKey(), ['s', true]);
    await page.keyboard.press('Control+f');
    assert.deepEqual(await lastKey(), ['f', true]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'fq');
    await page.focus('#viewer');
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'fq', 'again: the focus goes back');
    assert.equal(await page.$eval('#find', (f) => f.classList.contains('open')), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#find', (f) => f.classList.contains('open')), false);
    // Ctrl+O opens the host's dialog; the serve build answers with nothing.
    await page.focus('#viewer');
    await page.keyboard.press('Control+o');
    assert.deepEqual(await lastKey(), ['o', true]);
    const z0 = await page.evaluate(() => window.__zv.D.zoom);
    await page.keyboard.press('Control+=');
    assert.ok(await page.evaluate(() => window.__zv.D.zoom) > z0);
    await page.keyboard.press('Control+0');
    assert.equal(await page.evaluate(() => window.__zv.D.fit), 'width');
  });

  it('Escape in full screen closes the menu and the dialog and leaves full screen in one press', async () => {
    const sent = [];
    page.on('request', (r) => { if (r.url().includes('/api/fullscreen')) sent.push(new URL(r.url()).searchParams.get('on')); });
    await page.focus('#viewer');
    await page.keyboard.press('F11');
    assert.deepEqual(await lastKey(), ['F11', true]);
    assert.equal(await page.$eval('#bFull', (b) => b.classList.contains('on')), true);
    await page.click('#bMenu');
    await page.evaluate(() => document.querySelector('#modal').classList.add('open'));
    await page.keyboard.press('Escape');
    const st = await page.evaluate(() => ({
      menu: document.querySelector('#menu').classList.contains('open'),
      modal: document.querySelector('#modal').classList.contains('open'),
      full: document.querySelector('#bFull').classList.contains('on'),
    }));
    assert.deepEqual(st, { menu: false, modal: false, full: false });
    await H.until(() => sent.length === 2);
    assert.deepEqual(sent, ['1', '0']);
    assert.deepEqual(page.errors, []);
  });
});
