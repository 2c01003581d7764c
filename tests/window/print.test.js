// Printing in the Linux window under Xvfb with openbox. Without a print
// server the print dialog offers only Qt's own PDF output, so what the
// printer gets is a PDF file that pdftoppm reads back. The window prints the
// source PDF's pages with the page's ink over them and writes no copy.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import * as H from './harness.js';
import { FIX, ensureFixtures } from '../fixtures/make.js';

const SHOTS = path.join(H.ROOT, 'build/linux/window-shots');
const skip = H.missing();

const NO_PRINT = "Bu PDF'in sahibi yazdırılmasına izin vermiyor; bu belge yazdırılamaz.";
const PRINTED = 'Çizimli PDF yazıcıya gönderildi.';

// A red pen stroke across the top of page 1 and a yellow highlighter stroke
// over its title (base units: points of the page).
const PEN = { t: 's', tool: 'pen', c: '#e01010', w: 6, d: 2, p: [100, 200, 300, 220, 480, 200] };
const HL = { t: 's', tool: 'hl', c: '#ffd000', w: 24, d: 2, p: [60, 120, 540, 120] };

// The RGB pixels of one page of a PDF at `dpi`, through pdftoppm.
function pagePixels(file, page, dpi) {
  const ppm = execFileSync('pdftoppm', ['-f', String(page), '-l', String(page), '-r', String(dpi), file]);
  // P6 header: magic, width, height, maximum, each followed by white space.
  const head = ppm.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  return { w: Number(head[1]), h: Number(head[2]), px: ppm.subarray(head[0].length) };
}

// How many pixels of the picture are near the colour `hex` (each channel
// within `tol`).
function near(img, hex, tol = 40) {
  const c = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  let n = 0;
  for (let i = 0; i + 2 < img.px.length; i += 3) {
    if (Math.abs(img.px[i] - c[0]) <= tol && Math.abs(img.px[i + 1] - c[1]) <= tol && Math.abs(img.px[i + 2] - c[2]) <= tol) n++;
  }
  return n;
}

// The highlighter's colour drawn over `hex` (normal blending at its 0.38).
const over = (hex) => '#' + [1, 3, 5].map((i) => {
  const v = Math.round(0.38 * parseInt(HL.c.slice(i, i + 2), 16) + 0.62 * parseInt(hex.slice(i, i + 2), 16));
  return v.toString(16).padStart(2, '0');
}).join('');

const dialogOf = (d, title) => () => H.windowList(d).find((l) => new RegExp(`\\s${title}$`).test(l));
const toastText = (w) => w.eval(() => document.querySelector('#toast')?.textContent || '');

// A lesson folder (not the home folder) holding a copy of `src` as
// "Ders 5.pdf", the window opened on it with the given ink on page 1.
async function lesson(d, src, items) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zvprint-'));
  const folder = path.join(home, 'Dersler');
  fs.mkdirSync(folder);
  const pdf = path.join(folder, 'Ders 5.pdf');
  fs.copyFileSync(src, pdf);
  const w = await H.startWindow(d, { launch: pdf, env: { HOME: home } });
  await w.settle();
  await w.eval((its) => { window.__zv.D.ann.p1 = its; window.__zv.changed(); }, items);
  return { w, home, folder, pdf, done: async () => { await w.kill(); fs.rmSync(home, { recursive: true, force: true }); } };
}

describe('printing in the Linux window', { skip }, () => {
  let d;
  before(async () => {
    await ensureFixtures();
    d = await H.startDisplay();
  });
  after(async () => { if (d) await d.stop(); });

  test('a PDF whose owner forbids changes but allows printing prints with its ink, beside the PDF, and no copy is written', async () => {
    const l = await lesson(d, FIX.locked256, [HL, PEN]);
    const dialog = dialogOf(d, 'Yazdır');
    try {
      await l.w.eval(() => { window.__zv.printDoc(); });
      await H.until(dialog, 15000);
      await H.sleep(300);
      await l.w.screenshot(path.join(SHOTS, 'print-restricted-dialog.png'));
      d.run('xdotool', ['windowactivate', '--sync', dialog().split(/\s+/)[0], 'key', '--clearmodifiers', 'Return']);
      const out = path.join(l.folder, 'Ders 5 - çizimli - yazdırılan.pdf');
      await H.until(() => !dialog() && fs.existsSync(out) && fs.statSync(out).size > 0, 20000);
      await H.until(async () => (await toastText(l.w)) === PRINTED, 10000);
      fs.copyFileSync(out, path.join(SHOTS, 'print-restricted.pdf'));
      assert.match(execFileSync('pdfinfo', [out], { encoding: 'utf8' }), /Pages:\s+6\n/);
      // The ink of page 1 is on printed page 1, and nowhere in the source.
      const printed = pagePixels(out, 1, 50), source = pagePixels(l.pdf, 1, 50);
      assert.ok(near(printed, PEN.c) > 30, `red pen pixels printed: ${near(printed, PEN.c)}`);
      assert.equal(near(source, PEN.c), 0);
      // The highlighter multiplies, as in the annotated copy: over white its
      // colour at 0.38, over the black page number still black, never the
      // dark yellow it would be drawn over black.
      assert.ok(near(printed, over('#ffffff'), 12) > 100, `highlighter pixels printed: ${near(printed, over('#ffffff'), 12)}`);
      assert.equal(near(printed, over('#000000'), 12), 0, 'the highlighter was laid over the page, not multiplied');
      assert.equal(near(pagePixels(out, 2, 50), PEN.c), 0, 'page 2 has no ink');
      assert.deepEqual(fs.readdirSync(l.folder).sort(), ['Ders 5 - çizimli - yazdırılan.pdf', 'Ders 5.pdf']);
      assert.deepEqual(fs.readdirSync(l.w.data).filter((f) => f.startsWith('.')), [], 'the ink sheet is gone');
    } finally {
      await l.done();
    }
  });

  test('printing cancelled writes nothing; a PDF whose owner forbids printing says so; a low-resolution right prints coarse', async () => {
    const dialog = dialogOf(d, 'Yazdır');
    let l = await lesson(d, FIX.turkish, [PEN]);
    try {
      await l.w.eval(() => { window.__printing = window.__zv.printDoc().then(() => 'done'); });
      await H.until(dialog, 15000);
      d.run('xdotool', ['windowactivate', '--sync', dialog().split(/\s+/)[0], 'key', '--clearmodifiers', 'Escape']);
      assert.equal(await l.w.eval(() => window.__printing), 'done');
      assert.equal(await toastText(l.w), '', 'no notice after a cancel');
      assert.deepEqual(fs.readdirSync(l.folder), ['Ders 5.pdf']);
      assert.deepEqual(fs.readdirSync(l.w.data).filter((f) => f.startsWith('.')), []);
    } finally {
      await l.done();
    }

    l = await lesson(d, FIX.noPrint, [PEN]);
    try {
      await l.w.eval(() => { window.__zv.printDoc(); });
      await H.until(async () => (await toastText(l.w)) === NO_PRINT || !!dialog(), 10000);
      assert.ok(!dialog(), 'no print dialog');
      assert.equal(await toastText(l.w), NO_PRINT);
      assert.deepEqual(fs.readdirSync(l.folder), ['Ders 5.pdf']);
    } finally {
      await l.done();
    }

    // Printed to a file, each page is one picture: at most 150 dpi where
    // the owner allows only a low-resolution print, finer otherwise.
    const ppi = async (src) => {
      const p = await lesson(d, src, [PEN]);
      try {
        await p.w.eval(() => { window.__zv.printDoc(); });
        await H.until(dialog, 15000);
        d.run('xdotool', ['windowactivate', '--sync', dialog().split(/\s+/)[0], 'key', '--clearmodifiers', 'Return']);
        const out = path.join(p.folder, 'Ders 5 - çizimli - yazdırılan.pdf');
        await H.until(async () => (await toastText(p.w)) === PRINTED, 20000);
        assert.ok(near(pagePixels(out, 1, 50), PEN.c) > 10, 'the ink is printed');
        const list = execFileSync('pdfimages', ['-f', '1', '-l', '1', '-list', out], { encoding: 'utf8' }).trim().split('\n');
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        return Number(list[2].trim().split(/\s+/)[12]);
      } finally {
        await p.done();
      }
    };
    const coarse = await ppi(FIX.printLow), fine = await ppi(FIX.locked256);
    assert.ok(coarse <= 150 && fine > 250, `pages printed at ${coarse} and ${fine} ppi`);
  });

  // The red pixels' middle, as fractions of the page's width and height.
  function redMiddle(img) {
    let n = 0, sx = 0, sy = 0;
    for (let i = 0; i + 2 < img.px.length; i += 3) {
      if (img.px[i] > 180 && img.px[i + 1] < 80 && img.px[i + 2] < 80) { n++; sx += (i / 3) % img.w; sy += Math.floor(i / 3 / img.w); }
    }
    return n ? [sx / n / img.w, sy / n / img.h] : null;
  }

  test('a turned view prints turned, the ink where it lies on screen; a board prints its blank pages with their ink', async () => {
    const dialog = dialogOf(d, 'Yazdır');
    const printTo = async (w, out) => {
      await w.eval(() => { window.__zv.printDoc(); });
      await H.until(dialog, 15000);
      d.run('xdotool', ['windowactivate', '--sync', dialog().split(/\s+/)[0], 'key', '--clearmodifiers', 'Return']);
      await H.until(async () => (await toastText(w)) === PRINTED && fs.existsSync(out), 20000);
      return pagePixels(out, 1, 50);
    };
    const l = await lesson(d, FIX.locked256, [PEN]);
    try {
      // A quarter turn clockwise: the stroke across the top of the upright
      // page runs down the right side of the landscape one.
      await l.w.eval(() => { window.__zv.D.rot = 90; });
      const img = await printTo(l.w, path.join(l.folder, 'Ders 5 - çizimli - yazdırılan.pdf'));
      assert.ok(img.w > img.h, `printed ${img.w} x ${img.h}`);
      const [x, y] = redMiddle(img);
      assert.ok(x > 0.6 && y > 0.25 && y < 0.75, `the ink's middle at ${x.toFixed(2)}, ${y.toFixed(2)}`);
    } finally {
      await l.done();
    }

    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zvprint-'));
    fs.mkdirSync(path.join(home, 'Documents'));
    const w = await H.startWindow(d, { env: { HOME: home, USERPROFILE: home } });
    try {
      await w.eval(() => window.__zv.openBoard());
      await w.settle();
      await w.eval((it) => { window.__zv.D.ann[window.__zv.D.pages[0].k] = [it]; }, PEN);
      const name = await w.eval(() => window.__zv.D.name);
      const img = await printTo(w, path.join(home, 'Documents', `${name} - yazdırılan.pdf`));
      assert.ok(near(img, PEN.c) > 30, 'the board\'s ink is printed');
    } finally {
      await w.kill();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  // The page behind the print dialog keeps its ink while the dialog's
  // options are shown and hidden again.
  test('the ink stays on screen behind the print dialog with its options expanded', async () => {
    const l = await lesson(d, FIX.turkish, []);
    const dialog = dialogOf(d, 'Yazdır');
    try {
      // A stroke down the page's left margin, which the dialog never covers.
      const at = await l.w.eval(() => {
        const r = window.__zv.V[window.__zv.cur].el.getBoundingClientRect();
        return { x: r.left + 40, y: r.top + 200 };
      });
      const pts = [];
      for (let i = 0; i <= 15; i++) pts.push([at.x + (i % 2) * 8, at.y + i * 20]);
      await l.w.stroke(pts);
      await H.until(() => l.w.eval(() => (window.__zv.D.ann.p1 || []).length === 1));
      const [sx, sy] = await l.w.toScreen(at.x - 10, at.y - 10);
      const inkPixels = async (name) => {
        const file = await l.w.screenshot(path.join(SHOTS, name));
        const rgb = execFileSync('convert', [file, '-crop', `40x320+${sx}+${sy}`, '-depth', '8', 'rgb:-']);
        let n = 0;
        for (let i = 0; i + 2 < rgb.length; i += 3) if (rgb[i] < 80 && rgb[i + 1] < 80 && rgb[i + 2] < 80) n++;
        return n;
      };
      const before = await inkPixels('print-behind-before.png');
      assert.ok(before > 100, `${before} ink pixels on screen`);
      await l.w.eval(() => { window.__zv.printDoc(); });
      await H.until(dialog, 15000);
      const id = dialog().split(/\s+/)[0];
      // "Seçenekler >>" opens the options and closes them again.
      d.run('xdotool', ['windowactivate', '--sync', id, 'key', '--clearmodifiers', 'alt+s']);
      await H.sleep(800);
      const expanded = await inkPixels('print-behind-expanded.png');
      d.run('xdotool', ['key', '--clearmodifiers', 'alt+s']);
      await H.sleep(800);
      const collapsed = await inkPixels('print-behind-collapsed.png');
      d.run('xdotool', ['key', '--clearmodifiers', 'Escape']);
      for (const [what, n] of [['expanded', expanded], ['collapsed again', collapsed]]) {
        assert.ok(n >= before * 0.9, `${n} of ${before} ink pixels with the options ${what}`);
      }
    } finally {
      await l.done();
    }
  });
});
