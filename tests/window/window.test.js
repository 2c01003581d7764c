// The Linux window under Xvfb with openbox: start-up state, real X mouse
// input, the close handshake and its 2 s timer, full screen, the open dialog
// and the fit of pages with real scroll bars.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import * as H from './harness.js';
import { FIX, ensureFixtures } from '../fixtures/make.js';

const SHOTS = path.join(H.ROOT, 'build/linux/window-shots');
const skip = H.missing();

// Time from the close request to the end of the process, and its exit code.
async function closeTime(w, requestedAt) {
  const e = await w.exited;
  return { ms: e.at - requestedAt, code: e.code };
}

const maximised = (w) => w.states().includes('_NET_WM_STATE_MAXIMIZED_VERT') && w.states().includes('_NET_WM_STATE_MAXIMIZED_HORZ');

// The notes file's items, all pages together.
function storedItems(w, id) {
  const n = w.readNotes(id);
  return n && n.ann ? Object.values(n.ann).flat() : [];
}

async function openBoard(w) {
  await w.click('#wBoard');
  await H.until(() => w.eval(() => !!(window.__zv.D && window.__zv.V[window.__zv.cur] && window.__zv.V[window.__zv.cur].rz > 0)));
  return w.eval(() => window.__zv.D.id);
}

// A wave across the middle of the current page box.
async function drawAcrossPage(w) {
  const box = await w.eval(() => {
    const r = window.__zv.V[window.__zv.cur].el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + Math.min(r.height / 2, 300) };
  });
  const pts = [];
  for (let i = 0; i <= 12; i++) pts.push([box.x - 120 + i * 20, box.y + Math.sin(i / 2) * 30]);
  await w.stroke(pts);
}

describe('Linux window', { skip }, () => {
  let d;
  before(async () => {
    await ensureFixtures();
    d = await H.startDisplay();
  });
  after(async () => { if (d) await d.stop(); });

  test('starts maximised on the welcome screen, titled "Zenvar PDF"; restored it is 1280 × 800 centred', async () => {
    // Every window the window manager lists while the program starts: a
    // window made again (vanishing and coming back) shows as a second id.
    const seen = H.watchClients(d);
    const w = await H.startWindow(d).catch(async (e) => { await seen.stop(); throw e; });
    try {
      await H.until(() => maximised(w), 5000).finally(() => H.sleep(300));
      assert.deepEqual(await seen.stop(), [w.id], 'one window, made once');
      assert.equal(w.title(), 'Zenvar PDF');
      assert.ok(await w.eval(() => !!document.querySelector('#welcome.open')), 'welcome screen shown');
      const g = w.geometry();
      assert.deepEqual([g.w, g.h], [d.width, g.h], 'maximised across the screen');
      d.run('wmctrl', ['-i', '-r', w.id, '-b', 'remove,maximized_vert,maximized_horz']);
      await H.until(() => !maximised(w) && w.geometry().w === 1280, 5000);
      const n = w.geometry();
      assert.deepEqual([n.w, n.h], [1280, 800]);
      // The frame is centred; the client area sits inside its border.
      assert.ok(Math.abs(n.x - (d.width - 1280) / 2) <= 8, `left edge at ${n.x}`);
    } finally {
      await seen.stop();
      await w.kill();
    }
  });

  test('a stroke drawn with the X mouse reaches the notes file; a window-manager close ends with 0', async () => {
    const w = await H.startWindow(d);
    try {
      const id = await openBoard(w);
      await H.until(() => w.title().endsWith(' — Zenvar PDF') && w.title() !== 'Zenvar PDF', 5000);
      await drawAcrossPage(w);
      await H.until(() => storedItems(w, id).length === 1, 5000);
      const [item] = storedItems(w, id);
      assert.equal(item.t, 's', 'a stroke item');
      await H.until(() => (w.readState() || {}).last === id, 5000);
      await w.screenshot(path.join(SHOTS, 'board.png'));
      const t = await closeTime(w, w.requestClose());
      assert.equal(t.code, 0);
      assert.ok(t.ms < 1500, `the page's quit ended the run in ${t.ms} ms, before the 2 s timer`);
      assert.equal(storedItems(w, id).length, 1, 'notes kept');
      assert.equal(w.readState().last, id, 'settings kept');
    } finally {
      await w.kill();
    }
  });

  // The page's close hook flushes the notes and settings that are still
  // waiting for their debounce.
  test('closing right after a stroke still writes it to the notes file', async () => {
    const w = await H.startWindow(d);
    try {
      const id = await openBoard(w);
      await H.until(() => (w.readState() || {}).last === id, 5000);
      assert.equal(await w.eval(() => typeof window.zvClose), 'function');
      await drawAcrossPage(w);
      const r = await closeTime(w, w.requestClose());
      assert.equal(r.code, 0);
      assert.equal(storedItems(w, id).length, 1, 'the stroke drawn just before closing was saved');
    } finally {
      await w.kill();
    }
  });

  test('a hung page: the window goes about 2 s after the close request, with exit code 0', async () => {
    const w = await H.startWindow(d);
    try {
      w.hangPage();
      const t = await closeTime(w, w.requestClose());
      assert.equal(t.code, 0);
      assert.ok(t.ms >= 1900 && t.ms < 3500, `closed ${t.ms} ms after the request`);
    } finally {
      await w.kill();
    }
  });

  test('a second close request closes at once', async () => {
    const w = await H.startWindow(d);
    try {
      w.hangPage();
      w.requestClose();
      await H.sleep(400);
      assert.equal(w.proc.exitCode, null, 'the first request is held back');
      const t = await closeTime(w, w.requestClose());
      assert.equal(t.code, 0);
      assert.ok(t.ms < 1000, `closed ${t.ms} ms after the second request`);
    } finally {
      await w.kill();
    }
  });

  test('full screen on and off brings back the maximised state, and the normal one', async () => {
    const w = await H.startWindow(d);
    const full = () => w.states().includes('_NET_WM_STATE_FULLSCREEN');
    try {
      await H.until(() => maximised(w), 5000);
      for (const on of ['1', '1']) assert.equal(await (await w.api('fullscreen', { on })).text(), 'true\n');
      await H.until(() => full() && w.geometry().h === d.height, 5000);
      assert.equal(w.geometry().w, d.width, 'covers the whole screen');
      await w.api('fullscreen', { on: '0' });
      await H.until(() => !full() && maximised(w), 5000);
      await w.api('fullscreen', { on: '0' });
      await H.sleep(300);
      assert.ok(!full() && maximised(w), 'off while not in full screen changes nothing');

      d.run('wmctrl', ['-i', '-r', w.id, '-b', 'remove,maximized_vert,maximized_horz']);
      await H.until(() => !maximised(w) && w.geometry().w === 1280, 5000);
      const normal = w.geometry();
      await w.api('fullscreen', { on: '1' });
      await H.until(() => full(), 5000);
      await w.api('fullscreen', { on: '0' });
      await H.until(() => !full() && w.geometry().w === 1280, 5000);
      assert.ok(!maximised(w), 'normal again');
      assert.deepEqual(w.geometry(), normal);
    } finally {
      await w.kill();
    }
  });

  test('"PDF aç" shows the open dialog; the chosen PDF opens, and cancel leaves the window as it was', async () => {
    const w = await H.startWindow(d);
    const dialog = () => H.windowList(d).find((l) => /\sPDF aç$/.test(l));
    try {
      await w.click('#wOpen');
      await H.until(dialog, 10000);
      d.run('xdotool', ['key', '--clearmodifiers', 'Escape']);
      await H.until(() => !dialog(), 5000);
      assert.ok(await w.eval(() => !!document.querySelector('#welcome.open') && !window.__zv.D), 'still on the welcome screen');

      await w.click('#wOpen');
      await H.until(dialog, 10000);
      await H.sleep(300);
      // Big enough for a board, and Turkish throughout.
      const g = d.run('xdotool', ['getwindowgeometry', '--shell', dialog().split(/\s+/)[0]]);
      const [gw, gh] = ['WIDTH', 'HEIGHT'].map((k) => Number(new RegExp(`${k}=(\\d+)`).exec(g)[1]));
      assert.ok(gw >= d.width / 2 && gh >= d.height / 2, `the dialog is ${gw} x ${gh}`);
      await w.screenshot(path.join(SHOTS, 'open-dialog.png'));
      d.run('xdotool', ['type', '--delay', '5', FIX.turkish]);
      d.run('xdotool', ['key', 'Return']);
      await H.until(() => w.eval((p) => !!window.__zv.D && window.__zv.D.path === p, FIX.turkish), 10000);
      await w.settle();
      const name = await w.eval(() => window.__zv.D.name);
      await H.until(() => w.title() === `${name} — Zenvar PDF`, 5000);
    } finally {
      await w.kill();
    }
  });

  // Without a print server the dialog offers Qt's own PDF output, into the
  // home folder under the job's name (never the copy's own, which lies
  // beside the PDF, here in the home folder too): the printed pages are
  // looked at there.
  test('"Yazdır" shows the print dialog; the printed pages carry the ink; the default PDF program is never asked', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zvprint-'));
    const src = path.join(home, 'Ders.pdf');
    fs.copyFileSync(FIX.turkish, src);
    // This program as the default PDF program: printing must not hand over.
    const bin = path.join(home, 'bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'xdg-mime'), '#!/bin/sh\necho zenvar-pdf.desktop\n', { mode: 0o755 });
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\ntouch '${path.join(home, 'handed-over')}'\n`, { mode: 0o755 });
    const w = await H.startWindow(d, { launch: src, env: { HOME: home, PATH: `${bin}:${process.env.PATH}` } });
    const dialog = () => H.windowList(d).find((l) => /\sYazdır$/.test(l));
    try {
      await w.settle();
      await drawAcrossPage(w);
      await w.eval(() => { window.__zv.printDoc(); });
      await H.until(dialog, 15000);
      await H.sleep(500);
      await w.screenshot(path.join(SHOTS, 'print-dialog.png'));
      d.run('xdotool', ['windowactivate', '--sync', dialog().split(/\s+/)[0], 'key', '--clearmodifiers', 'Return']);
      const out = path.join(home, 'Ders - çizimli - yazdırılan.pdf');
      await H.until(() => !dialog() && fs.existsSync(out) && fs.statSync(out).size > 0, 20000);
      await H.until(async () => (await w.eval(() => document.querySelector('#toast')?.textContent || '')).includes('yazıcıya gönderildi'), 10000);
      assert.match(execFileSync('pdfinfo', [out], { encoding: 'utf8' }), /Pages:\s+6\n/);
      // Page 1 as printed holds more dark pixels than the PDF's own page 1.
      const dark = (file) => {
        const ppm = execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '40', '-gray', file]);
        let n = 0;
        for (let i = ppm.length - 1, seen = 0; seen < 200000 && i > 0; i--, seen++) if (ppm[i] < 80) n++;
        return n;
      };
      assert.ok(dark(out) > dark(src) + 20, `printed ${dark(out)} dark pixels, the PDF ${dark(src)}`);
      assert.ok(!fs.existsSync(path.join(home, 'handed-over')), 'the copy was handed to the default program');
    } finally {
      await w.kill();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  // With real scroll bars a fitted page must not overflow sideways, and
  // "fit to page" must show the whole current page. On a 1280 × 800 screen a
  // board's starting fit is limited by the width while the page is taller
  // than the view, so the vertical scroll bar takes room from the width.
  test('fitted pages leave no horizontal scroll bar; fit to page shows the whole page', async () => {
    const small = await H.startDisplay({ width: 1280, height: 800 });
    const w = await H.startWindow(small, { launch: FIX.turkish }).catch(async (e) => { await small.stop(); throw e; });
    const measure = () => w.eval(() => {
      const vw = document.querySelector('#viewer');
      const r = window.__zv.V[window.__zv.cur].el.getBoundingClientRect();
      const v = vw.getBoundingClientRect();
      return {
        fit: window.__zv.D.fit, cur: window.__zv.cur, overflowX: vw.scrollWidth - vw.clientWidth,
        top: Math.round(r.top - v.top), bottom: Math.round(v.top + vw.clientHeight - r.bottom),
      };
    });
    const settled = () => H.sleep(600);
    try {
      await H.until(() => maximised(w), 5000);
      await w.eval(() => window.__zv.goPage(2));
      await settled();
      await w.eval(() => window.__zv.applyFit('page'));
      await settled();
      const page = await measure();
      await w.screenshot(path.join(SHOTS, 'fit-page.png'));
      await w.eval(() => window.__zv.openBoard());
      await w.settle();
      await settled();
      const board = await measure();
      await w.screenshot(path.join(SHOTS, 'fit-board.png'));
      assert.ok(board.overflowX <= 0, `a board at its starting fit overflows sideways by ${board.overflowX} px`);
      assert.ok(page.overflowX <= 0, `fit to page overflows sideways by ${page.overflowX} px`);
      assert.ok(page.top >= 0 && page.bottom >= 0, `fit to page shows the whole current page: ${JSON.stringify(page)}`);
    } finally {
      await w.kill();
      await small.stop();
    }
  });

  test('screenshot of the window with a document and ink', async () => {
    const w = await H.startWindow(d, { launch: FIX.turkish });
    try {
      await w.settle();
      await drawAcrossPage(w);
      await H.sleep(500);
      const f = await w.screenshot(path.join(SHOTS, 'window.png'));
      assert.ok(fs.statSync(f).size > 10000);
    } finally {
      await w.kill();
    }
  });
});
