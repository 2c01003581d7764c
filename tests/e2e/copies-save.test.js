// Saving copies: the save button and Ctrl+S, names and notices, the picture
// of the page, printing, the fall-back to the documents folder, and the
// close hook.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { missing, fixtures, launchBrowser, session, openPdf, docId, until, sleep, toastText } from './harness.js';

const why = missing();

const STROKE = { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [50, 100, 0.5, 80, 120, 0.6, 120, 110, 0.4] };

// Host API calls of the page, in order, as "name?query".
function apiLog(page) {
  const log = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/') && u.pathname !== '/api/file') log.push(u.pathname.slice(5) + u.search);
  });
  return log;
}

// `openext` would start the desktop's PDF program: answered here instead.
const fakeOpenext = (page) => page.route('**/api/openext*', (r) => r.fulfill({ json: true }));

const NOTICES = {
  failPdf: 'PDF kaydedilemedi. Dosya başka bir programda açıksa kapatıp yeniden dene.',
  locked: "Bu PDF'in sahibi değişiklik yapılmasını kısıtlamış; çizimli kopya yazılamıyor. Çizimlerin programda saklı kalıyor.",
  encrypted: "Bu PDF şifrelenmiş; şifreli PDF'in çizimli kopyası yazılamıyor. Çizimlerin programda saklı kalıyor.",
  unreadable: 'Çizimli kopya okunabilir çıkmadı, kaydedilmedi. Çizimlerin programda saklı kalıyor.',
  print: 'Çizimli PDF varsayılan PDF programında açıldı; oradan yazdırabilirsin.',
  printFail: 'Yazdırma için PDF hazırlanamadı.',
  printLocked: "Bu PDF şifrelenmiş; çizimleriyle yazdırmak için gereken çizimli kopya yazılamıyor. " +
    "PDF'i çizimsiz yazdırmak için başka bir PDF programında açabilirsin.",
  noPrint: "Bu PDF'in sahibi yazdırılmasına izin vermiyor; bu belge yazdırılamaz.",
  self: 'Varsayılan PDF programı Zenvar PDF olduğu için kopya başka bir programda açılamadı; ' +
    'onu başka bir PDF programıyla açabilirsin: ',
};

// Stand-ins for the desktop's tools: `xdg-open` records what it was asked to
// open, `xdg-mime` names the default PDF program the test chooses.
const desktop = (() => {
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-desktop-'));
  const log = path.join(bin, 'opened');
  const answer = path.join(bin, 'default');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'xdg-mime'), `#!/bin/sh\ncat '${answer}'\n`, { mode: 0o755 });
  fs.writeFileSync(answer, 'org.gnome.Evince.desktop\n');
  return {
    opts: () => ({ env: { PATH: `${bin}:${process.env.PATH}` } }),
    answer: (text) => fs.writeFileSync(answer, text),
    opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
})();

// The page's pdf-lib with `patch` run after it: a library that writes
// broken files.
const patchLib = (patch) => (page) => page.route('**/lib/pdf-lib.min.js', async (r) => {
  const res = await r.fetch();
  r.fulfill({ response: res, body: (await res.text()) + '\n;(' + patch + ')();' });
});

// save() cut short before its cross-reference offset and end marker. The
// library saves only copies written whole, which an inserted blank page
// asks for.
const NO_TRAILER = `() => {
  const save = PDFLib.PDFDocument.prototype.save;
  PDFLib.PDFDocument.prototype.save = async function (o) {
    const b = await save.call(this, o);
    let s = '';
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
    return b.subarray(0, s.lastIndexOf('startxref'));
  };
}`;

// Inserts a blank page after the current one, through the menu.
const ADD_BLANK = () => {
  document.querySelector('#bMenu').click();
  [...document.querySelectorAll('#menu .mi')].find((e) => e.textContent.includes('Sonrasına boş sayfa ekle')).click();
};

const pngSize = (file) => {
  const b = fs.readFileSync(file);
  assert.equal(b.toString('latin1', 1, 4), 'PNG');
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
};

describe('saving copies', { skip: why || false }, () => {
  let browser, fx;
  before(async () => {
    fx = await fixtures();
    browser = await launchBrowser();
  });
  after(async () => { if (browser) await browser.close(); });

  // A copy of the Turkish fixture (or of opts.src) under `name` in a folder
  // of the server's own.
  async function withPdf(name, fn, opts = {}) {
    const s = await session(browser, opts);
    try {
      const dir = path.join(s.srv.dir, 'ders');
      fs.mkdirSync(dir);
      const file = path.join(dir, name);
      fs.copyFileSync(opts.src || fx.turkish, file);
      if (opts.user) fs.chmodSync(file, 0o644);
      await fakeOpenext(s.page);
      const log = apiLog(s.page);
      await openPdf(s.page, file, name);
      await fn({ ...s, dir, file, log });
    } finally {
      await s.close();
    }
  }

  test('the save button and Ctrl+S write "<name> - çizimli.pdf" beside the source; "Aç" opens it', async () => {
    await withPdf('Rapor.PDF', async ({ page, dir, log }) => {
      await page.evaluate((it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); }, STROKE);
      const want = path.join(dir, 'Rapor - çizimli.pdf');
      await page.click('#bSave');
      await until(async () => (await toastText(page)) === 'Kaydedildi: ' + want, 10000);
      assert.ok(fs.statSync(want).size > 1000);
      assert.equal(await page.evaluate(() => window.__zv.D.exportDirty), false);
      await page.click('#toast button');
      await until(() => log.includes('openext?path=' + encodeURIComponent(want)));
      assert.equal(await toastText(page), null, 'the action closes the notice');

      // Ctrl+S: the same copy, and the browser's own save is suppressed.
      fs.rmSync(want);
      await page.evaluate(() => window.addEventListener('keydown', (e) => { window.__prevented = e.defaultPrevented; }));
      await page.keyboard.press('Control+s');
      await until(() => fs.existsSync(want), 10000);
      assert.equal(await page.evaluate(() => window.__prevented), true);
      assert.ok(!log.some((l) => l.startsWith('export') && !l.includes('&src=')), 'no second attempt was needed');
    });
  });

  test('the page as a picture "<name> - sayfa <n>.png" at its rendered size; printing hands the copy over', async () => {
    await withPdf('Rapor.PDF', async ({ page, dir, log }) => {
      await page.evaluate(() => window.__zv.goPage(2));
      await until(() => page.evaluate(() => window.__zv.cur === 2 && !!window.__zv.V[2].inkC));
      await page.evaluate(() => window.__zv.exportPng());
      const png = path.join(dir, 'Rapor - sayfa 3.png');
      assert.equal(await toastText(page), 'Görüntü kaydedildi: ' + png);
      const size = await page.evaluate(() => [window.__zv.V[2].inkC.width, window.__zv.V[2].inkC.height]);
      assert.deepEqual(pngSize(png), size);
      assert.equal(await page.evaluate(() => document.querySelector('#busy').classList.contains('open')), false);

      await page.evaluate(() => window.__zv.printDoc());
      const pdf = path.join(dir, 'Rapor - çizimli.pdf');
      assert.ok(fs.existsSync(pdf));
      assert.ok(log.includes('print?path=' + encodeURIComponent(pdf)));
      assert.equal(await toastText(page), NOTICES.print);
      await until(() => desktop.opened().includes(pdf));
    }, desktop.opts());
  });

  test('with this program as the default PDF program, printing and "Aç" say so and open nothing', async () => {
    desktop.answer('zenvar-pdf.desktop\n');
    const before = desktop.opened();
    try {
      await withPdf('Rapor.pdf', async ({ page, dir }) => {
        await page.unroute('**/api/openext*');
        const pdf = path.join(dir, 'Rapor - çizimli.pdf');
        await page.evaluate(() => window.__zv.printDoc());
        assert.equal(await toastText(page), NOTICES.self + pdf);
        await page.click('#bSave');
        await until(async () => (await toastText(page)) === 'Kaydedildi: ' + pdf, 10000);
        await page.click('#toast button');
        await until(async () => (await toastText(page)) === NOTICES.self + pdf);
        await new Promise((r) => setTimeout(r, 300));
        assert.deepEqual(desktop.opened(), before, 'the default program was started');
      }, desktop.opts());
    } finally {
      desktop.answer('org.gnome.Evince.desktop\n');
    }
  });

  test('a folder the program cannot write: the copy and the picture land in the documents folder', async () => {
    // As root every folder is writable, so the host runs as nobody there.
    const root = process.getuid && process.getuid() === 0;
    const user = root ? { uid: 65534, gid: 65534 } : undefined;
    await withPdf('Ders 5.pdf', async ({ page, srv, dir, file, log }) => {
      if (root) fs.chownSync(dir, 0, 0); else fs.chmodSync(dir, 0o555);
      try {
        await page.evaluate((it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); }, STROKE);
        await page.click('#bSave');
        const docs = path.join(srv.home, 'Documents', 'Zenvar PDF');
        const want = path.join(docs, 'Ders 5 - çizimli.pdf');
        await until(async () => (await toastText(page)) === 'Kaydedildi: ' + want, 10000);
        assert.ok(fs.statSync(want).size > 1000);
        assert.deepEqual(fs.readdirSync(dir), ['Ders 5.pdf']);
        const exp = log.filter((l) => l.startsWith('export'));
        assert.deepEqual(exp, [
          'export?name=' + encodeURIComponent('Ders 5 - çizimli.pdf') + '&src=' + encodeURIComponent(file),
          'export?name=' + encodeURIComponent('Ders 5 - çizimli.pdf'),
        ]);
        await page.evaluate(() => window.__zv.exportPng());
        assert.equal(await toastText(page), 'Görüntü kaydedildi: ' + path.join(docs, 'Ders 5 - sayfa 1.png'));
      } finally {
        fs.chmodSync(dir, 0o755);
      }
    }, { user });
  });

  // A page as pdftoppm draws it, small.
  const pixels = (file, n) => execFileSync('pdftoppm', ['-f', String(n), '-l', String(n), '-r', '24', '-singlefile', file], { maxBuffer: 1 << 26 });

  test('the copy is an update of the source where one can serve it, else written whole; readers read both', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-update-'));
    try {
      // The Turkish fixture with its cross-reference offset pointing into
      // the middle of the file: readers rebuild the table, an update cannot
      // extend it.
      const damaged = path.join(dir, 'bozuk-tablo.pdf');
      const b = fs.readFileSync(fx.turkish).toString('latin1');
      fs.writeFileSync(damaged, Buffer.from(b.replace(/startxref\s+(\d+)\s+%%EOF\s*$/, (m, n) => `startxref\n${Number(n) - 7}\n%%EOF\n`), 'latin1'));
      const streams = path.join(dir, 'nesne-akisli.pdf');
      execFileSync('qpdf', ['--object-streams=generate', fx.turkish, streams]);
      const cases = [
        // source, pages with ink, an update?
        ['a cross-reference table', fx.turkish, [2], true],
        ['object streams, a cross-reference stream with a predictor', streams, [1, 3], true],
        ['a damaged cross-reference', damaged, [2], false],
      ];
      let updated = null;
      for (const [what, src, pages, update] of cases) {
        await withPdf('Ders.pdf', async ({ page, file }) => {
          await page.evaluate(([it, pages]) => { for (const n of pages) window.__zv.D.ann['p' + n] = [it]; }, [STROKE, pages]);
          const out = await page.evaluate(() => window.__zv.exportPdf(true));
          assert.ok(out, what);
          const source = fs.readFileSync(file), copy = fs.readFileSync(out);
          assert.equal(copy.subarray(0, source.length).equals(source), update, what + ': the source bytes come first');
          if (update) assert.ok(copy.length - source.length < 5000, `${what}: appended ${copy.length - source.length} bytes`);
          assert.match(execFileSync('qpdf', ['--check', out], { encoding: 'utf8' }), /No syntax or stream encoding errors/, what);
          for (let n = 1; n <= 6; n++) {
            assert.equal(pixels(out, n).equals(pixels(fx.turkish, n)), !pages.includes(n), `${what}: page ${n}`);
          }
          if (what === 'a cross-reference table') {
            updated = path.join(dir, 'guncellenmis.pdf');
            fs.copyFileSync(out, updated);
          }
        }, { src });
      }
      // The file changed on disk after it was opened: the viewer's page
      // references may name other objects now, so the copy is written whole.
      await withPdf('Ders.pdf', async ({ page, file }) => {
        fs.copyFileSync(streams, file);
        await page.evaluate((it) => { window.__zv.D.ann.p2 = [it]; }, STROKE);
        const out = await page.evaluate(() => window.__zv.exportPdf(true));
        const source = fs.readFileSync(file), copy = fs.readFileSync(out);
        assert.ok(!copy.subarray(0, source.length).equals(source), 'written whole');
        assert.match(execFileSync('qpdf', ['--check', out], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
        assert.ok(!pixels(out, 2).equals(pixels(fx.turkish, 2)) && pixels(out, 3).equals(pixels(fx.turkish, 3)));
      });
      // A copy of a copy: an update over an update, both inks shown.
      await withPdf('Ders.pdf', async ({ page, file }) => {
        await page.evaluate((it) => { window.__zv.D.ann.p5 = [it]; }, STROKE);
        const out = await page.evaluate(() => window.__zv.exportPdf(true));
        const source = fs.readFileSync(file), copy = fs.readFileSync(out);
        assert.ok(copy.subarray(0, source.length).equals(source));
        assert.match(execFileSync('qpdf', ['--check', out], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
        assert.ok(!pixels(out, 2).equals(pixels(fx.turkish, 2)) && !pixels(out, 5).equals(pixels(fx.turkish, 5)), 'both inks');
        assert.ok(pixels(out, 1).equals(pixels(fx.turkish, 1)));
      }, { src: updated });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('the copy is the same without the deflate worker or native compression', async () => {
    const variants = [
      ['no worker', () => { delete window.Worker; }],
      ['a worker that cannot start', () => { window.Worker = function () { throw new Error('no'); }; }],
      ['a worker that fails', () => {
        window.Worker = class { constructor() { setTimeout(() => this.onerror && this.onerror(new Event('error')), 5); } postMessage() {} terminate() {} };
      }],
      ['no CompressionStream', () => { delete window.CompressionStream; }],
    ];
    let first = null;
    for (const [what, init] of variants) {
      await withPdf('Rapor.pdf', async ({ page, dir }) => {
        await page.evaluate((it) => { window.__zv.D.ann.p1 = [it, { t: 't', x: 40, y: 300, s: 20, c: '#1030d0', tx: 'Ödev' }]; }, STROKE);
        const out = await page.evaluate(() => window.__zv.exportPdf(true));
        assert.equal(out, path.join(dir, 'Rapor - çizimli.pdf'), what);
        const qdf = path.join(dir, 'q.pdf');
        execFileSync('qpdf', ['--qdf', '--object-streams=disable', out, qdf]);
        const text = fs.readFileSync(qdf, 'latin1');
        const at = text.indexOf('0.1 0 0 0.1 ');
        const ink = text.slice(at, text.indexOf(' Q', at));
        assert.match(ink, / c /, what);
        if (first === null) first = ink;
        assert.equal(ink, first, what + ': the same operators');
      }, { before: (p) => p.addInitScript(init) });
    }
  });

  // Without a window that prints, printing needs the copy: an encrypted PDF
  // says why it cannot print with its ink, one whose owner forbids printing
  // says that.
  test('an encrypted PDF that opens without a password: the notice names the restriction, no file, the ink kept', async () => {
    const cases = [
      ['no changes allowed, AES-128, object streams', fx.lockedAes128, NOTICES.locked, NOTICES.printLocked],
      ['no changes allowed, RC4-128', fx.lockedRc4, NOTICES.locked, NOTICES.printLocked],
      ['no changes allowed, AES-256', fx.locked256, NOTICES.locked, NOTICES.printLocked],
      ['only printing forbidden, AES-256', fx.noPrint, NOTICES.encrypted, NOTICES.noPrint],
    ];
    for (const [what, src, notice, printNotice] of cases) {
      await withPdf('Yayınevi.pdf', async ({ page, srv, dir, file, log }) => {
        await page.evaluate((it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); }, STROKE);
        await page.click('#bSave');
        await until(async () => (await toastText(page)) === notice, 10000).catch(async () => {
          assert.fail(what + ': ' + await toastText(page));
        });
        assert.equal(await page.evaluate(() => window.__zv.D.exportDirty), true, what);
        await page.evaluate(() => window.__zv.printDoc());
        assert.equal(await toastText(page), printNotice, what + ': printing');
        assert.deepEqual(log.filter((l) => /^(export|openext|print\?)/.test(l)), [], what);
        assert.deepEqual(fs.readdirSync(dir), ['Yayınevi.pdf'], what);
        await until(() => { try { return srv.readNotes(docId(file)).ann.p1.length === 1; } catch (e) { return false; } });
      }, { src });
    }
  });

  test('a copy that reads back broken is not written: one notice, never "Kaydedildi"', async () => {
    const cases = [
      ['the library leaves out the trailer', patchLib(NO_TRAILER), true],
      // Streams marked as deflated but stored as they are: the file opens,
      // the ink does not decode.
      ['the ink stream does not decode', (p) => p.addInitScript(() => {
        delete window.Worker;
        window.CompressionStream = function () { return new TransformStream(); };
      })],
    ];
    for (const [what, before, whole] of cases) {
      await withPdf('Rapor.pdf', async ({ page, dir, log }) => {
        if (whole) await page.evaluate(ADD_BLANK);
        await page.evaluate((it) => {
          window.__zv.D.ann.p2 = [it, { t: 't', x: 40, y: 300, s: 20, c: '#1030d0', tx: 'Ödev' }];
          window.__zv.changed();
        }, STROKE);
        await page.click('#bSave');
        await until(async () => (await toastText(page)) === NOTICES.unreadable, 10000).catch(async () => {
          assert.fail(what + ': ' + await toastText(page));
        });
        assert.ok(!log.some((l) => l.startsWith('export')), what);
        assert.deepEqual(fs.readdirSync(dir), ['Rapor.pdf'], what);
        assert.equal(await page.evaluate(() => window.__zv.D.exportDirty), true, what);
      }, { before });
    }
  });

  test('failures: one notice, the copy stays due; a board is not retried; no document does nothing', async () => {
    const s = await session(browser);
    try {
      const { page } = s;
      const log = apiLog(page);
      assert.equal(await page.evaluate(() => window.__zv.exportPdf()), null);
      await page.evaluate(() => window.__zv.exportPng());
      await page.evaluate(() => window.__zv.printDoc());
      assert.equal(await toastText(page), NOTICES.printFail);
      assert.deepEqual(log.filter((l) => /^(export|openext)/.test(l)), []);

      await page.route('**/api/export*', (r) => r.fulfill({ status: 500, json: { error: 'diske yazılamadı' } }));
      await page.evaluate(() => window.__zv.openBoard());
      await until(() => page.evaluate(() => !!window.__zv.D));
      await page.evaluate((it) => { window.__zv.D.ann[window.__zv.D.pages[0].k] = [it]; window.__zv.changed(); }, STROKE);
      assert.equal(await page.evaluate(() => window.__zv.exportPdf()), null);
      assert.equal(await toastText(page), NOTICES.failPdf);
      assert.equal(log.filter((l) => l.startsWith('export')).length, 1, 'a board has no second folder to try');
      assert.equal(await page.evaluate(() => window.__zv.D.exportDirty), true);
      assert.equal(await page.evaluate(() => document.querySelector('#busy').classList.contains('open')), false);
    } finally {
      await s.close();
    }
  });

  test('a write the host refuses for a reason the user can act on says what to do', async () => {
    const s = await session(browser);
    try {
      const { page } = s;
      let status = 507;
      await page.route('**/api/export*', (r) => r.fulfill({ status, json: { error: 'disk dolu: yazılamadı' } }));
      await page.evaluate(() => window.__zv.openBoard());
      await until(() => page.evaluate(() => !!window.__zv.D));
      await page.evaluate((it) => { window.__zv.D.ann[window.__zv.D.pages[0].k] = [it]; window.__zv.changed(); }, STROKE);
      for (const [code, why] of [
        [507, 'Disk dolu: biraz yer açıp yeniden dene.'],
        [403, 'Yazma izni yok: klasör salt okunur ya da dosya başka bir programda açık olabilir.'],
        [404, 'Klasör bulunamadı: USB bellek çıkarılmış ya da klasör silinmiş olabilir.'],
        [413, 'Dosya bu disk için fazla büyük.'],
        [400, 'Dosya adı bu diskte kullanılamıyor: çok uzun ya da geçersiz karakterler içeriyor.'],
      ]) {
        status = code;
        assert.equal(await page.evaluate(() => window.__zv.exportPdf()), null);
        assert.equal(await toastText(page), NOTICES.failPdf + ' ' + why, String(code));
      }
      status = 507;
      await page.evaluate(() => window.__zv.printDoc());
      assert.equal(await toastText(page), NOTICES.printFail + ' Disk dolu: biraz yer açıp yeniden dene.');
      assert.equal(await page.evaluate(() => window.__zv.D.exportDirty), true);
    } finally {
      await s.close();
    }
  });
});

describe('the close hook', { skip: why || false }, () => {
  let browser, fx;
  before(async () => {
    fx = await fixtures();
    browser = await launchBrowser();
  });
  after(async () => { if (browser) await browser.close(); });

  // Opens a copy of the fixture with `notes`, runs `prep` in the page, then
  // the close hook; returns what was requested and written.
  // `src` replaces the fixture, `before` prepares the page, and `answer`
  // runs while the hook waits.
  async function closeWith({ notes, prep, autoCopy = true, open = true, src, before, answer }) {
    const state = { v: 2, set: { autoCopy } };
    const s = await session(browser, { state, before });
    try {
      const file = path.join(s.srv.dir, 'Ders 5.pdf');
      fs.copyFileSync(src || fx.turkish, file);
      if (notes) fs.writeFileSync(s.srv.notesPath(docId(file)), JSON.stringify({ v: 1, path: file, ...notes }));
      if (open) await openPdf(s.page, file, 'Ders 5.pdf');
      const log = apiLog(s.page);
      if (prep) await s.page.evaluate(prep, STROKE);
      await s.page.evaluate(() => { window.zvClose(); });
      const told = answer ? await answer(s.page) : null;
      await until(() => s.srv.proc.exitCode !== null, 15000);
      const copy = path.join(s.srv.dir, 'Ders 5 - çizimli.pdf');
      return {
        log: log.map((l) => l.split('?')[0]), exit: s.srv.proc.exitCode,
        state: s.srv.readState(), notes: s.srv.readNotes(docId(file)),
        copy: fs.existsSync(copy) ? copy : null,
        rots: fs.existsSync(copy) ? [...execFileSync('pdfinfo', ['-f', '1', '-l', '99', copy], { encoding: 'utf8' })
          .matchAll(/rot:\s+(\d+)/g)].map((m) => Number(m[1])) : null,
        busy: await s.page.evaluate(() => document.querySelector('#busy').textContent),
        told,
      };
    } finally {
      await s.close();
    }
  }

  test('after a change: notes, settings and the copy are written, then quit', async () => {
    const r = await closeWith({ prep: (it) => { window.__zv.D.ann.p2 = [it]; window.__zv.changed(); } });
    assert.equal(r.exit, 0);
    const at = (n) => r.log.lastIndexOf(n);
    assert.equal(r.log[0], 'closeack');
    assert.equal(at('quit'), r.log.length - 1);
    assert.ok(at('notes') > 0 && at('notes') < at('state') && at('state') < at('export') && at('export') < at('quit'), r.log.join(' '));
    assert.deepEqual(r.notes.ann.p2[0].p, STROKE.p);
    assert.equal(r.state.recent[0].name, 'Ders 5.pdf');
    assert.ok(r.copy);
    assert.equal(r.busy, 'Kaydediliyor…');
  });

  test('no copy without a change since opening, with the setting off, or without ink', async () => {
    const cases = [
      ['no change, ink from before', { notes: { ann: { p1: [STROKE] } } }],
      ['setting off', { autoCopy: false, prep: (it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); } }],
      ['a change that leaves no ink', { notes: { ann: {} }, prep: () => { window.__zv.D.ann.p1 = []; window.__zv.changed(); } }],
    ];
    for (const [what, c] of cases) {
      const r = await closeWith(c);
      assert.equal(r.copy, null, what);
      assert.ok(!r.log.includes('export'), what);
      assert.ok(r.log.includes('notes') && r.log.includes('state'), what + ': notes and settings still flushed');
      assert.equal(r.exit, 0, what);
    }
  });

  test('a copy due at closing that cannot be written is told in a dialog; its button closes the window', async () => {
    // What the dialog says, then its button.
    const answer = async (page) => {
      await until(() => page.evaluate(() => document.querySelector('#modal').classList.contains('open')), 10000);
      const text = await page.evaluate(() => document.querySelector('#mcard').innerText);
      assert.equal(await page.evaluate(() => document.querySelector('#busy').classList.contains('open')), false);
      await page.click('#mcard .mfoot button');
      return text;
    };
    const change = (it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); };
    const whole = (it) => {
      document.querySelector('#bMenu').click();
      [...document.querySelectorAll('#menu .mi')].find((e) => e.textContent.includes('Sonrasına boş sayfa ekle')).click();
      window.__zv.D.ann.p1 = [it];
      window.__zv.changed();
    };
    const cases = [
      ['an owner-restricted PDF', { src: fx.locked256 }, NOTICES.locked],
      ['the copy reads back broken', { before: patchLib(NO_TRAILER), prep: whole }, NOTICES.unreadable],
      ['the host cannot write it', { before: (p) => p.route('**/api/export*', (r) => r.fulfill({ status: 500, json: { error: 'diske yazılamadı' } })) }, NOTICES.failPdf],
    ];
    for (const [what, c, notice] of cases) {
      const r = await closeWith({ prep: change, ...c, answer });
      assert.ok(r.told.includes(notice), what + ': ' + r.told);
      assert.equal(r.copy, null, what);
      assert.deepEqual(r.notes.ann.p1[0].p, STROKE.p, what + ': the ink is in the notes');
      assert.equal(r.log[r.log.length - 1], 'quit', what);
      assert.equal(r.exit, 0, what);
    }
  });

  test('a copy the save button began just before, that then fails, is written again or told', async () => {
    const r = await closeWith({
      // The host answers the copy's writes late, and cannot write them.
      before: (p) => p.route('**/api/export*', async (route) => {
        await sleep(500);
        await route.fulfill({ status: 500, json: { error: 'diske yazılamadı' } });
      }),
      prep: (it) => { window.__zv.D.ann.p1 = [it]; window.__zv.changed(); window.__zv.exportPdf(true); },
      answer: async (page) => {
        await until(() => page.evaluate(() => document.querySelector('#modal').classList.contains('open')), 20000);
        const text = await page.evaluate(() => document.querySelector('#mcard').innerText);
        await page.click('#mcard .mfoot button');
        return text;
      },
    });
    assert.ok(r.told.includes(NOTICES.failPdf), r.told);
    assert.equal(r.log[r.log.length - 1], 'quit');
  });

  test('a rotated PDF without ink counts as ink', async () => {
    const r = await closeWith({ prep: () => { window.__zv.D.rot = 90; window.__zv.changed(); } });
    assert.ok(r.copy);
    assert.deepEqual(r.rots, [90, 90, 90, 90, 90, 90]);
  });

  test('no document: only the settings, then quit', async () => {
    const r = await closeWith({
      open: false,
      prep: () => { document.querySelector('.tool[data-t="hl"]').click(); },
    });
    assert.deepEqual(r.log, ['closeack', 'state', 'quit']);
    assert.equal(r.state.tool, 'hl');
    assert.equal(r.exit, 0);
  });
});
