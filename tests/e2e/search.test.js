// Text search in the real page: Turkish case rules, non-overlapping hits,
// the counter, stepping with wrap-around, highlight boxes that follow the
// view rotation, resets, and text layers that store letters decomposed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import * as H from './harness.js';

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
    const where = () => page.evaluate(() => {
      const e = document.querySelector('.hits i.cur');
      const vw = document.querySelector('#viewer').getBoundingClientRect();
      return { page: Number(e.closest('.page').dataset.i), y: Math.round(e.getBoundingClientRect().top - vw.top) };
    });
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
    // Word boxes as poppler reads the page, in points from the top-left.
    const words = [...execFileSync('pdftotext', ['-bbox', F.decomposed, '-'], { encoding: 'utf8' })
      .matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</g)]
      .map((m) => ({ x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], text: m[5] }));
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
});
