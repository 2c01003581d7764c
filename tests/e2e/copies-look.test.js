// The annotated copy looks like the screen: every kind of ink on a plain
// page, a page with its own /Rotate, a page whose box does not start at the
// origin, an inserted blank page and a board, with and without the view
// rotated; and the copy written as an update of the source, whose
// cross-reference is a table or a stream. The copy is rendered by pdftoppm and compared with the page's own
// ink canvas over the same copy without ink.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { missing, fixtures, launchBrowser, session, docId, until } from './harness.js';

const require = createRequire(import.meta.url);
const why = missing();
const ZOOM = 1.25;

const TEXT = 'Çizgi ğüşİö ıÖÇ\nİkinci satır';
const TEXT_WORD = 'satır';

// One of every kind of ink, placed inside a page of w x h base units.
function inkFor(w, h, seed) {
  const X = (k) => w * k, Y = (k) => h * k;
  const wave = (x0, y0, dx, n, pr) => {
    const p = [];
    for (let i = 0; i < n; i++) {
      p.push(X(x0) + dx * i, Y(y0) + 12 * Math.sin(i / 3 + seed));
      if (pr) p.push(0.15 + 0.8 * Math.abs(Math.sin(i / 4)));
    }
    return p;
  };
  return [
    { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: wave(0.1, 0.35, 6, 30, true) },
    { t: 's', tool: 'pen', c: '#1030d0', w: 2.4, d: 2, p: wave(0.1, 0.45, 6, 30, false) },
    { t: 's', tool: 'hl', c: '#ffd000', w: 14, d: 3, p: wave(0.1, 0.55, 7, 25, true) },
    { t: 's', tool: 'pc', c: '#008040', w: 2, d: 2, p: wave(0.1, 0.65, 5, 30, false) },
    { t: 's', tool: 'pen', c: '#111111', w: 6, d: 3, p: [X(0.85), Y(0.35), 0.7] },
    { t: 'sh', k: 'rect', a: [X(0.6), Y(0.7), X(0.9), Y(0.9)], c: '#7a3cff', w: 2.4 },
    { t: 'sh', k: 'ell', a: [X(0.6), Y(0.4), X(0.9), Y(0.6)], c: '#ff3030', w: 3 },
    { t: 'sh', k: 'line', a: [X(0.1), Y(0.75), X(0.4), Y(0.8)], c: '#111111', w: 2 },
    { t: 'sh', k: 'arrow', a: [X(0.1), Y(0.9), X(0.45), Y(0.85)], c: '#008040', w: 2.4 },
    { t: 't', x: X(0.55), y: Y(0.2), s: 16, c: '#1030d0', tx: TEXT },
  ];
}

// The mixed fixture: 400 x 300, 800 x 1000 (left without ink), 600 x 400
// with /Rotate 90 (shown 400 x 600), 500 x 700 with its box at (100, 200);
// a blank page after the first.
const BLANK = { w: 500, h: 400 };
const SHOWN = [[400, 300], [BLANK.w, BLANK.h], [800, 1000], [400, 600], [500, 700]];
const BARE = 2;
const ORDER = ['p1', 'bq1', 'p2', 'p3', 'p4'];
const OWN_ROT = [0, 0, 0, 90, 0];

function pdfNotes(rot, file) {
  const ann = {};
  ORDER.forEach((k, i) => { if (i !== BARE) ann[k] = inkFor(...SHOWN[i], i); });
  return { v: 1, name: path.basename(file), path: file, rot, order: ORDER, blanks: { bq1: BLANK }, ann };
}

function readPpm(file) {
  const b = fs.readFileSync(file);
  let pos = 0;
  const tok = () => {
    while (/\s/.test(String.fromCharCode(b[pos]))) pos++;
    const s = pos;
    while (!/\s/.test(String.fromCharCode(b[pos]))) pos++;
    return b.toString('latin1', s, pos);
  };
  if (tok() !== 'P6') throw new Error('not a PPM');
  const w = Number(tok()), h = Number(tok());
  tok();
  return { w, h, px: b.subarray(pos + 1) };
}

// pdftoppm scales the page before it turns it: for a page shown sideways the
// requested sides are swapped.
function render(pdf, n, w, h, dir, tag, rot) {
  const out = path.join(dir, tag);
  const [sx, sy] = rot % 180 ? [h, w] : [w, h];
  execFileSync('pdftoppm', ['-f', String(n), '-l', String(n), '-scale-to-x', String(sx), '-scale-to-y', String(sy), '-singlefile', pdf, out]);
  return readPpm(out + '.ppm');
}

// Composites the ink canvas over the copy without ink and compares with the
// copy with ink. A pixel counts as wrong only when its colour lies outside
// what the other picture shows within R of it, which forgives anti-aliasing
// and the resampling of text pictures but not a shape out of place,
// missing, or in the wrong colour or opacity.
const R = 2, TOL = 48;
function compare(ink, bare, copy) {
  const { w, h } = copy;
  const want = new Uint8ClampedArray(w * h * 3);
  for (let i = 0; i < w * h; i++) {
    const a = ink.px[i * 4 + 3] / 255;
    for (let c = 0; c < 3; c++) want[i * 3 + c] = ink.px[i * 4 + c] * a + bare.px[i * 3 + c] * (1 - a);
  }
  const close = (A, i, B, j) => Math.abs(A[i] - B[j]) <= TOL && Math.abs(A[i + 1] - B[j + 1]) <= TOL && Math.abs(A[i + 2] - B[j + 2]) <= TOL;
  // Whether A's pixel at (x, y) lies, channel by channel, within the range
  // that B's pixels around it span: an edge pixel of either picture is a mix
  // of its neighbours in the other.
  const found = (A, i, B, x, y) => {
    for (let c = 0; c < 3; c++) {
      let lo = 255, hi = 0;
      for (let v = Math.max(0, y - R); v <= Math.min(h - 1, y + R); v++) {
        for (let u = Math.max(0, x - R); u <= Math.min(w - 1, x + R); u++) {
          const b = B[(v * w + u) * 3 + c];
          if (b < lo) lo = b;
          if (b > hi) hi = b;
        }
      }
      if (A[i + c] < lo - TOL || A[i + c] > hi + TOL) return false;
    }
    return true;
  };
  let wrong = 0, changed = 0, inked = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 3;
      if (!close(want, i, bare.px, i)) inked++;
      if (!close(copy.px, i, bare.px, i)) changed++;
      if (close(want, i, copy.px, i)) continue;
      if (!found(want, i, copy.px, x, y) || !found(copy.px, i, want, x, y)) wrong++;
    }
  }
  return { inked, changed, wrong };
}

async function inkCanvas(page, i) {
  await page.evaluate((i) => window.__zv.goPage(i), i);
  await until(() => page.evaluate(([i, z]) => {
    const v = window.__zv.V[i];
    return !!(v && v.inkC && Math.abs(v.rz - z) < 0.01);
  }, [i, ZOOM]), 15000);
  const r = await page.evaluate((i) => {
    const c = window.__zv.V[i].inkC;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let k = 0; k < d.length; k += 0x8000) s += String.fromCharCode.apply(null, d.subarray(k, k + 0x8000));
    return { w: c.width, h: c.height, b64: btoa(s) };
  }, i);
  return { w: r.w, h: r.h, px: Buffer.from(r.b64, 'base64') };
}

// Exports the copy twice, first with the ink set aside; returns both files.
async function bothCopies(page, dir) {
  const exp = () => page.evaluate(() => window.__zv.exportPdf(true));
  await page.evaluate(() => { window.__ann = window.__zv.D.ann; window.__zv.D.ann = {}; });
  const bareFile = path.join(dir, 'bare.pdf');
  const p1 = await exp();
  assert.ok(p1, 'the copy without ink is written');
  fs.copyFileSync(p1, bareFile);
  await page.evaluate(() => { window.__zv.D.ann = window.__ann; });
  const p2 = await exp();
  assert.equal(p2, p1);
  return { bare: bareFile, copy: p2 };
}

async function zoomTo(page) {
  await page.evaluate((z) => { window.__zv.D.fit = null; window.__zv.setZoom(z); }, ZOOM);
}

async function checkPages(page, files, dir, inks) {
  const rots = pdfinfoRots(files.copy);
  for (const [i, ink] of inks) {
    const bare = render(files.bare, i + 1, ink.w, ink.h, dir, 'b' + i, rots[i]);
    const copy = render(files.copy, i + 1, ink.w, ink.h, dir, 'c' + i, rots[i]);
    assert.deepEqual([copy.w, copy.h], [ink.w, ink.h]);
    const r = compare(ink, bare, copy);
    const msg = `page ${i + 1}: ${JSON.stringify(r)}`;
    assert.ok(r.inked > 2000, msg);
    assert.ok(r.changed > r.inked * 0.8 && r.changed < r.inked * 1.6, 'the copy carries as much ink as the screen: ' + msg);
    assert.ok(r.wrong <= r.inked * 0.002, 'the ink lies where the screen shows it: ' + msg);
  }
}

// Facts about a PDF read with pdf-lib in node: rotation, raw content
// streams, picture and graphics-state resources of each page.
async function pdfFacts(file) {
  const { PDFDocument, PDFName, PDFArray, PDFDict, PDFRawStream } = require('pdf-lib');
  const doc = await PDFDocument.load(fs.readFileSync(file), { updateMetadata: false });
  return doc.getPages().map((p) => {
    const c = p.node.Contents();
    const list = c instanceof PDFArray ? c.asArray().map((r) => doc.context.lookup(r)) : c ? [c] : [];
    const raw = list.map((s) => (s instanceof PDFRawStream ? Buffer.from(s.contents).toString('latin1') : '?')).join('|');
    const res = p.node.Resources();
    const gs = res && res.lookupMaybe(PDFName.of('ExtGState'), PDFDict);
    const states = gs ? gs.values().map((v) => doc.context.lookup(v).toString().replace(/\s+/g, ' ')) : [];
    const xo = res && res.lookupMaybe(PDFName.of('XObject'), PDFDict);
    const images = xo ? xo.values().map((v) => v.toString()) : [];
    return { rot: p.getRotation().angle, raw, states, pictures: images.length, images };
  });
}

const pdfinfoRots = (file) => [...execFileSync('pdfinfo', ['-f', '1', '-l', '99', file], { encoding: 'utf8' })
  .matchAll(/^Page\s+\d+ rot:\s+(\d+)/gm)].map((m) => Number(m[1]));

describe('the annotated copy looks like the screen', { skip: why || false }, () => {
  let browser, dir, src;
  before(async () => {
    const fx = await fixtures();
    browser = await launchBrowser();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-copies-'));
    src = path.join(dir, 'Karışık ders.PDF');
    fs.copyFileSync(fx.mixed, src);
  });
  after(async () => {
    if (browser) await browser.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  for (const rot of [0, 90]) {
    test(`a PDF with a blank page, view rotation ${rot}`, async () => {
      const s = await session(browser, { launch: src, notes: { [docId(src)]: pdfNotes(rot, src) } });
      try {
        const { page } = s;
        await zoomTo(page);
        const inks = [];
        for (const i of [0, 1, 3, 4]) inks.push([i, await inkCanvas(page, i)]);
        const files = await bothCopies(page, dir);
        assert.equal(files.copy, path.join(dir, 'Karışık ders - çizimli.pdf'));
        await checkPages(page, files, dir, inks);

        // Rotations: the source's own plus the view's.
        assert.deepEqual(pdfinfoRots(files.copy), OWN_ROT.map((r) => (r + rot) % 360));
        // The page without ink keeps its content stream byte for byte.
        const [before, copy] = [await pdfFacts(src), await pdfFacts(files.copy)];
        assert.equal(copy.length, 5);
        assert.equal(copy[BARE].raw, before[1].raw);
        assert.deepEqual(copy[BARE].states, before[1].states);
        // Highlighter multiplies at 0.38, pencil prints at 0.8.
        const st = copy[0].states.join(' ');
        assert.match(st, /\/CA 0\.38 \/BM \/Multiply/);
        assert.match(st, /\/CA 0\.8 \/BM \/Normal/);
        // Text items are pictures: one per inked page, and not text.
        assert.deepEqual(copy.map((p) => p.pictures), [1, 1, 0, 1, 1]);
        // The same text, size and colour on every page is one image.
        assert.equal(new Set(copy.flatMap((p) => p.images)).size, 1);
        const text = execFileSync('pdftotext', [files.copy, '-'], { encoding: 'utf8' });
        assert.match(text, /Büyük sayfa/);
        assert.match(text, /Kutusu kaymış sayfa/);
        assert.ok(!text.includes(TEXT_WORD), 'the text item is not text in the copy');
        assert.deepEqual(await page.evaluate(() => window.__zv.D.exportDirty), false);
      } finally {
        await s.close();
      }
    });
  }

  // Without blank pages or a turned view the copy is an update: the
  // source's bytes, then the pages with ink and the new objects.
  const UPDATED = ['p1', 'p2', 'p3', 'p4'];
  const UPDATED_SHOWN = [[400, 300], [800, 1000], [400, 600], [500, 700]];
  const UPDATED_BARE = 1;
  const UPDATES = [['a cross-reference table', null, 0], ['object streams and a cross-reference stream', ['--object-streams=generate'], 90]];
  for (const [what, args, rot] of UPDATES) {
    test(`an update of the source, with ${what}, view rotation ${rot}`, async () => {
      const file = path.join(dir, 'Güncel ders.pdf');
      if (args) execFileSync('qpdf', [...args, src, file]); else fs.copyFileSync(src, file);
      const ann = {};
      UPDATED.forEach((k, i) => { if (i !== UPDATED_BARE) ann[k] = inkFor(...UPDATED_SHOWN[i], i); });
      const notes = { v: 1, name: path.basename(file), path: file, rot, order: UPDATED, blanks: {}, ann };
      const s = await session(browser, { launch: file, notes: { [docId(file)]: notes } });
      try {
        const { page } = s;
        await zoomTo(page);
        const inks = [];
        for (const i of [0, 2, 3]) inks.push([i, await inkCanvas(page, i)]);
        const files = await bothCopies(page, dir);
        const source = fs.readFileSync(file), copy = fs.readFileSync(files.copy);
        assert.ok(copy.length > source.length && copy.subarray(0, source.length).equals(source), 'the source bytes come first, unchanged');
        assert.ok(copy.length - source.length < 60000, `appended ${copy.length - source.length} bytes`);
        assert.match(execFileSync('qpdf', ['--check', files.copy], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
        await checkPages(page, files, dir, inks);
        assert.deepEqual(pdfinfoRots(files.copy), [0, 0, 90, 0].map((r) => (r + rot) % 360));
        const [before, after] = [await pdfFacts(file), await pdfFacts(files.copy)];
        assert.equal(after[UPDATED_BARE].raw, before[UPDATED_BARE].raw);
        assert.deepEqual(after.map((p) => p.pictures), [1, 0, 1, 1]);
        const text = execFileSync('pdftotext', [files.copy, '-'], { encoding: 'utf8' });
        assert.match(text, /Büyük sayfa/);
        assert.ok(!text.includes(TEXT_WORD), 'the text item is not text in the copy');
      } finally {
        await s.close();
      }
    });
  }

  test('a board, turned 270', async () => {
    const id = 'bcopytest';
    const notes = {
      v: 1, name: 'Tahta 7', path: null, rot: 270, order: ['b1', 'b2'],
      blanks: { b1: { w: 960, h: 540 }, b2: { w: 600, h: 800 } },
      ann: { b1: inkFor(960, 540, 1), b2: inkFor(600, 800, 2) },
    };
    const state = { v: 2, recent: [{ id, path: null, name: 'Tahta 7', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
    const s = await session(browser, { state, notes: { [id]: notes } });
    try {
      const { page } = s;
      await zoomTo(page);
      const inks = [[0, await inkCanvas(page, 0)], [1, await inkCanvas(page, 1)]];
      const files = await bothCopies(page, dir);
      assert.equal(files.copy, path.join(s.srv.home, 'Documents', 'Zenvar PDF', 'Tahta 7.pdf'));
      await checkPages(page, files, dir, inks);
      assert.deepEqual(pdfinfoRots(files.copy), [270, 270]);
      const info = execFileSync('pdfinfo', ['-box', '-f', '2', '-l', '2', files.copy], { encoding: 'utf8' });
      assert.match(info, /Page\s+2 size:\s+600 x 800 pts/);
    } finally {
      await s.close();
    }
  });
});
