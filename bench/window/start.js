// Time from process start to the welcome screen painted, and to the first
// page of a PDF given at launch drawn, in the Linux window (zenvar-pdf
// under Xvfb with openbox) and, for reference in the same run, in
// zenvar-pdf-serve plus headless Chromium opening the same page.
// Cold: a fresh app data folder (new browser profile, empty caches). Warm:
// the same folder started again. "Painted" is the first moment the page
// shows the welcome screen (or the first page), after two animation frames, read with the
// page's own clock; the page is polled every 10 ms through the DevTools
// protocol, which bounds the error. Prints figures; asserts nothing.
//
// Every round runs on all cores and again on two (taskset): the window
// started under taskset (its web engine's processes inherit the two
// cores), and the reference's host and Chromium each started under taskset
// on the same two. The rounds alternate all cores, two cores, all cores,
// ...; within a round the window and the reference take turns, each cold
// and then warm. A first round that is not counted reads both programs'
// libraries into the system's file cache alike, so that "cold" is the
// fresh folder for both, not the first start since the machine booted.
// The X server and its window manager stay on every core.
// Usage: bench/window/run [rounds]   (ZV_BENCH_PIN=none leaves the pinned runs out)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import * as W from '../../tests/window/harness.js';
import * as E from '../../tests/e2e/harness.js';
import { cpuSets, commandOn, chromiumOn, pinMissing } from '../lib/pin.js';

const require = createRequire(import.meta.url);
const ROUNDS = Number(process.argv[2]) || 5;
const GOAL_COLD = 1500;
const GOAL_WARM = 800;
const why = W.missing() || E.missing() || pinMissing();
if (why) {
  console.error('bench: ' + why);
  process.exit(1);
}

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };

// What the page shows once started: the welcome screen, or with a PDF
// given at launch its first page drawn.
const WELCOME = "document.querySelector('#welcome.open')";
const FIRST_PAGE = '(() => { const z = window.__zv; return z && z.D && z.D.path && z.V[0] && z.V[0].rz > 0 && z.V[0].pdfC; })()';

// Resolves with the page's clock at the first frame after `shown` held,
// once `evaluate` can reach the page.
async function painted(evaluate, shown) {
  for (;;) {
    const t = await evaluate(`(async () => {
      if (!(${shown})) return 0;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return Date.now();
    })()`).catch(() => 0);
    if (t) return t;
    await W.sleep(10);
  }
}

async function windowRun(d, appdata, launch, cpus) {
  const port = 9300 + Math.floor(Math.random() * 500);
  const [cmd, args] = commandOn(cpus, W.windowBinary(), launch ? [launch] : []);
  const started = Date.now();
  const proc = spawn(cmd, args, {
    env: { ...d.env, APPDATA: appdata, USERPROFILE: appdata, QTWEBENGINE_REMOTE_DEBUGGING: String(port) },
    stdio: 'ignore',
  });
  try {
    const target = await W.until(async () => {
      try {
        const list = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
        return list.find((t) => t.type === 'page' && t.url.startsWith('http://127.0.0.1'));
      } catch (e) { return null; }
    }, 30000, 10);
    const ws = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((r, j) => { ws.onopen = r; ws.onerror = j; });
    let id = 0;
    const waiting = new Map();
    ws.onmessage = (m) => { const x = JSON.parse(m.data); const w = waiting.get(x.id); if (w) { waiting.delete(x.id); w(x); } };
    const evaluate = (expression) => new Promise((resolve, reject) => {
      waiting.set(++id, (x) => (x.error ? reject(new Error(x.error.message)) : resolve(x.result.result.value)));
      ws.send(JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, awaitPromise: true, returnByValue: true } }));
    });
    const at = await painted(evaluate, launch ? FIRST_PAGE : WELCOME);
    ws.close();
    return at - started;
  } finally {
    proc.kill('SIGKILL');
    await new Promise((r) => proc.once('exit', r));
  }
}

async function referenceRun(profile, launch, cpus) {
  const { chromium } = require('playwright-core');
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'zvbench-ref-'));
  const [cmd, args] = commandOn(cpus, E.serveBinary(), launch ? [launch] : []);
  const executablePath = chromiumOn(cpus);
  const started = Date.now();
  const srv = spawn(cmd, args, { env: { ...process.env, APPDATA: appdata, USERPROFILE: appdata }, stdio: ['ignore', 'pipe', 'ignore'] });
  let ctx;
  try {
    const url = await new Promise((resolve) => {
      let buf = '';
      srv.stdout.on('data', (c) => { buf += c; if (buf.includes('\n')) resolve(buf.split('\n')[0].trim()); });
    });
    ctx = await chromium.launchPersistentContext(profile, {
      executablePath, headless: true, args: E.FLAGS, viewport: { width: 1280, height: 800 },
    });
    const page = ctx.pages()[0] || await ctx.newPage();
    page.goto(url).catch(() => {});
    const at = await painted((e) => page.evaluate(e), launch ? FIRST_PAGE : WELCOME);
    return at - started;
  } finally {
    if (ctx) await ctx.close();
    srv.kill('SIGKILL');
    fs.rmSync(appdata, { recursive: true, force: true });
  }
}

// One round of `run` (dir, cpus) on `set`: cold in a fresh folder, then
// warm in the same one; kept in `row` when `counted`.
async function round(row, run, set, fresh, counted) {
  const dir = fresh();
  const cold = await run(dir, set.cpus);
  const warm = await run(dir, set.cpus);
  if (counted) { row.cold.push(cold); row.warm.push(warm); }
}

const mmm = (a) => `${Math.min(...a)} / ${median(a)} / ${Math.max(...a)}`;

const d = await W.startDisplay({ width: 1280, height: 800 });
const tmp = [];
const fresh = () => { const p = fs.mkdtempSync(path.join(os.tmpdir(), 'zvbench-')); tmp.push(p); return p; };
// The Octave manual where Debian's octave-doc is installed, else the
// 500-page fixture: its first page at launch.
const MANUAL = '/usr/share/doc/octave/octave.pdf';
const pdf = fs.existsSync(MANUAL) ? MANUAL : (await E.fixtures()).big;
try {
  for (const [what, launch] of [['the painted welcome screen', null], [`the first page of ${path.basename(pdf)} drawn`, pdf]]) {
    const rows = cpuSets().map((set) => ({
      set,
      win: { label: 'Linux window (zenvar-pdf)', cold: [], warm: [] },
      ref: { label: 'serve + headless Chromium', cold: [], warm: [] },
    }));
    // Interleaved, so that a slow spell of the machine falls on both and on
    // both sets of cores; round 0 only warms up.
    for (let i = 0; i <= ROUNDS; i++) {
      for (const { set, win, ref } of rows) {
        await round(win, (dir, cpus) => windowRun(d, dir, launch, cpus), set, fresh, i > 0);
        await round(ref, (dir, cpus) => referenceRun(dir, launch, cpus), set, fresh, i > 0);
      }
    }
    console.log(`start-up to ${what}, ${ROUNDS} rounds after one warm-up, ms min / median / max`);
    for (const { set, win, ref } of rows) {
      console.log(`=== ${set.name}`);
      for (const r of [win, ref]) {
        console.log(`  ${r.label.padEnd(28)} cold ${mmm(r.cold).padEnd(20)} warm ${mmm(r.warm)}`);
      }
      const wc = median(win.cold), ww = median(win.warm);
      console.log(`  window / reference (medians) cold ${(wc / median(ref.cold)).toFixed(2)}x  warm ${(ww / median(ref.warm)).toFixed(2)}x`);
      if (!launch) console.log(`  goal: window under ${GOAL_COLD} ms cold (${wc < GOAL_COLD ? 'met' : 'NOT met'}), under ${GOAL_WARM} ms warm (${ww < GOAL_WARM ? 'met' : 'NOT met'})`);
    }
  }
} finally {
  await d.stop();
  for (const p of tmp) fs.rmSync(p, { recursive: true, force: true });
}
