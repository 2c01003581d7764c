// Pen stroke benchmark: a 2-second pen stroke at 240 samples per second on a
// board page that already holds 0, 1,000 and 10,000 strokes. Prints the page
// script's cost per sample (median and 99th percentile) and the longest gap
// between animation frames during the stroke, with the ratios against the
// empty page measured in the same run. Goal: p99 at most 0.5 ms per sample,
// and within 20 % of the empty page at 10,000 strokes. Prints; never asserts.
//
//   node bench/ink/run.js        (ZV_SERVE, CHROMIUM as for the e2e tests)
import { missing, startServer, launchBrowser, openApp } from '../../tests/e2e/harness.js';
import { inputs } from '../../tests/e2e/input-helpers.js';

const RATE = 240;         // samples per second
const SECONDS = 2;
const SIZES = [0, 1000, 10000];
const BOARD = { w: 960, h: 540 };

// Deterministic strokes spread over the page, 24 points each, with pressure.
function strokes(n, seed = 1) {
  let s = seed;
  const rnd = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
  const r2 = (v) => Math.round(v * 100) / 100;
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

const quantile = (a, q) => {
  const s = a.slice().sort((x, y) => x - y);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};

// Page-side probes: a capturing listener on window runs before the viewer's
// handler and a bubbling one after it, so their difference is the handler's
// cost; it is split evenly over the event's coalesced samples.
function probe() {
  const b = window.__bench = { costs: [], events: 0, frames: [], run: true };
  let t0 = 0;
  window.addEventListener('pointermove', () => { t0 = performance.now(); }, true);
  window.addEventListener('pointermove', (e) => {
    if (!b.run) return;
    const dt = performance.now() - t0;
    const n = Math.max(1, e.getCoalescedEvents ? e.getCoalescedEvents().length : 1);
    b.events++;
    for (let i = 0; i < n; i++) b.costs.push(dt / n);
  });
  const tick = (t) => { if (!b.run) return; b.frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
}

async function run(browser, n) {
  const id = 'bbench' + n;
  const notes = { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, ann: { b1: strokes(n) } };
  const state = { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
  const server = await startServer({ state, notes: { [id]: notes } });
  try {
    const page = await openApp(browser, server);
    const io = await inputs(page);
    const box = await page.evaluate(() => {
      const r = window.__zv.V[0].el.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    await page.evaluate(probe);
    const total = RATE * SECONDS;
    const at = (i) => {
      const t = i / total;
      return [box.x + box.w * (0.1 + 0.8 * t), box.y + box.h * (0.5 + 0.3 * Math.sin(t * Math.PI * 6))];
    };
    await io.pen.down(...at(0), { force: 0.5 });
    // Moves are sent on the sample clock without waiting for each reply (the
    // protocol answers a move only once a frame has handled it); the browser
    // coalesces them per frame as it does for a real pen.
    const sent = [];
    const start = performance.now();
    for (let i = 1; i <= total; i++) {
      const due = start + (i * 1000) / RATE;
      while (performance.now() < due) { /* hold the sample rate */ }
      sent.push(io.pen.move(...at(i), { force: 0.3 + 0.4 * Math.abs(Math.sin(i / 20)) }));
    }
    const took = performance.now() - start;
    await Promise.all(sent);
    await io.pen.up();
    const b = await page.evaluate(() => { window.__bench.run = false; return window.__bench; });
    let gap = 0;
    for (let i = 1; i < b.frames.length; i++) gap = Math.max(gap, b.frames[i] - b.frames[i - 1]);
    const stored = await page.evaluate(() => window.__zv.D.ann.b1.length);
    await page.context().close();
    return {
      n, samples: b.costs.length, events: b.events, rate: total / (took / 1000), stored,
      median: quantile(b.costs, 0.5), p99: quantile(b.costs, 0.99), gap,
      mean: b.costs.reduce((a, c) => a + c, 0) / Math.max(1, b.costs.length),
    };
  } finally {
    await server.stop();
  }
}

const why = missing();
if (why) {
  console.log('pen-stroke benchmark skipped: ' + why);
} else {
  const browser = await launchBrowser();
  const rows = [];
  try {
    for (const n of SIZES) rows.push(await run(browser, n));
  } finally {
    await browser.close();
  }
  const ref = rows[0];
  const f = (v, d = 3) => v.toFixed(d);
  console.log(`pen stroke, ${SECONDS} s at ${RATE} samples/s (page script cost per sample, ms)`);
  console.log('strokes  samples  events  sent/s   median   p99      mean   p99/empty  mean/empty  longest frame gap (ms)  stored');
  for (const r of rows) {
    console.log([
      String(r.n).padStart(7), String(r.samples).padStart(8), String(r.events).padStart(7),
      f(r.rate, 0).padStart(7), f(r.median).padStart(8), f(r.p99).padStart(7), f(r.mean).padStart(7),
      f(r.p99 / ref.p99, 2).padStart(9), f(r.mean / ref.mean, 2).padStart(10), f(r.gap, 1).padStart(10), String(r.stored).padStart(17),
    ].join('  '));
  }
  console.log('goal: p99 <= 0.5 ms; p99 at 10000 strokes within 20 % of the empty page');
  console.log('(the page clock ticks in 0.1 ms steps; an event\'s cost is split over its coalesced samples)');
}
