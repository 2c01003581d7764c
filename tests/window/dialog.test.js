// The open dialog of the Linux window under Xvfb with openbox, made for a
// finger on a board: at 1280 × 720 and at 1920 × 1080 its rows are at least
// 40 px tall and its side bar holds the places a teacher keeps files in
// (the XDG user folders, here with Turkish names as on a Turkish desktop).
// Rows and places are found in the screenshot by the selection's colour:
// the dialog opens in the documents folder, which the side bar selects.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import * as H from './harness.js';
import { FIX, ensureFixtures } from '../fixtures/make.js';

const SHOTS = path.join(H.ROOT, 'build/linux/window-shots');
const skip = H.missing();
const ROW_PX = 40;

// A home folder with the XDG user folders under their Turkish names, a few
// PDFs with long names in the documents folder and one in the downloads.
function teacherHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zvdlg-'));
  const dirs = { DOCUMENTS: 'Belgeler', DESKTOP: 'Masaüstü', DOWNLOAD: 'İndirilenler' };
  fs.mkdirSync(path.join(home, '.config'));
  fs.writeFileSync(path.join(home, '.config', 'user-dirs.dirs'),
    Object.entries(dirs).map(([k, v]) => `XDG_${k}_DIR="$HOME/${v}"\n`).join(''));
  for (const v of Object.values(dirs)) fs.mkdirSync(path.join(home, v));
  const names = ['5. Sınıf Matematik - Kesirler ve Ondalık Gösterim.pdf', 'Ders 5.pdf', 'Fen Bilimleri Çalışma Kâğıdı.pdf'];
  for (const n of names) fs.copyFileSync(FIX.big, path.join(home, 'Belgeler', n));
  fs.copyFileSync(FIX.turkish, path.join(home, 'İndirilenler', 'Kesirler.pdf'));
  return home;
}

// The picture of the root window as raw RGB, through ImageMagick.
function rootPixels(d, file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('import', ['-window', 'root', file], { env: d.env });
  const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 64 * 1024 * 1024 });
  return { w: d.width, h: d.height, at: (x, y) => { const i = (y * d.width + x) * 3; return [rgb[i], rgb[i + 1], rgb[i + 2]]; } };
}

// The runs of rows of the selection's colour (a saturated blue) in the
// column x of the picture, between y0 and y1: [top, height] each.
function selectedRuns(img, x, y0, y1) {
  const blue = ([r, g, b]) => b > 150 && b - r > 80 && g > 90 && g < 180;
  const runs = [];
  for (let y = y0; y < y1; y++) {
    if (!blue(img.at(x, y))) continue;
    const last = runs[runs.length - 1];
    if (last && last[0] + last[1] === y) last[1]++;
    else runs.push([y, 1]);
  }
  // Thin runs are the frame of the focused name field.
  return runs.filter(([, h]) => h > 4);
}

function geometryOf(d, id) {
  const g = d.run('xdotool', ['getwindowgeometry', '--shell', id]);
  const [x, y, w, h] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((k) => Number(new RegExp(`${k}=(-?\\d+)`).exec(g)[1]));
  return { x, y, w, h };
}

describe('the open dialog in the Linux window', { skip }, () => {
  before(async () => { await ensureFixtures(); });

  for (const [width, height] of [[1280, 720], [1920, 1080]]) {
    test(`at ${width} × ${height}: rows for a finger, the teacher's places in the side bar`, async () => {
      const d = await H.startDisplay({ width, height });
      const home = teacherHome();
      const w = await H.startWindow(d, { env: { HOME: home, USERPROFILE: '' } }).catch(async (e) => { await d.stop(); throw e; });
      const dialog = () => H.windowList(d).find((l) => /\sPDF aç$/.test(l));
      try {
        await w.click('#wOpen');
        await H.until(dialog, 10000);
        await H.sleep(500);
        const id = dialog().split(/\s+/)[0];
        const g = geometryOf(d, id);
        assert.ok(g.x >= 0 && g.y >= 0 && g.x + g.w <= width && g.y + g.h <= height, `the dialog fits the screen: ${JSON.stringify(g)}`);
        // The documents folder's row in the side bar, selected.
        const shot = path.join(SHOTS, `open-dialog-${width}x${height}.png`);
        const img = rootPixels(d, shot);
        // Right of the place's short name: the selection's colour, no icon.
        const sideX = g.x + 140;
        const runs = selectedRuns(img, sideX, g.y, g.y + g.h);
        assert.equal(runs.length, 1, `one selected place in the side bar: ${JSON.stringify(runs)}`);
        const [top, rowPx] = runs[0];
        assert.ok(rowPx >= ROW_PX, `side bar rows are ${rowPx} px tall`);
        // Two rows further down lies the downloads folder: a tap there and
        // the name of its file open that file.
        d.run('xdotool', ['mousemove', '--sync', String(sideX), String(top + Math.round(2.5 * rowPx)), 'click', '1']);
        await H.sleep(500);
        d.run('xdotool', ['key', '--clearmodifiers', 'alt+d']);
        d.run('xdotool', ['type', '--delay', '5', 'Kesirler.pdf']);
        await H.sleep(300);
        // The file's row, selected as its name is typed, is as tall.
        const list = selectedRuns(rootPixels(d, path.join(SHOTS, `open-dialog-${width}x${height}-downloads.png`)),
          g.x + Math.round(g.w * 0.6), g.y, g.y + g.h);
        assert.ok(list.some(([, h]) => h >= ROW_PX), `a file row ${JSON.stringify(list)} is at least ${ROW_PX} px tall`);
        d.run('xdotool', ['key', 'Return']);
        const want = path.join(home, 'İndirilenler', 'Kesirler.pdf');
        await H.until(() => w.eval((p) => !!window.__zv.D && window.__zv.D.path === p, want), 10000);
      } finally {
        await w.kill();
        await d.stop();
        fs.rmSync(home, { recursive: true, force: true });
      }
    });
  }
});
