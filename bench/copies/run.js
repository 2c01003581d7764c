// Writing the annotated copy of a 100-page PDF carrying 2,000 pressure
// strokes (120,000 points) and 50 text items: Zenvar PDF's "Çizimli PDF
// kaydet" (build in the page and write through the host) against Xournal++'s
// command-line export (`xournalpp --create-pdf`) of the same strokes and
// texts over the same PDF, in the same run, rounds interleaved. Prints both
// times (from the command to the file on disk) as min / median / max, the
// ratio of the medians, both output sizes and the page's peak JS heap
// during the build. Goal: time ratio <= 0.75 and our copy no larger.
// Prints figures; asserts nothing.
//
// Every round runs on all cores and again with the browser, the host and
// Xournal++ pinned to two cores (taskset), interleaved: all cores, two
// cores, all cores, ...; within a round Xournal++ and ours take turns. A
// first round that is not counted warms both alike: pdf-lib loaded in the
// page, Xournal++'s libraries and fonts read from disk.
//
//   node bench/copies/run.js [rounds]   (ZV_SERVE, CHROMIUM as for the e2e tests;
//                                        ZV_BENCH_PIN=none leaves the pinned runs out)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import * as H from '../../tests/e2e/harness.js';
import { cpuSets, commandOn, launchBrowserOn, sessionOn, pinMissing } from '../lib/pin.js';
import { pw } from '../../pdf/web/src/core/ink.js';

const require = createRequire(import.meta.url);
const ROUNDS = Number(process.argv[2]) || 5;
const PAGES = 100;
const STROKES_PER_PAGE = 20;
const POINTS = 60;
const TEXTS_EVERY = 2;
const A4 = [595, 842];
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const TEXT = 'Ödev: şekil çiziniz\nİkinci satır — ğüşıöç';

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };
const MB = (b) => (b / 1048576).toFixed(2) + ' MB';

async function makeSource(file) {
  const { PDFDocument, rgb } = require('pdf-lib');
  const doc = await PDFDocument.create();
  doc.registerFontkit(require('@pdf-lib/fontkit'));
  const font = await doc.embedFont(fs.readFileSync(FONT), { subset: true });
  for (let n = 1; n <= PAGES; n++) {
    const p = doc.addPage(A4);
    p.drawRectangle({ x: 0, y: A4[1] - 50, width: A4[0], height: 50, color: rgb(0.2, 0.4, 0.9) });
    p.drawText(`Sayfa ${n}: öğrenci çalışma kâğıdı`, { x: 40, y: A4[1] - 90, size: 16, font });
  }
  fs.writeFileSync(file, await doc.save());
}

// Deterministic ink: 20 wavy pressure strokes per page and a text item on
// every other page, in base units (PDF points, y down).
function ink() {
  let s = 20240611;
  const rnd = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
  const r2 = (v) => Math.round(v * 100) / 100;
  const colors = ['#111111', '#d01010', '#1030d0', '#008040'];
  const pages = [];
  for (let i = 0; i < PAGES; i++) {
    const items = [];
    for (let k = 0; k < STROKES_PER_PAGE; k++) {
      let x = 40 + rnd() * 400, y = 120 + rnd() * 650;
      const p = [];
      for (let j = 0; j < POINTS; j++) {
        x += 2 + rnd() * 2;
        y += Math.sin(j / 5 + k) * 3 + (rnd() - 0.5) * 2;
        p.push(r2(x), r2(y), r2(0.2 + 0.7 * Math.abs(Math.sin(j / 9 + k))));
      }
      items.push({ t: 's', tool: 'pen', c: colors[k % 4], w: 2.4, d: 3, p });
    }
    if (i % TEXTS_EVERY === 0) items.push({ t: 't', x: 300, y: 100 + (i % 7) * 90, s: 18, c: '#1030d0', tx: TEXT });
    pages.push(items);
  }
  return pages;
}

// The same ink as a Xournal++ document over the same PDF. A pressure
// stroke's widths are its nominal width followed by one width per segment:
// the smoothed widths that the page draws its pieces with.
const esc = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function xoppStroke(it) {
  const pts = [], widths = [it.w];
  let cw = pw(it.w, it.p[2]);
  for (let j = 0; j < it.p.length; j += 3) {
    pts.push(it.p[j], it.p[j + 1]);
    if (j) { cw += (pw(it.w, it.p[j + 2]) - cw) * 0.5; widths.push(Math.round(cw * 100) / 100); }
  }
  return `<stroke tool="pen" color="${it.c}ff" width="${widths.join(' ')}">${pts.join(' ')}</stroke>`;
}

function xopp(pages, src) {
  const out = ['<?xml version="1.0" standalone="no"?>', '<xournal creator="Xournal++ 1.1.3" fileversion="4">', '<title>Xournal++ document</title>'];
  pages.forEach((items, i) => {
    out.push(`<page width="${A4[0]}" height="${A4[1]}">`);
    out.push(i === 0
      ? `<background type="pdf" domain="absolute" filename="${esc(src)}" pageno="1"/>`
      : `<background type="pdf" pageno="${i + 1}"/>`);
    out.push('<layer>');
    for (const it of items) {
      if (it.t === 's') out.push(xoppStroke(it));
      else out.push(`<text font="Sans" size="${it.s}" x="${it.x}" y="${it.y}" color="${it.c}ff">${esc(it.tx)}</text>`);
    }
    out.push('</layer>', '</page>');
  });
  out.push('</xournal>');
  return zlib.gzipSync(out.join('\n'));
}

function xournal(input, out, cpus) {
  const [cmd, args] = commandOn(cpus, 'xournalpp', ['--create-pdf=' + out, input]);
  const t0 = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (r.status !== 0 || !fs.existsSync(out)) throw new Error('xournalpp failed: ' + (r.stderr || r.error));
  return { ms, size: fs.statSync(out).size };
}

// Peak JS heap of the page while `run` runs, sampled through the DevTools
// protocol (answered whenever the page's thread is between tasks).
async function withHeap(page, run) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const base = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  let peak = base, going = true;
  const poll = (async () => {
    while (going) {
      const u = await cdp.send('Runtime.getHeapUsage');
      peak = Math.max(peak, u.usedSize);
      await H.sleep(10);
    }
  })();
  try {
    return { ...(await run()), base, peak };
  } finally {
    going = false;
    await poll;
    await cdp.detach();
  }
}

// Our side: one page session with the document open, its host on `cpus`;
// each round exports the copy once (the first round includes loading
// pdf-lib) and builds it once more without writing it.
async function ours(browser, src, pages, cpus) {
  const notes = { v: 1, name: path.basename(src), path: src, rot: 0, order: null, blanks: {}, ann: {} };
  pages.forEach((items, i) => { notes.ann['p' + (i + 1)] = items; });
  const s = await sessionOn(browser, cpus, { launch: src, notes: { [H.docId(src)]: notes } });
  const timed = (fn) => s.page.evaluate(async (fn) => {
    const t0 = performance.now();
    const r = await window.__zv[fn](true);
    return { ms: performance.now() - t0, path: typeof r === 'string' ? r : null };
  }, fn);
  return {
    async round() {
      const row = await withHeap(s.page, () => timed('exportPdf'));
      if (!row.path) throw new Error('our export failed');
      row.build = (await timed('buildPdf')).ms;
      return { ...row, size: fs.statSync(row.path).size };
    },
    close: () => s.close(),
  };
}

const MS = (a) => `${Math.min(...a).toFixed(0)} / ${median(a).toFixed(0)} / ${Math.max(...a).toFixed(0)}`;

const why = H.missing() || pinMissing() || (spawnSync('xournalpp', ['--version']).status === 0 ? false : 'xournalpp not installed (scripts/bootstrap --bench)');
if (why) {
  console.log('copies benchmark skipped: ' + why);
} else {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-bench-copies-'));
  try {
    const src = path.join(dir, 'Ders 100.pdf');
    await makeSource(src);
    const pages = ink();
    const points = pages.flat().filter((it) => it.t === 's').reduce((a, it) => a + it.p.length / 3, 0);
    const input = path.join(dir, 'ders.xopp');
    fs.writeFileSync(input, xopp(pages, src));
    const sets = [];
    try {
      for (const set of cpuSets()) {
        const s = { ...set, browser: await launchBrowserOn(set.cpus), ref: [], z: [] };
        sets.push(s);
        s.we = await ours(s.browser, src, pages, set.cpus);
      }
      // Interleaved, so that a slow spell of the machine falls on both and
      // on both core sets; round 0 only warms up.
      for (let r = 0; r <= ROUNDS; r++) {
        for (const [k, s] of sets.entries()) {
          const x = xournal(input, path.join(dir, `xournal-${k}-${r}.pdf`), s.cpus);
          const y = await s.we.round();
          if (r) { s.ref.push(x); s.z.push(y); } else { s.coldRef = x; s.coldOurs = y; }
        }
      }
    } finally {
      for (const s of sets) {
        if (s.we) await s.we.close();
        await s.browser.close();
      }
    }
    console.log(`annotated copy: ${PAGES} pages, ${pages.flat().length - PAGES / TEXTS_EVERY} pressure strokes, ${points} points, ${PAGES / TEXTS_EVERY} text items (source ${MB(fs.statSync(src).size)}), ${ROUNDS} rounds after one warm-up`);
    for (const { name, z, ref, coldOurs, coldRef } of sets) {
      const pagesOut = execFileSync('pdfinfo', [z[0].path], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1];
      const oursMs = z.map((r) => r.ms), refMs = ref.map((r) => r.ms);
      console.log(`\n=== ${name}`);
      console.log(`                 ms min / median / max     output`);
      console.log(`Zenvar PDF        ${MS(oursMs).padEnd(24)}  ${MB(z[0].size)} (${pagesOut} pages)`);
      console.log(`Xournal++         ${MS(refMs).padEnd(24)}  ${MB(ref[0].size)}`);
      console.log(`ratio ours/Xournal++ (medians): time ${(median(oursMs) / median(refMs)).toFixed(2)}, size ${(z[0].size / ref[0].size).toFixed(2)}`);
      console.log(`our build alone (buildPdf), ms min / median / max: ${MS(z.map((r) => r.build))}`);
      console.log(`warm-up round (not counted): first export, pdf-lib loading included, ${coldOurs.ms.toFixed(0)} ms; Xournal++'s first run ${coldRef.ms.toFixed(0)} ms`);
      console.log(`page JS heap during the export: ${MB(median(z.map((r) => r.base)))} before, peak ${MB(Math.max(...z.map((r) => r.peak)))}`);
    }
    console.log('goal: time ratio <= 0.75 and size ratio <= 1');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

await import('./big.js');
