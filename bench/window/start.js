// Time from process start to the welcome screen painted, and to the first
// page of a PDF given at launch drawn, in the Linux window (zenvar-pdf
// under Xvfb with openbox) and, for reference in the same run, in
// zenvar-pdf-serve plus headless Chromium opening the same page.
// Cold: a fresh app data folder (new browser profile, empty caches). Warm:
// the same folder started again. "Painted" is the first moment the page
// shows the welcome screen (or the first page), after two animation frames, read with the
// page's own clock; the page is polled every 10 ms through the DevTools
// protocol, which bounds the error. Prints figures; asserts nothing.
// Usage: bench/window/run [rounds]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import * as W from '../../tests/window/harness.js';
import * as E from '../../tests/e2e/harness.js';

const require = createRequire(import.meta.url);
const ROUNDS = Number(process.argv[2]) || 5;
const GOAL_COLD = 1500;
const GOAL_WARM = 800;
const why = W.missing() || E.missing();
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

async function windowRun(d, appdata, launch) {
  const port = 9300 + Math.floor(Math.random() * 500);
  const started = Date.now();
  const proc = spawn(W.windowBinary(), launch ? [launch] : [], {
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

async function referenceRun(profile, launch) {
  const { chromium } = require('playwright-core');
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'zvbench-ref-'));
  const started = Date.now();
  const srv = spawn(E.serveBinary(), launch ? [launch] : [], { env: { ...process.env, APPDATA: appdata, USERPROFILE: appdata }, stdio: ['ignore', 'pipe', 'ignore'] });
  let ctx;
  try {
    const url = await new Promise((resolve) => {
      let buf = '';
      srv.stdout.on('data', (c) => { buf += c; if (buf.includes('\n')) resolve(buf.split('\n')[0].trim()); });
    });
    ctx = await chromium.launchPersistentContext(profile, {
      executablePath: E.chromiumPath(), headless: true, args: E.FLAGS, viewport: { width: 1280, height: 800 },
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

async function measure(label, run, fresh, keep) {
  const cold = [];
  const warm = [];
  for (let i = 0; i < ROUNDS; i++) {
    const dir = fresh();
    cold.push(await run(dir));
    warm.push(await run(dir));
    keep(dir);
  }
  return { label, cold: median(cold), warm: median(warm), all: { cold, warm } };
}

const d = await W.startDisplay({ width: 1280, height: 800 });
const tmp = [];
const fresh = () => { const p = fs.mkdtempSync(path.join(os.tmpdir(), 'zvbench-')); tmp.push(p); return p; };
// The Octave manual where Debian's octave-doc is installed, else the
// 500-page fixture: its first page at launch.
const MANUAL = '/usr/share/doc/octave/octave.pdf';
const pdf = fs.existsSync(MANUAL) ? MANUAL : (await E.fixtures()).big;
try {
  for (const [what, launch] of [['the painted welcome screen', null], [`the first page of ${path.basename(pdf)} drawn`, pdf]]) {
    const win = await measure('Linux window (zenvar-pdf)', (dir) => windowRun(d, dir, launch), fresh, () => {});
    const ref = await measure('serve + headless Chromium', (dir) => referenceRun(dir, launch), fresh, () => {});
    console.log(`start-up to ${what}, median of ${ROUNDS} rounds (ms)`);
    for (const r of [win, ref]) {
      const all = [...r.all.cold, ...r.all.warm];
      console.log(`  ${r.label.padEnd(28)} cold ${String(r.cold).padStart(5)}   warm ${String(r.warm).padStart(5)}   (cold ${r.all.cold.join(' ')}; warm ${r.all.warm.join(' ')}; min ${Math.min(...all)} max ${Math.max(...all)})`);
    }
    console.log(`  window / reference            cold ${(win.cold / ref.cold).toFixed(2)}x  warm ${(win.warm / ref.warm).toFixed(2)}x`);
    if (!launch) console.log(`  goal: window under ${GOAL_COLD} ms cold (${win.cold < GOAL_COLD ? 'met' : 'NOT met'}), under ${GOAL_WARM} ms warm (${win.warm < GOAL_WARM ? 'met' : 'NOT met'})`);
  }
} finally {
  await d.stop();
  for (const p of tmp) fs.rmSync(p, { recursive: true, force: true });
}
