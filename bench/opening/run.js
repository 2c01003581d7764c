// Opening benchmark: the longest task of the page's main thread from the
// navigation until the page has been at rest for a second (PDF.js, loaded
// once the first frame is drawn, falls inside), for an empty start (the
// welcome screen), a board as the last document, and a PDF given at launch;
// and the time from the navigation until each is shown (the welcome screen
// open, the current page drawn). Tasks come from a Chromium trace (devtools.timeline), which sees
// tasks of any length, not only those over 50 ms.
//
// Chromium is driven over its DevTools pipe, as the window runs the page,
// not through Playwright: under Playwright's instrumentation of a page V8
// records where an Error that PDF.js creates while it loads was made, and
// reparses the whole library for those source positions, which makes its
// evaluation two to three times as long as the window ever sees it.
//
// Each scenario runs on a fresh host and browser context, interleaved, so
// drift in machine load touches all alike; one warm-up round is dropped.
// Every round runs on all cores and again on two (taskset): one Chromium
// started under taskset, so that all its processes keep to the two cores,
// and the hosts pinned to the same two; the rounds alternate all cores,
// two cores, all cores, ...
// Prints min / median / max and the goal (no task over 50 ms); asserts
// nothing.
//   node bench/opening/run.js [runs]     (ZV_SERVE, CHROMIUM as for e2e;
//                                         ZV_BENCH_PIN=none leaves the pinned runs out)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import * as H from '../../tests/e2e/harness.js';
import { cpuSets, commandOn, startServerOn, pinMissing } from '../lib/pin.js';

const RUNS = Number(process.argv[2]) || 7;
const GOAL_MS = 50;
const REST_MS = 1000;
const POLL_MS = 5;
const why = H.missing() || pinMissing();
if (why) {
  console.error('bench: ' + why);
  process.exit(1);
}

const F = await H.fixtures();
const BOARD = 'bk0benchboard';
const SCENARIOS = [
  ['empty start (welcome screen)', {}],
  ['empty board (last document)', {
    state: { v: 2, recent: [{ id: BOARD, path: null, name: 'Tahta 1', page: 0, zoom: 0, fit: 'auto', t: Date.now() }], last: BOARD, boards: 1 },
  }],
  ['PDF given at launch', { launch: F.turkish }],
];

// Chromium over --remote-debugging-pipe: JSON messages separated by NUL on
// file descriptors 3 (to the browser) and 4 (from it). Started on `cpus`
// (null: every core).
function launch(cpus) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zvbench-'));
  const args = [...H.FLAGS, '--remote-debugging-pipe', '--user-data-dir=' + profile, 'about:blank'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const [cmd, argv] = commandOn(cpus, H.chromiumPath(), args);
  const proc = spawn(cmd, argv, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  let id = 0;
  let buf = '';
  const waiting = new Map();
  const listeners = new Set();
  proc.stdio[4].on('data', (d) => {
    buf += d;
    let nul;
    while ((nul = buf.indexOf('\0')) >= 0) {
      const m = JSON.parse(buf.slice(0, nul));
      buf = buf.slice(nul + 1);
      const w = m.id && waiting.get(m.id);
      if (w) {
        waiting.delete(m.id);
        if (m.error) w.reject(new Error(m.error.message)); else w.resolve(m.result);
      } else for (const l of listeners) l(m);
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    waiting.set(++id, { resolve, reject });
    proc.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
  });
  return {
    send,
    on: (l) => { listeners.add(l); return () => listeners.delete(l); },
    async close() {
      proc.kill('SIGTERM');
      if (proc.exitCode === null) await new Promise((r) => { proc.once('exit', r); setTimeout(r, 5000); });
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

// The page's clock once boot has settled (the harness's rule), else 0.
const SETTLED = `(() => {
  const z = window.__zv;
  if (!z) return 0;
  const busy = document.querySelector('#busy');
  if (busy && busy.classList.contains('open')) return 0;
  if (document.querySelector('#welcome.open') && !z.D) return performance.now();
  const v = z.D && z.V[z.cur];
  return v && v.rz > 0 ? performance.now() : 0;
})()`;

async function trace(cdp, run) {
  const events = [];
  const off = cdp.on((m) => { if (m.method === 'Tracing.dataCollected') events.push(...m.params.value); });
  const done = new Promise((r) => { const o = cdp.on((m) => { if (m.method === 'Tracing.tracingComplete') { o(); r(); } }); });
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  try {
    return { out: await run(), events };
  } finally {
    await cdp.send('Tracing.end');
    await done;
    off();
  }
}

// The longest task of the renderer main thread that parsed our page, and
// what took most of it.
function longest(events, origin) {
  const names = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [e.pid + ':' + e.tid, e.args.name]));
  const mine = events.find((e) => e.name === 'ParseHTML' && String(e.args?.beginData?.url || '').startsWith(origin));
  if (!mine) throw new Error('no trace of the page');
  const onMain = (e) => e.pid === mine.pid && names.get(e.pid + ':' + e.tid) === 'CrRendererMain';
  let top = null;
  for (const e of events) if (e.name === 'RunTask' && e.dur && onMain(e) && (!top || e.dur > top.dur)) top = e;
  let what = '';
  let most = 0;
  for (const e of events) {
    if (e === top || !e.dur || !onMain(e) || e.ts < top.ts || e.ts >= top.ts + top.dur || e.name === 'RunTask') continue;
    if (e.dur > most) {
      most = e.dur;
      const url = e.args?.data?.url || '';
      what = e.name + (url ? ' ' + url.split('/').pop() : '');
    }
  }
  return { ms: top.dur / 1000, what };
}

async function once(cdp, [, opts], cpus) {
  const srv = await startServerOn(cpus, opts);
  const { browserContextId } = await cdp.send('Target.createBrowserContext');
  try {
    const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank', browserContextId });
    const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
    const ask = (method, params) => cdp.send(method, params, sessionId);
    await ask('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
    const { out, events } = await trace(cdp, async () => {
      await ask('Page.navigate', { url: srv.url });
      const end = Date.now() + 20000;
      let at = 0;
      while (!at && Date.now() < end) {
        await H.sleep(POLL_MS);
        const r = await ask('Runtime.evaluate', { expression: SETTLED, returnByValue: true }).catch(() => null);
        at = (r && r.result && r.result.value) || 0;
      }
      if (!at) throw new Error('the page never settled');
      await H.sleep(REST_MS);
      return at;
    });
    return { ...longest(events, srv.origin), shown: out };
  } finally {
    await cdp.send('Target.disposeBrowserContext', { browserContextId }).catch(() => {});
    await srv.stop();
  }
}

const sets = cpuSets().map((set) => ({ ...set, cdp: launch(set.cpus), runs: SCENARIOS.map(() => []) }));
try {
  for (let i = 0; i <= RUNS; i++) {
    for (const set of sets) {
      for (let s = 0; s < SCENARIOS.length; s++) {
        const r = await once(set.cdp, SCENARIOS[s], set.cpus);
        if (i > 0) set.runs[s].push(r);
      }
    }
  }
} finally {
  for (const set of sets) await set.cdp.close();
}

const mmm = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return `${s[0].toFixed(1)} / ${s[s.length >> 1].toFixed(1)} / ${s[s.length - 1].toFixed(1)} ms`;
};
const count = (a) => [...a.reduce((m, w) => m.set(w, (m.get(w) || 0) + 1), new Map())].map(([w, n]) => `${w} ×${n}`).join(', ');
console.log(`Longest main-thread task at opening, ${RUNS} runs (min / median / max)`);
for (const { name, runs } of sets) {
  let met = true;
  console.log(`=== ${name}`);
  SCENARIOS.forEach(([what], s) => {
    const r = runs[s];
    const ms = r.map((x) => x.ms);
    met = met && Math.max(...ms) <= GOAL_MS;
    console.log(`  ${what.padEnd(30)} ${mmm(ms).padStart(26)}   longest: ${count(r.map((x) => x.what))}`);
    console.log(`  ${'  shown'.padEnd(30)} ${mmm(r.map((x) => x.shown)).padStart(26)}   (from the navigation; polled every ${POLL_MS} ms)`);
  });
  console.log(`goal: no task over ${GOAL_MS} ms: ${met ? 'met' : 'NOT met'}`);
}
