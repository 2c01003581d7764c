// What the annotated copy of a big PDF costs the user: Ctrl+S (from the
// key to the "Kaydedildi" notice) and closing the window with a copy due
// (from the close request to the host process gone), with ink on one page
// and on every page. Two builds of the host can be compared in interleaved
// rounds (ZV_SERVE and ZV_SERVE_BEFORE); prints min / median / max, on
// all cores and with the browser and the host pinned to two, interleaved.
// The document is the Octave manual (1,158 pages, `scripts/bootstrap
// --bench` installs it) or, without it, a generated PDF of as many pages.
//
//   node bench/copies/big.js [rounds]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import * as H from '../../tests/e2e/harness.js';
import { cpuSets, launchBrowserOn, pinProcess } from '../lib/pin.js';

const require = createRequire(import.meta.url);
const ROUNDS = Number(process.argv[2]) || 5;
// ZV_MANUAL names another document; set empty, the generated one.
const MANUAL = process.env.ZV_MANUAL ?? '/usr/share/doc/octave/octave.pdf';
const PAGES = 1158;
const STROKE = { t: 's', tool: 'pen', c: '#d01010', w: 3, d: 3, p: [50, 100, 0.5, 80, 120, 0.6, 120, 110, 0.4, 160, 130, 0.5] };

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };
const MS = (a) => `${Math.min(...a).toFixed(0)} / ${median(a).toFixed(0)} / ${Math.max(...a).toFixed(0)}`;

async function generated(file) {
  const { PDFDocument, StandardFonts, rgb } = require('pdf-lib');
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= PAGES; n++) {
    const p = doc.addPage([612, 792]);
    p.drawRectangle({ x: 0, y: 742, width: 612, height: 50, color: rgb(0.2, 0.4, 0.9) });
    for (let l = 0; l < 40; l++) p.drawText(`Page ${n}, line ${l + 1}: the quick brown fox jumps over the lazy dog`, { x: 60, y: 700 - l * 16, size: 11, font });
  }
  fs.writeFileSync(file, await doc.save());
}

// A session over a copy of the source with the given ink in its notes and
// a change made, so that a copy is due at closing.
async function open(browser, bin, src, pages, cpus) {
  const notes = { v: 1, name: path.basename(src), path: src, rot: 0, order: null, blanks: {}, ann: {} };
  for (let i = 1; i <= pages; i++) notes.ann['p' + i] = [STROKE];
  process.env.ZV_SERVE = bin;
  const s = await H.session(browser, { launch: src, notes: { [H.docId(src)]: notes }, state: { v: 2, set: { autoCopy: true } } });
  pinProcess(s.srv.proc.pid, cpus);
  await s.page.evaluate(() => window.__zv.changed());
  return s;
}

async function ctrlS(s, copy) {
  if (fs.existsSync(copy)) fs.rmSync(copy);
  const t0 = Date.now();
  await s.page.keyboard.press('Control+s');
  await H.until(async () => ((await H.toastText(s.page)) || '').startsWith('Kaydedildi'), 60000, 5);
  return Date.now() - t0;
}

async function closing(s) {
  await s.page.evaluate(() => window.__zv.changed());
  const t0 = Date.now();
  s.page.evaluate(() => { window.zvClose(); }).catch(() => {});
  await H.until(() => s.srv.proc.exitCode !== null, 90000, 5);
  return Date.now() - t0;
}

const why = H.missing();
if (why) {
  console.log('big copies benchmark skipped: ' + why);
} else {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-bench-big-'));
  const builds = { after: H.serveBinary() };
  if (process.env.ZV_SERVE_BEFORE) builds.before = process.env.ZV_SERVE_BEFORE;
  try {
    const src = path.join(dir, 'Kılavuz.pdf');
    const real = !!MANUAL && fs.existsSync(MANUAL);
    if (real) fs.copyFileSync(MANUAL, src); else await generated(src);
    const copy = path.join(dir, 'Kılavuz - çizimli.pdf');
    const sets = [];
    for (const set of cpuSets()) sets.push({ ...set, browser: await launchBrowserOn(set.cpus) });
    const t = {};
    try {
      for (let r = 0; r < ROUNDS; r++) {
        for (const [inked, pages] of [['one page', 1], ['every page', PAGES]]) {
          // Interleaved, so that a slow spell of the machine falls on both builds.
          for (const set of sets) for (const [name, bin] of Object.entries(builds)) {
            const k = `${name}|${inked}|${set.name}`;
            t[k] = t[k] || { save: [], close: [], size: [] };
            const s = await open(set.browser, bin, src, pages, set.cpus);
            try {
              t[k].save.push(await ctrlS(s, copy));
              t[k].size.push(fs.statSync(copy).size);
              t[k].close.push(await closing(s));
            } finally {
              await s.close();
            }
          }
        }
      }
    } finally {
      for (const set of sets) await set.browser.close();
    }
    console.log(`annotated copy of ${real ? 'the Octave manual' : 'a generated PDF'}, ${PAGES} pages, ${(fs.statSync(src).size / 1048576).toFixed(2)} MB; ${ROUNDS} interleaved rounds`);
    console.log('build   ink on       cores           Ctrl+S ms min / median / max   close-to-gone ms min / median / max   copy MB');
    for (const [k, v] of Object.entries(t)) {
      const [name, inked, cores] = k.split('|');
      console.log(`${name.padEnd(7)} ${inked.padEnd(12)} ${cores.padEnd(15)} ${MS(v.save).padEnd(30)} ${MS(v.close).padEnd(37)} ${(median(v.size) / 1048576).toFixed(2)}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
