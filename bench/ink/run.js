// Ink benchmark, measured as a user feels it, on a board page that already
// holds 0, 1,000, 10,000 and 50,000 stored pressure strokes of 24 points:
//
//   opening   from navigation until the page's ink is complete: the first
//             time, and again once the picture of the ink is kept (reopen)
//   stroke    a 2-second pen stroke whose samples leave on timers at 240 per
//             second, each its own input event: latency from each sample's
//             event time to the frame that shows it (p50, p99), the longest
//             gap between frames and the longest main-thread task
//   save      the longest task in the second after the pen lifts (the notes
//             file is written 350 ms after the last change)
//   undo      from the click to the next frame, and the longest task
//   eraser    a paced eraser drag across the page: latency p99, the longest
//             frame gap during the drag and (gapDone) from its start until
//             its ink is complete, the longest task, from the lift to the
//             next frame and until
//             the page's ink is complete; then undo and redo of that drag
//             (many items back or gone at once): click to the next frame,
//             until the ink is complete, the longest task; and for each of
//             the three a pen stroke begun at once after it: its latency p99
//   zoom      one zoom step about the default anchor (as the zoom buttons
//             and keys make it): until the ink on screen shows at the new
//             scale (seen), until all of the page's ink is complete at it
//             (done), and the longest task; zoom2 the same for a second
//             step of 1.6 after it, which leaves most of the page off screen
//   memory    the renderer's resident memory and its JS heap after a
//             garbage collection, with the board open and drawn; and the
//             resident memory again once the page has been left alone for
//             SETTLE_MS more (rssSettled), since the allocators give part of
//             what the opening used back to the system only seconds later
//
// The anchor: Xournal++ exporting the same strokes (the same per-point
// widths) as a PNG of the same pixel width (--create-img), run between our
// own runs. "ink part" is an opening less that of the empty board, for us
// and for it alike.
//
// cpu: CPU seconds of all the browser's processes from navigation until
// the ink is complete (utime and stime from /proc, every process of that
// browser: renderer, GPU, utility and the browser itself), and cpuInk the
// same less the empty board's median.
//
// Every run is made twice, interleaved: on all cores and with the browser,
// the host and Xournal++ pinned to two cores (taskset; the page then sees
// navigator.hardwareConcurrency 2 and sizes its workers as on a two-core
// PC). Xournal++ is run once before the measured runs of each size, so it
// starts warm as the browser does. Besides the single page full of ink, a
// lecture: 50 pages of 2,000 strokes each (its row is "50x2000"; no
// Xournal++ anchor, whose export writes a picture per page).
//
// Long tasks come from the browser's own PerformanceObserver (longtask: any
// task over 50 ms). Each figure is min/median/max of ZV_BENCH_RUNS runs (3).
// A second table opens notes files holding one pen stroke of 50,000 and
// 200,000 points whose every piece jumps across the page.
// Goals: at 10,000 strokes no task over 50 ms, at 50,000 none over 100 ms;
// opening again at 10,000 within twice the empty board; zoomed ink complete within
// 1 s; the long strokes open within 2 s and 5 s. Prints; never asserts.
//
//   node bench/ink/run.js        (ZV_SERVE, CHROMIUM as for the e2e tests;
//                                 ZV_BENCH_SIZES=0,1000 to pick sizes,
//                                 ZV_BENCH_LECTURE=0 leaves the lecture out,
//                                 ZV_BENCH_PIN=none the pinned runs)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { missing } from '../../tests/e2e/harness.js';
import { cpuSets, launchBrowserOn, startServerOn, pinMissing } from '../lib/pin.js';
import { inputs } from '../../tests/e2e/input-helpers.js';

const RATE = 240;             // pen samples per second
const STROKE_S = 2;           // length of the live stroke
const ERASE_S = 0.5;          // length of the eraser drag
const AFTER_MS = 1200;        // window after an action in which its tasks count
const SETTLE_MS = 10000;      // idle time before the memory is read again
const LIMIT_MS = 60000;       // give up waiting for ink after this
const BOARD = { w: 960, h: 540 };
const SIZES = (process.env.ZV_BENCH_SIZES ?? '0,1000,10000,50000').split(',').filter(Boolean).map(Number);
const RUNS = Math.max(1, Number(process.env.ZV_BENCH_RUNS) || 3);
const LONG = (process.env.ZV_BENCH_LONG ?? '50000,200000').split(',').filter(Boolean).map(Number);
const LECTURE = { pages: 50, strokes: 2000, on: process.env.ZV_BENCH_LECTURE !== '0' };

function rng(seed) {
  let s = seed;
  return () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
}
const r2 = (v) => Math.round(v * 100) / 100;

// Deterministic strokes spread over the page, 24 points each, with pressure.
function strokes(n, seed = 1) {
  const rnd = rng(seed);
  const out = [];
  for (let i = 0; i < n; i++) {
    let x = rnd() * BOARD.w, y = rnd() * BOARD.h;
    const p = [];
    for (let k = 0; k < 24; k++) {
      x += (rnd() - 0.5) * 12; y += (rnd() - 0.5) * 12;
      p.push(r2(x), r2(y), r2(0.2 + rnd() * 0.6));
    }
    out.push({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p });
  }
  return out;
}

// One pen stroke whose every piece jumps to a random point of the page.
function jumpy(n) {
  const rnd = rng(7);
  const p = [];
  for (let i = 0; i < n; i++) p.push(Math.round(rnd() * BOARD.w), Math.round(rnd() * BOARD.h));
  return [{ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 2, p }];
}

// ---- the Xournal++ anchor -------------------------------------------------

const XOPP = (() => {
  const r = spawnSync('sh', ['-c', 'command -v xournalpp'], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
})();
const xoppDir = XOPP ? fs.mkdtempSync(path.join(os.tmpdir(), 'zv-xopp-')) : null;

// The board as a Xournal++ file: the same points, each with the width its
// pressure gives (Xournal++ takes one width per piece after the first).
function xoppFile(n) {
  const f = path.join(xoppDir, `b${n}.xopp`);
  if (fs.existsSync(f)) return f;
  const rows = strokes(n).map((it) => {
    const xy = [], ws = [it.w];
    for (let i = 0; i < it.p.length; i += 3) {
      xy.push(it.p[i], it.p[i + 1]);
      if (i) ws.push(r2(it.w * (0.4 + 1.2 * it.p[i + 2])));
    }
    return `<stroke tool="pen" color="#111111ff" width="${ws.join(' ')}">${xy.join(' ')}</stroke>`;
  });
  const xml = '<?xml version="1.0" standalone="no"?>\n<xournal creator="bench" fileversion="4">\n' +
    `<page width="${BOARD.w}" height="${BOARD.h}"><background type="solid" color="#ffffffff" style="plain"/>` +
    `<layer>\n${rows.join('\n')}\n</layer></page></xournal>\n`;
  fs.writeFileSync(f, zlib.gzipSync(xml));
  return f;
}

// Milliseconds Xournal++ takes to export the board as a PNG widthPx wide,
// on the cores `cpus` ("0,1"; null: all).
function xoppOpen(n, widthPx, cpus) {
  if (!XOPP || typeof n !== 'number') return NaN;
  const f = xoppFile(n);
  const args = [`--create-img=${path.join(xoppDir, 'out.png')}`, `--export-png-width=${widthPx}`, f];
  const cmd = cpus ? ['taskset', ['-c', cpus, XOPP, ...args]] : [XOPP, args];
  const t0 = performance.now();
  const r = spawnSync(cmd[0], cmd[1], { stdio: 'ignore' });
  return r.status === 0 ? performance.now() - t0 : NaN;
}

// ---- CPU time of a browser ---------------------------------------------------

const TICK = (() => {
  const r = spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' });
  return Number(r.stdout) || 100;
})();

function procStat(pid) {
  try {
    const t = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = t.slice(t.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICK };
  } catch (e) {
    return null;
  }
}

const childrenOf = (pid) => fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d) && procStat(d)?.ppid === pid).map(Number);

// CPU seconds used so far by the process `root` and all its descendants.
function treeCpu(root) {
  const all = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const st = procStat(d);
    if (st) all.set(Number(d), st);
  }
  let sum = 0;
  const walk = (pid) => {
    sum += all.get(pid)?.cpu ?? 0;
    for (const [p, st] of all) if (st.ppid === pid) walk(p);
  };
  walk(root);
  return sum;
}

// ---- memory ------------------------------------------------------------------

// Resident memory of the renderer that shows `page` (the largest renderer
// of the browser: the other pages are closed), and the JS heap after a GC.
async function memory(browser, page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize / 2 ** 20;
  await cdp.detach();
  // The browser names its processes; resident memory comes from /proc.
  let rss = NaN;
  try {
    const bs = await browser.newBrowserCDPSession();
    const { processInfo } = await bs.send('SystemInfo.getProcessInfo');
    await bs.detach();
    for (const q of processInfo) {
      if (q.type !== 'renderer') continue;
      const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${q.id}/status`, 'utf8'));
      if (m) rss = Math.max(Number.isNaN(rss) ? 0 : rss, Number(m[1]) / 1024);
    }
  } catch (e) { /* no figure */ }
  return { rss, heap };
}

const quantile = (a, q) => {
  const s = a.slice().sort((x, y) => x - y);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const median = (a) => quantile(a.filter((v) => !Number.isNaN(v)), 0.5);
const sleep = (ms) => new Promise((r) => setTimeout(r, Math.max(0, ms)));

// Page side, installed before the page's own script: long tasks, frames,
// and the pointer samples handled since the last frame.
function probe() {
  const b = window.__b = { lt: [], lat: [], frames: [], pending: [], track: false };
  try {
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) b.lt.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
  } catch (e) { b.noLongtask = true; }
  window.addEventListener('pointermove', (e) => {
    if (!b.track) return;
    const l = e.getCoalescedEvents ? e.getCoalescedEvents() : [];
    if (!l.length) b.pending.push(e.timeStamp);
    for (const c of l) b.pending.push(c.timeStamp);
  });
  const tick = () => {
    const t = performance.now();
    if (b.track) {
      b.frames.push(t);
      for (const s of b.pending) b.lat.push(t - s);
    }
    b.pending.length = 0;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  b.maxTask = (a, z) => b.lt.reduce((m, [s, d]) => (s + d >= a && s <= z ? Math.max(m, d) : m), 0);
  b.begin = () => { b.lat = []; b.frames = []; b.pending = []; b.track = true; return performance.now(); };
  // The latencies and the longest gap so far; `stop` ends the tracking.
  b.end = (stop = true) => {
    b.track = !stop;
    const gaps = [];
    for (let i = 1; i < b.frames.length; i++) gaps.push(b.frames[i] - b.frames[i - 1]);
    return { lat: b.lat.slice(), gap: gaps.length ? Math.max(...gaps) : 0, gaps };
  };
}

// True once page 0 of the open document shows its ink complete. A view whose
// ink is still being drawn in slices carries `inkJob`, one whose changed
// region is still being drawn `region`.
const inkDone = () => {
  const z = window.__zv;
  const v = z && z.D && z.V[0];
  return !!v && v.rz > 0 && !v.inkJob && !v.region && !!v.inkC;
};

// Page time at which page 0's ink is complete.
async function doneAt(page) {
  const h = await page.waitForFunction(`(${inkDone})() && performance.now()`, null, { timeout: LIMIT_MS, polling: 'raf' })
    .catch(() => null);
  return h ? h.jsonValue() : NaN;
}

// Opens the board in a page of its own; `browser.root` is the browser's
// process, whose tree's CPU time the opening is charged.
async function open(browser, server) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  const page = await ctx.newPage();
  await page.addInitScript(probe);
  const cpu0 = treeCpu(browser.root);
  await page.goto(server.url);
  const h = await page.waitForFunction(`(${inkDone})() && performance.now()`, null, { timeout: LIMIT_MS, polling: 'raf' })
    .catch(() => null);
  const t = h ? await h.jsonValue() : NaN;
  return { page, t, cpu: treeCpu(browser.root) - cpu0 };
}

const maxTask = (page, a, z) => page.evaluate(([a, z]) => window.__b.maxTask(a, z), [a, z]);
const pageNow = (page) => page.evaluate(() => performance.now());

async function box(page) {
  return page.evaluate(() => {
    const r = window.__zv.V[0].el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
}

// Sends a paced drag: samples leave on timers, never awaited one by one.
async function pacedDrag(dev, seconds, at, force) {
  const total = Math.round(RATE * seconds);
  await dev.down(...at(0), force ? { force: 0.5 } : {});
  const sent = [];
  const start = performance.now();
  for (let i = 1; i <= total; i++) {
    await sleep(start + (i * 1000) / RATE - performance.now());
    sent.push(dev.move(...at(i / total), force ? { force: 0.3 + 0.4 * Math.abs(Math.sin(i / 20)) } : {}));
  }
  const rate = total / ((performance.now() - start) / 1000);
  await Promise.all(sent);
  return rate;
}

const untilFrame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));

async function stroke(page, io, bx) {
  const at = (t) => [bx.x + bx.w * (0.1 + 0.8 * t), bx.y + bx.h * (0.5 + 0.3 * Math.sin(t * Math.PI * 6))];
  const t0 = await page.evaluate(() => window.__b.begin());
  const rate = await pacedDrag(io.pen, STROKE_S, at, true);
  const s = await page.evaluate(() => window.__b.end());
  const t1 = await pageNow(page);
  await io.pen.up();
  const up = await pageNow(page);
  await sleep(AFTER_MS);
  return {
    rate, p50: quantile(s.lat, 0.5), p99: quantile(s.lat, 0.99), gap: s.gap,
    task: await maxTask(page, t0, t1), save: await maxTask(page, up, up + AFTER_MS),
  };
}

async function undo(page) {
  const r = await page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('#bUndo').click();
    const t1 = await new Promise((res) => requestAnimationFrame(() => res(performance.now())));
    return { t0, next: t1 - t0 };
  });
  await sleep(AFTER_MS);
  return { next: r.next, task: await maxTask(page, r.t0, r.t0 + AFTER_MS) };
}

const PEN_AFTER_S = 0.3;      // the stroke begun right after an eraser step

const eraserPath = (bx) => (t) => [bx.x + bx.w * (0.2 + 0.6 * t), bx.y + bx.h * 0.45];
const pickTool = (page, t) => page.evaluate((t) => document.querySelector(`.tool[data-t="${t}"]`).click(), t);
const clickNow = (page, sel) => page.evaluate((sel) => {
  const t0 = performance.now();
  document.querySelector(sel).click();
  return t0;
}, sel);

// A short pen stroke begun at once: its input-to-frame latency p99.
async function penNow(page, io, bx) {
  await pickTool(page, 'pen');
  await page.evaluate(() => window.__b.begin());
  const at = (t) => [bx.x + bx.w * (0.3 + 0.4 * t), bx.y + bx.h * (0.7 + 0.1 * Math.sin(t * 9))];
  await pacedDrag(io.pen, PEN_AFTER_S, at, true);
  const s = await page.evaluate(() => window.__b.end());
  await io.pen.up();
  return quantile(s.lat, 0.99);
}

async function quietly(page, sel) {
  await clickNow(page, sel);
  await doneAt(page);
  await sleep(AFTER_MS);
}

// What follows a step begun at page time t0: with `pen`, a pen stroke at
// once (its latency p99); else the next frame and the ink complete.
async function after(page, io, bx, pen, t0) {
  if (pen) {
    const p99 = await penNow(page, io, bx);
    await doneAt(page);
    await sleep(AFTER_MS);
    return p99;
  }
  const next = await page.evaluate(untilFrame);
  const done = await doneAt(page);
  await sleep(AFTER_MS);
  return { next: next - t0, done: done - t0 };
}

// An eraser drag; with `pen`, a pen stroke at once after the lift.
async function erase(page, io, bx, pen) {
  await pickTool(page, 'er');
  const t0 = await page.evaluate(() => window.__b.begin());
  await pacedDrag(io.pen, ERASE_S, eraserPath(bx), false);
  // Without a pen stroke after it, the frames go on being tracked until the
  // drag's ink is complete.
  const s = await page.evaluate((stop) => window.__b.end(stop), pen);
  const up = await pageNow(page);
  await io.pen.up();
  if (pen) return after(page, io, bx, pen, up);
  const next = await page.evaluate(untilFrame);
  const done = await doneAt(page);
  const all = await page.evaluate(() => window.__b.end());
  await sleep(AFTER_MS);
  return {
    p99: quantile(s.lat, 0.99), gap: s.gap, gap99: quantile(s.gaps, 0.99), gapDone: all.gap,
    up: next - up, done: done - up, task: await maxTask(page, t0, done + AFTER_MS),
  };
}

// Undo or redo by its button; with `pen`, a pen stroke at once after it.
async function step(page, io, bx, sel, pen) {
  const t0 = await clickNow(page, sel);
  const a = await after(page, io, bx, pen, t0);
  return pen ? a : { ...a, task: await maxTask(page, t0, t0 + a.done + AFTER_MS) };
}

// The eraser drag and its undo and redo, then each again with a pen stroke
// right after it (a stroke is a step of its own, so it is taken back before
// the next: the drag's redo needs the drag undone and nothing after it).
async function eraserSteps(page, io, bx) {
  const er = await erase(page, io, bx, false);
  const un = await step(page, io, bx, '#bUndo', false);
  const re = await step(page, io, bx, '#bRedo', false);
  const penUndo = await step(page, io, bx, '#bUndo', true);
  await quietly(page, '#bUndo');
  const penErase = await erase(page, io, bx, true);
  await quietly(page, '#bUndo');
  await quietly(page, '#bUndo');
  const penRedo = await step(page, io, bx, '#bRedo', true);
  await pickTool(page, 'pen');
  return { er: { ...er, pen: penErase }, un: { ...un, pen: penUndo }, re: { ...re, pen: penRedo } };
}

async function zoom(page, k) {
  const t0 = await page.evaluate((k) => {
    const z = window.__zv;
    window.__rz0 = z.V[0].rz;
    const w0 = z.V[0].inkC.width;
    const t = performance.now();
    z.setZoom(z.D.zoom * k);
    const look = () => {
      if (z.V[0].inkC && z.V[0].inkC.width !== w0) window.__seen = performance.now();
      else requestAnimationFrame(look);
    };
    look();
    return t;
  }, k);
  const h = await page.waitForFunction(`(() => { const v = window.__zv.V[0];
    return Math.abs(v.rz - window.__rz0) > 0.002 && (${inkDone})() && performance.now(); })()`,
  null, { timeout: LIMIT_MS, polling: 'raf' }).catch(() => null);
  const t1 = h ? await h.jsonValue() : NaN;
  const seen = await page.evaluate(() => window.__seen ?? NaN);
  return { seen: seen - t0, done: t1 - t0, task: await maxTask(page, t0, (Number.isNaN(t1) ? t0 + LIMIT_MS : t1) + 200) };
}

// A board of one page holding `ann`, or of several pages when `ann` is a
// list of pages' items.
function boardFiles(id, ann) {
  const pages = Array.isArray(ann[0]) ? ann : [ann];
  const order = pages.map((_, i) => 'b' + (i + 1));
  const notes = {
    v: 1, name: 'Tahta', path: null, rot: 0, order,
    blanks: Object.fromEntries(order.map((b) => [b, BOARD])),
    ann: Object.fromEntries(order.map((b, i) => [b, pages[i]])),
  };
  const state = { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
  return { state, notes: { [id]: notes } };
}

// Opens the board again in a page of its own, once the first page has kept
// the picture of its ink.
async function reopen(browser, server, first) {
  await first.evaluate(() => window.__zv.picturesWritten());
  const { page, t } = await open(browser, server);
  await sleep(AFTER_MS);
  const task = await maxTask(page, 0, t + AFTER_MS);
  await page.context().close();
  return { t, task };
}

// The items of a row: n strokes on one page, or the lecture's pages.
const rowInk = (n) => (typeof n === 'number' ? strokes(n)
  : Array.from({ length: LECTURE.pages }, (_, i) => strokes(LECTURE.strokes, i + 1)));

async function runOnce(browser, n, cpus) {
  const server = await startServerOn(cpus, boardFiles('bbench' + String(n).replace(/\W/g, ''), rowInk(n)));
  try {
    const { page, t, cpu } = await open(browser, server);
    await sleep(AFTER_MS);
    const openTask = await maxTask(page, 0, t + AFTER_MS);
    const mem = await memory(browser, page);
    await sleep(SETTLE_MS);
    mem.rssSettled = (await memory(browser, page)).rss;
    const xopp = xoppOpen(n, await page.evaluate(() => window.__zv.V[0].inkC.width), cpus);
    const again = await reopen(browser, server, page);
    const io = await inputs(page);
    const bx = await box(page);
    const st = await stroke(page, io, bx);
    const un = await undo(page);
    const es = await eraserSteps(page, io, bx);
    const zm = await zoom(page, 1.25);
    await sleep(AFTER_MS);
    const zm2 = await zoom(page, 1.6);
    await page.context().close();
    return { n, open: t, cpu, openTask, xopp, mem, again, st, un, es, zm, zm2 };
  } finally {
    await server.stop();
  }
}

async function longOnce(browser, n, cpus) {
  const server = await startServerOn(cpus, boardFiles('blong' + n, jumpy(n)));
  try {
    const { page, t } = await open(browser, server);
    const task = Number.isNaN(t) ? NaN : await maxTask(page, 0, t);
    await page.context().close();
    return { n, open: t, task };
  } finally {
    await server.stop();
  }
}

const stats = (a) => {
  const v = a.filter((x) => !Number.isNaN(x));
  return v.length ? { min: Math.min(...v), med: median(v), max: Math.max(...v) } : { min: NaN, med: NaN, max: NaN };
};

// min/median/max, field by field, of the runs of one size.
function merge(rows) {
  const out = {};
  const walk = (o, path) => {
    for (const [k, v] of Object.entries(o)) {
      if (v && typeof v === 'object') walk(v, path.concat(k));
      else {
        let t = out;
        for (const p of path) t = t[p] || (t[p] = {});
        t[k] = stats(rows.map((r) => path.reduce((a, p) => a[p], r)[k]));
      }
    }
  };
  walk(rows[0], []);
  out.n = rows[0].n;
  return out;
}

const n0 = (v) => (Number.isNaN(v) ? '—' : String(Math.round(v)));
const n1 = (v) => (Number.isNaN(v) ? '—' : v.toFixed(1));
const n2 = (v) => (Number.isNaN(v) ? '—' : v.toFixed(2));
// A cell: min/median/max of the runs.
const cell = (f) => (s) => (s && typeof s === 'object' && 'med' in s ? `${f(s.min)}/${f(s.med)}/${f(s.max)}` : f(s));
const f0 = cell(n0);
const f1 = cell(n1);
const f2 = cell(n2);
// An opening less the empty board's (the first row), as min/median/max.
const less = (s, z) => ({ min: s.min - z.med, med: s.med - z.med, max: s.max - z.med });

// One table per kind of action, each row a stroke count. The eraser drag
// (er), its undo (un) and redo (re): → frame is the next frame after the
// lift or the click, done until the page's ink is complete, pen99 the
// latency p99 of a pen stroke begun at once after the same step.
const TABLES = [
  ['opening, against Xournal++ exporting the same board (xopp)', [['open', (r) => f0(r.open)], ['xopp', (r) => f0(r.xopp)],
    ['inkPart', (r, ref) => f0(less(r.open, ref.open))], ['xoppInkPart', (r, ref) => f0(less(r.xopp, ref.xopp))],
    ['ours/xopp', (r, ref) => n2((r.open.med - ref.open.med) / (r.xopp.med - ref.xopp.med))],
    ['cpu', (r) => f2(r.cpu)], ['cpuInk', (r, ref) => f2(less(r.cpu, ref.cpu))],
    ['openTask', (r) => f0(r.openTask)], ['reopen', (r) => f0(r.again.t)],
    ['reopen/0', (r, ref) => n2(r.again.t.med / ref.again.t.med)], ['reopenTask', (r) => f0(r.again.task)]]],
  ['memory after opening (MB)', [['rss', (r) => f0(r.mem.rss)], ['heap', (r) => f1(r.mem.heap)],
    ['rssSettled', (r) => f0(r.mem.rssSettled)]]],
  ['live stroke, save, undo of the stroke', [['lat50', (r) => f1(r.st.p50)], ['lat99', (r) => f1(r.st.p99)],
    ['gap', (r) => f1(r.st.gap)], ['strokeTask', (r) => f0(r.st.task)], ['saveTask', (r) => f0(r.st.save)],
    ['undo→frame', (r) => f1(r.un.next)], ['undoTask', (r) => f0(r.un.task)]]],
  ['eraser drag (er), its undo (un) and redo (re)', [['erLat99', (r) => f1(r.es.er.p99)], ['erGap', (r) => f1(r.es.er.gap)], ['erGap99', (r) => f1(r.es.er.gap99)], ['erGapDone', (r) => f1(r.es.er.gapDone)],
    ['erUp→frame', (r) => f1(r.es.er.up)], ['erDone', (r) => f0(r.es.er.done)], ['erTask', (r) => f0(r.es.er.task)],
    ['erPen99', (r) => f1(r.es.er.pen)], ['un→frame', (r) => f1(r.es.un.next)], ['unDone', (r) => f0(r.es.un.done)],
    ['unTask', (r) => f0(r.es.un.task)], ['unPen99', (r) => f1(r.es.un.pen)], ['re→frame', (r) => f1(r.es.re.next)],
    ['reDone', (r) => f0(r.es.re.done)], ['reTask', (r) => f0(r.es.re.task)], ['rePen99', (r) => f1(r.es.re.pen)]]],
  ['zoom', [['zoomSeen', (r) => f0(r.zm.seen)], ['zoomDone', (r) => f0(r.zm.done)], ['zoomTask', (r) => f0(r.zm.task)],
    ['zoom2Seen', (r) => f0(r.zm2.seen)], ['zoom2Done', (r) => f0(r.zm2.done)], ['zoom2Task', (r) => f0(r.zm2.task)]]],
];

function table(rows) {
  for (const [title, cols] of TABLES) {
    const lines = [['strokes', ...cols.map((c) => c[0])]];
    for (const r of rows) lines.push([String(r.n), ...cols.map((c) => c[1](r, rows[0]))]);
    const w = lines[0].map((_, i) => Math.max(...lines.map((l) => l[i].length)));
    console.log(title + ':');
    for (const l of lines) console.log('  ' + l.map((c, i) => c.padStart(w[i])).join('  '));
  }
}

const why = missing() || pinMissing();
if (why) {
  console.log('ink benchmark skipped: ' + why);
} else {
  const sets = [];
  for (const set of cpuSets()) {
    const before = new Set(childrenOf(process.pid));
    const browser = await launchBrowserOn(set.cpus);
    browser.root = childrenOf(process.pid).find((p) => !before.has(p));
    sets.push({ ...set, browser, rows: [], longs: [] });
  }
  const sizes = LECTURE.on ? [...SIZES, `${LECTURE.pages}x${LECTURE.strokes}`] : SIZES;
  try {
    for (const n of sizes) {
      const runs = sets.map(() => []);
      // Xournal++ starts warm, as the browser does (its first run reads
      // its libraries and fonts from disk).
      for (const s of sets) xoppOpen(n, 1200, s.cpus);
      for (let i = 0; i < RUNS; i++) {
        for (const [k, s] of sets.entries()) runs[k].push(await runOnce(s.browser, n, s.cpus));
      }
      for (const [k, s] of sets.entries()) s.rows.push(merge(runs[k]));
    }
    for (const n of LONG) {
      for (const s of sets) s.longs.push(await longOnce(s.browser, n, s.cpus));
    }
  } finally {
    for (const s of sets) await s.browser.close();
  }
  console.log(`ink on a board page, min/median/max of ${RUNS} run(s); times in ms; *Task = longest main-thread task (0: none over 50 ms, the least the browser reports)`);
  if (!XOPP) console.log('xournalpp not found: no anchor (scripts/bootstrap --bench installs it)');
  console.log(`stroke: ${STROKE_S} s of pen samples at ${RATE}/s; lat = input-to-frame latency; gap = longest frame gap`);
  for (const s of sets) {
    console.log(`\n=== ${s.name}`);
    if (s.rows.length) table(s.rows);
    console.log('one pen stroke whose every piece jumps across the page:');
    for (const l of s.longs) {
      console.log(`  ${String(l.n).padStart(7)} points: opened with ink in ${Number.isNaN(l.open) ? `more than ${LIMIT_MS}` : n0(l.open)} ms, longest task ${n0(l.task)} ms`);
    }
  }
  console.log('reopen = opened again once the picture of the ink is kept; reopen/0 against the empty board\'s');
  console.log('inkPart = open less the empty board\'s median, xoppInkPart the same for Xournal++; ours/xopp of the medians');
  console.log('cpu = CPU seconds of all browser processes during the opening, cpuInk less the empty board\'s median');
  console.log('erGap99 = p99 of the frame gaps during the eraser drag');
  console.log('goals: 10,000 strokes: every *Task <= 50, reopen/0 <= 2, zoomDone <= 500, erDone, unDone and reDone');
  console.log('       within a frame; 50,000: every *Task <= 100, the *Pen99 as lat99; lat and gap as at 0 strokes;');
  console.log('       zoomSeen within a frame; 50,000: zoomDone <= 2500, erGap <= 33, erDone <= 300, rss <= 250, heap <= 40;');
  console.log('       ours/xopp <= 1;');
  console.log('       long strokes open within 2000 (50,000 points) and 5000 (200,000)');
}
