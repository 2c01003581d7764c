// Text search in the real page: Turkish case rules, non-overlapping hits,
// the counter, stepping with wrap-around, highlight boxes that follow the
// view rotation, resets, text layers that store letters decomposed, words
// that run across text items, and boxes that follow the glyphs' widths.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import * as H from './harness.js';
import { foldMap } from '../../pdf/web/src/core/find.js';
import { popplerWords, popplerCounts, sampleWords } from './poppler.js';

const require = createRequire(import.meta.url);
const FONTS = '/usr/share/fonts/truetype/dejavu/';

// Lines whose words PDF.js's text content cuts into several items, the ways
// real PDFs make it: a font change inside a word (a code word with the
// text font's plural ending), a bigger first capital (small capitals), the
// LaTeX logo's raised small A and lowered E, and a kern in a TJ array that
// moves back by more than a fifth of an em. Each piece: [font, size, text,
// rise]; a piece whose text is an array is shown as TJ with its kerns.
const SPLIT_LINES = [
  [60, 700, [['sans', 20, 'Silinecek adlar '], ['mono', 20, 'desen'], ['sans', 20, 'ler bellekten çıkar.']]],
  [60, 640, [['sans', 24, 'İ'], ['sans', 17, 'STANBUL'], ['sans', 24, ' ve '], ['sans', 24, 'İ'], ['sans', 17, 'ZMİR']]],
  [60, 580, [['sans', 20, 'L'], ['sans', 14, 'A', 4], ['sans', 20, 'T'], ['sans', 20, 'E', -4], ['sans', 20, 'X ile dizgi']]],
  [60, 520, [['sans', 20, ['Kod geliş', 260, 'tirme ortamı']]]],
  [60, 460, [['sans', 20, 'iiiiiiiiiiiiiiii WWWWWW mmmm']]],
];

async function makeSplit(file) {
  const { PDFDocument, PDFOperator } = require('pdf-lib');
  const doc = await PDFDocument.create();
  doc.registerFontkit(require('@pdf-lib/fontkit'));
  const fonts = {
    sans: await doc.embedFont(fs.readFileSync(FONTS + 'DejaVuSans.ttf'), { subset: true }),
    mono: await doc.embedFont(fs.readFileSync(FONTS + 'DejaVuSansMono.ttf'), { subset: true }),
  };
  const page = doc.addPage([595, 842]);
  const key = {};
  for (const [k, f] of Object.entries(fonts)) key[k] = page.node.newFontDictionary(k, f.ref);
  const ctx = doc.context;
  const ops = [];
  const op = (name, ...args) => ops.push(PDFOperator.of(name, args.map((a) => (typeof a === 'number' ? ctx.obj(a) : a))));
  op('BT');
  for (const [x, y, pieces] of SPLIT_LINES) {
    op('Tm', 1, 0, 0, 1, x, y);
    for (const [f, size, text, rise = 0] of pieces) {
      op('Tf', key[f], size);
      op('Ts', rise);
      if (Array.isArray(text)) op('TJ', ctx.obj(text.map((t) => (typeof t === 'string' ? fonts[f].encodeText(t) : t))));
      else op('Tj', fonts[f].encodeText(text));
    }
  }
  op('ET');
  page.pushOperators(...ops);
  fs.writeFileSync(file, await doc.save());
}

const skip = H.missing();

describe('text search', { skip }, () => {
  let browser, F, s, page;
  before(async () => {
    F = await H.fixtures();
    browser = await H.launchBrowser();
    s = await H.session(browser, { launch: F.search });
    page = s.page;
  });
  after(async () => { if (s) await s.close(); if (browser) await browser.close(); });

  const counter = () => page.$eval('#fc', (e) => e.textContent);
  // Queried and read in one step: a page drawn again meanwhile makes its
  // hit boxes anew, and a box found before would be detached by the read.
  const boxes = () => page.evaluate(() => [...document.querySelectorAll('.page .hits i')].map((e) => ({
    page: Number(e.closest('.page').dataset.i), cur: e.classList.contains('cur'),
    left: e.style.left, top: e.style.top, w: e.getBoundingClientRect().width, h: e.getBoundingClientRect().height,
  })));
  // Types a query and waits for the search to end: a final counter, or an
  // empty one that stays empty.
  async function find(q) {
    if (!(await page.$eval('#find', (f) => f.classList.contains('open')))) await page.click('#bFind');
    await page.fill('#fq', q);
    await H.sleep(350);
    const end = Date.now() + 1500;
    let c = await counter();
    while ((c === '' || c.startsWith('sayfa')) && Date.now() < end) {
      await H.sleep(50);
      c = await counter();
    }
    return c;
  }

  it('Turkish capitals fold the Turkish way; cedillas and breves are not folded; hits do not overlap', async () => {
    const cases = [
      ['istanbul', '1 / 2'], ['İSTANBUL', '1 / 2'], ['ısparta', '1 / 1'], ['isparta', 'Bulunamadı'],
      ['cicek', 'Bulunamadı'], ['ÇİÇEK', '1 / 1'], ['aa', '1 / 2'], ['  aa  ', '1 / 2'],
      ['a', ''], [' a ', ''], ['Ankara Bursa', 'Bulunamadı'],
    ];
    for (const [q, want] of cases) assert.equal(await find(q), want, JSON.stringify(q));
    await find('aa');
    const b = await boxes();
    assert.equal(b.length, 2);
    assert.ok(b.every((x) => x.page === 0));
    assert.deepEqual(b.map((x) => x.cur), [true, false]);
  });

  it('a hit box sits on its word; stepping wraps both ways and moves the mark and the view', async () => {
    assert.equal(await find('istanbul'), '1 / 2');
    const [first] = await boxes();
    // İSTANBUL is drawn at x 60, baseline 282 from the top, 24 units high.
    assert.ok(Math.abs(parseFloat(first.left) - 60 / 595 * 100) < 0.01, first.left);
    assert.ok(Math.abs(parseFloat(first.top) - (282 - 0.9 * 24) / 842 * 100) < 0.01, first.top);
    // The mark is painted once the page it lies on is drawn, which may be
    // a moment after the step.
    const where = () => H.until(() => page.evaluate(() => {
      const e = document.querySelector('.hits i.cur');
      if (!e) return null;
      const vw = document.querySelector('#viewer').getBoundingClientRect();
      return { page: Number(e.closest('.page').dataset.i), y: Math.round(e.getBoundingClientRect().top - vw.top) };
    }));
    const third = () => page.evaluate(() => Math.round(document.querySelector('#viewer').clientHeight / 3));
    await page.press('#fq', 'Enter');
    assert.equal(await counter(), '2 / 2');
    assert.equal((await where()).page, 2);
    assert.ok(Math.abs((await where()).y - (await third())) <= 2, 'a third down the viewer');
    await page.press('#fq', 'Enter');
    assert.equal(await counter(), '1 / 2', 'wraps to the first');
    assert.equal((await where()).page, 0);
    await page.press('#fq', 'Shift+Enter');
    assert.equal(await counter(), '2 / 2', 'wraps back to the last');
    await page.click('#fPrev');
    assert.equal(await counter(), '1 / 2');
    await page.click('#fNext');
    assert.equal(await counter(), '2 / 2');
    assert.deepEqual((await boxes()).filter((b) => b.cur).map((b) => b.page), [2], 'one mark, on the current hit');
  });

  it('a rotated view turns the boxes; a blank page or closing the box clears the hits', async () => {
    assert.equal(await find('istanbul'), '1 / 2');
    const flat = (await boxes())[0];
    assert.ok(flat.w > flat.h);
    await page.click('#bMenu');
    await page.click('#menu .mi:has-text("Sağa döndür")');
    assert.equal(await counter(), '', 'rotating clears the hits');
    assert.equal(await find('istanbul '), '1 / 2');
    await H.until(async () => (await boxes()).length > 0);
    const turned = (await boxes())[0];
    assert.ok(turned.h > turned.w, `turned: ${JSON.stringify(turned)}`);
    await page.click('#bMenu');
    await page.click('#menu .mi:has-text("Sonrasına boş sayfa ekle")');
    assert.equal(await counter(), '');
    assert.deepEqual(await boxes(), []);
    assert.equal(await find('istanbul'), '1 / 2');
    await page.click('#fX');
    assert.equal(await counter(), '');
    assert.deepEqual(await boxes(), []);
    assert.equal(await page.$eval('#fq', (q) => q.value), 'istanbul', 'the text stays');
    await page.click('#bFind');
    assert.equal(await page.evaluate(() => document.activeElement.id + ':' + window.getSelection().toString()), 'fq:istanbul');
    assert.deepEqual(page.errors, []);
  });

  it('on a board the search does nothing', async () => {
    await page.evaluate(() => window.__zv.openBoard());
    await H.settle(page);
    assert.equal(await find('istanbul'), '');
    assert.deepEqual(page.errors, []);
  });

  it('letters stored decomposed are found by their composed query, and the box lies on the word', async () => {
    const words = popplerWords(F.decomposed);
    const word = words.find((w) => w.text.normalize('NFC') === 'arşiv');
    assert.equal(word.text, 'ars\u0327iv', 'the text layer holds s + U+0327');
    await H.openPdf(page, F.decomposed, 'ayrik-harfler.pdf');
    for (const q of ['arşiv', 'işlem', 'çalış', 'ÇALIŞ', 'geçer']) assert.equal(await find(q), '1 / 1', q);
    assert.equal(await find('calis'), 'Bulunamadı', 'the cedilla still counts');
    assert.equal(await find('arşiv'), '1 / 1');
    const [b] = await boxes();
    const left = parseFloat(b.left) / 100 * 595, top = parseFloat(b.top) / 100 * 842;
    const pxPerPt = await page.evaluate(() => window.__zv.V[0].el.getBoundingClientRect().width / 595);
    const right = left + b.w / pxPerPt, bottom = top + b.h / pxPerPt;
    const over = Math.min(right, word.x1) - Math.max(left, word.x0);
    assert.ok(over > 0.9 * (word.x1 - word.x0) && right - left < 1.08 * (word.x1 - word.x0),
      `box ${left.toFixed(1)}..${right.toFixed(1)} over the word ${word.x0}..${word.x1}`);
    assert.ok(top < (word.y0 + word.y1) / 2 && bottom > (word.y0 + word.y1) / 2, `box ${top}..${bottom} on the line`);
    assert.deepEqual(page.errors, []);
  });

  it('words cut into several text items are found, each piece highlighted, boxes on the glyphs as poppler has them', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-split-'));
    try {
      const file = path.join(dir, 'parcali.pdf');
      await makeSplit(file);
      await H.openPdf(page, file, 'parcali.pdf');
      // The test's premise: PDF.js cuts each of these words.
      const items = await page.evaluate(async () => (await (await window.__zv.D.pdf.getPage(1)).getTextContent()).items.map((i) => i.str));
      for (const piece of ['desen', 'STANBUL', 'A', 'Kod geliş']) assert.ok(items.includes(piece), `${piece} in ${JSON.stringify(items)}`);

      const words = popplerWords(file);
      const pxPerPt = await page.evaluate(() => window.__zv.V[0].el.getBoundingClientRect().width / 595);
      // The hit's boxes in points from the top-left, joined.
      const span = async () => {
        const b = await boxes();
        const x0 = Math.min(...b.map((e) => parseFloat(e.left) / 100 * 595));
        const x1 = Math.max(...b.map((e) => parseFloat(e.left) / 100 * 595 + e.w / pxPerPt));
        return { n: b.length, x0, x1, top: Math.min(...b.map((e) => parseFloat(e.top) / 100 * 842)) };
      };
      const cases = [
        // query, poppler's words that it covers (poppler parts words at a
        // change of size), boxes of the hit
        ['desenler', ['desenler'], 2], ['İSTANBUL', ['İ', 'STANBUL'], 2], ['istanbul ve izmir', ['İ', 'STANBUL', 've', 'İ', 'ZMİR'], 5],
        ['latex', ['L', 'A', 'TEX'], 3], ['geliştirme', ['geliştirme'], 2], ['WWWWWW', ['WWWWWW'], 1], ['mmmm', ['mmmm'], 1],
      ];
      for (const [q, text, n] of cases) {
        assert.equal(await find(q), '1 / 1', q);
        await H.until(async () => (await boxes()).length === n).catch(async () => assert.fail(`${q}: ${JSON.stringify(await boxes())}`));
        const b = await span();
        assert.ok((await boxes()).every((e) => e.cur), q + ': every piece is the current hit');
        const at = words.findIndex((x, i) => text.every((t, k) => words[i + k] && words[i + k].text === t));
        assert.ok(at >= 0, `poppler has ${text}: ${words.map((x) => x.text).join(' ')}`);
        const w = { x0: words[at].x0, x1: words[at + text.length - 1].x1, y1: words[at].y1 };
        // Within a fifth of the narrowest letter here (i, 5.6 points at
        // 20): boxes from equal character widths miss WWWWWW by 49 points.
        assert.ok(Math.abs(b.x0 - w.x0) < 1.2 && Math.abs(b.x1 - w.x1) < 1.2,
          `${q}: box ${b.x0.toFixed(1)}..${b.x1.toFixed(1)}, poppler ${w.x0}..${w.x1}`);
        assert.ok(b.top < w.y1, q);
      }
      // Stepping goes by hits, not by pieces.
      assert.equal(await find('ler'), '1 / 1');
      assert.equal(await find('i'), '');
      assert.deepEqual(page.errors, []);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

// A real manual, compared with poppler's text of the same pages: every
// occurrence that poppler has within one line is found. The Octave manual
// (Debian's octave-doc, which `scripts/bootstrap --bench` installs) writes
// code words in a typewriter font with plural endings in the text font
// and draws the TeX logos, so PDF.js cuts many of its words.
const MANUAL = '/usr/share/doc/octave/octave.pdf';
const MANUAL_PAGES = '160-165,195-200,245-250,420-440';

describe('text search on a real manual', { skip: skip || (!fs.existsSync(MANUAL) && `${MANUAL} missing (scripts/bootstrap --bench installs octave-doc)`) }, () => {
  let browser, s, dir;
  before(async () => {
    browser = await H.launchBrowser();
    s = await H.session(browser);
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-manual-'));
  });
  after(async () => {
    if (s) await s.close();
    if (browser) await browser.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it('finds every occurrence that poppler has within a line, words cut by the text layer included', async () => {
    const file = path.join(dir, 'octave-sayfalar.pdf');
    execFileSync('qpdf', ['--empty', '--pages', MANUAL, MANUAL_PAGES, '--', file]);
    await H.openPdf(s.page, file, 'octave-sayfalar.pdf');
    const { cut, words } = await sampleWords(s.page, 30);
    assert.ok(cut.length >= 3, 'the text layer cuts words: ' + cut.join(' '));
    const folded = words.map((w) => foldMap(w).text);
    const want = popplerCounts(file, folded);
    let total = 0;
    for (const w of folded) {
      const got = await s.page.evaluate(async (q) => {
        await window.__zv.runFind(q);
        return document.querySelector('#fc').textContent;
      }, w);
      const n = got === 'Bulunamadı' ? 0 : Number(got.split(' / ')[1]);
      assert.equal(n, want.get(w), `${w}: ${got}, poppler ${want.get(w)}`);
      total += n;
    }
    assert.ok(total > 100, `${total} occurrences of ${words.length} words`);
    assert.deepEqual(s.page.errors, []);
  });
});
