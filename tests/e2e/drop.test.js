// Opening a PDF by dropping it on the window: the overlay, the first file
// only, the PDF-name rule, and stored copies that keep their own notes.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as H from './harness.js';
import { inputs, at, pageBox, line, items } from './input-helpers.js';

const skip = H.missing();

// Drops files given as [name, base64 bytes] on the pages, as the browser does.
const drop = (page, files) => page.evaluate((files) => {
  const dt = new DataTransfer();
  for (const [name, b64] of files) {
    const bin = atob(b64);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    dt.items.add(new File([u8], name, { type: 'application/pdf' }));
  }
  const target = document.querySelector('#viewer');
  target.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: dt }));
  target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
}, files);

const overlay = (page) => page.$eval('#drop', (d) => getComputedStyle(d).display !== 'none');

describe('drag and drop', { skip }, () => {
  let browser, F, s, page, pdfA, pdfB;
  before(async () => {
    F = await H.fixtures();
    pdfA = fs.readFileSync(F.turkish).toString('base64');
    pdfB = fs.readFileSync(F.search).toString('base64');
    browser = await H.launchBrowser();
    s = await H.session(browser, {});
    page = s.page;
  });
  after(async () => { if (s) await s.close(); if (browser) await browser.close(); });

  it('the overlay stays while the drag crosses child elements and goes when it leaves the window', async () => {
    const fire = (type, sel) => page.evaluate(([type, sel]) => {
      document.querySelector(sel).dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
    }, [type, sel]);
    await fire('dragenter', '#stage');
    assert.equal(await overlay(page), true);
    // Into a child: its enter comes before the parent's leave.
    for (const sel of ['#welcome', '.wcard', '#wOpen']) {
      await fire('dragenter', sel);
      await fire('dragleave', sel === '#welcome' ? '#stage' : sel === '.wcard' ? '#welcome' : '.wcard');
      assert.equal(await overlay(page), true, sel);
    }
    await fire('dragleave', '#wOpen');
    assert.equal(await overlay(page), false);
    await fire('dragleave', 'body');
    await fire('dragenter', 'body');
    assert.equal(await overlay(page), true, 'the count never goes below zero');
    await fire('dragleave', 'body');
    assert.equal(await overlay(page), false);
  });

  it('only the first file counts: a first file that is no PDF is refused', async () => {
    await drop(page, [['notlar.txt', Buffer.from('merhaba').toString('base64')], ['Ders.pdf', pdfA]]);
    assert.equal(await H.toastText(page), 'Yalnızca PDF dosyası bırakılabilir.');
    assert.equal(await overlay(page), false);
    assert.equal(await page.evaluate(() => window.__zv.D), null);
  });

  it('Ders.PDF opens; dropped again it brings back its ink; another file of that name gets its own copy', async () => {
    await drop(page, [['Ders.PDF', pdfA], ['Diger.pdf', pdfB]]);
    await H.until(() => page.evaluate(() => !!window.__zv.D));
    await H.settle(page);
    const first = await page.evaluate(() => ({ name: window.__zv.D.name, path: window.__zv.D.path, n: window.__zv.D.pages.length }));
    assert.equal(first.name, 'Ders.PDF');
    assert.equal(first.n, 6, 'the first file, not the second');
    assert.ok(first.path.startsWith(s.srv.data) && first.path.endsWith('/belgeler/Ders.PDF'), first.path);
    const io = await inputs(page);
    const box = await pageBox(page, 0);
    await io.mouse.drag(line(...at(box, 200, 300), ...at(box, 400, 350)));
    await H.until(() => { const n = s.srv.readNotes(H.docId(first.path)); return n && n.ann && n.ann.p1; });
    await drop(page, [['Ders.PDF', pdfA]]);
    await H.until(() => page.evaluate(() => !!window.__zv.D));
    await H.settle(page);
    assert.equal(await page.evaluate(() => window.__zv.D.path), first.path);
    assert.equal((await items(page)).length, 1, 'its ink is back');
    await drop(page, [['Ders.PDF', pdfB]]);
    await H.until(() => page.evaluate(() => window.__zv.D && window.__zv.D.pages.length === 3));
    await H.settle(page);
    const other = await page.evaluate(() => ({ name: window.__zv.D.name, path: window.__zv.D.path }));
    assert.ok(other.path.endsWith('/belgeler/Ders (2).PDF'), other.path);
    assert.deepEqual(await items(page), [], 'no ink of the other document');
    assert.equal(fs.readFileSync(first.path).toString('base64'), pdfA, 'the first copy is untouched');
    assert.deepEqual(page.errors, []);
  });
});
