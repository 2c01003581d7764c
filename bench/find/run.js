// What a user feels of search and of the thumbnail strip on the 500-page
// fixture: a two-letter query (time to the first highlight, time to the
// end, the longest main-thread block) and the strip scrolled from the first
// tile to the last (the longest block, pictures drawn). Prints figures and
// the goals; asserts nothing.
//
// Every round runs on all cores and again with the browser and the host
// pinned to two cores (taskset), interleaved: all cores, two cores, all
// cores, ...; the first round of each only warms up the browser and the
// disk cache. Each figure is printed as min / median / max.
// Usage: node bench/find/run.js [rounds]   (ZV_SERVE picks the binary;
//                                          ZV_BENCH_PIN=none leaves the pinned runs out)
import * as H from '../../tests/e2e/harness.js';
import { cpuSets, launchBrowserOn, sessionOn, pinMissing, range } from '../lib/pin.js';

const ROUNDS = Number(process.argv[2]) || 3;
const QUERY = 'ça';              // "çalışma" and "Çağlayan": two hits on every page
const STRIP_STEP_PX = 120;       // strip scrolled this far per frame

const why = H.missing() || pinMissing();
if (why) {
  console.error('bench: ' + why);
  process.exit(1);
}

// Longest main-thread block while `run` runs: the longest gap between two
// turns of a zero-delay probe, and the longest long task Chromium reports.
const PROBE = () => {
  window.__blocks = { gap: 0, task: 0, stop: false };
  const b = window.__blocks;
  let last = performance.now();
  const tick = () => {
    const t = performance.now();
    b.gap = Math.max(b.gap, t - last);
    last = t;
    if (!b.stop) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  try {
    new PerformanceObserver((l) => { for (const e of l.getEntries()) b.task = Math.max(b.task, e.duration); })
      .observe({ type: 'longtask', buffered: false });
  } catch (e) { /* no long-task reports: the probe alone */ }
};

async function search(page) {
  await page.evaluate(PROBE);
  return page.evaluate(async (q) => {
    const fc = document.querySelector('#fc');
    let first = null;
    const t0 = performance.now();
    const mo = new MutationObserver(() => {
      if (first === null && document.querySelector('.hits i')) first = performance.now() - t0;
    });
    mo.observe(document.querySelector('#pages'), { childList: true, subtree: true });
    await window.__zv.runFind(q);
    const total = performance.now() - t0;
    mo.disconnect();
    window.__blocks.stop = true;
    return { first, total, counter: fc.textContent, gap: window.__blocks.gap, task: window.__blocks.task };
  }, QUERY);
}

async function strip(page) {
  await page.click('#bThumbs');
  await page.waitForFunction(() => document.querySelectorAll('#thumbs canvas').length > 0);
  await page.evaluate(PROBE);
  return page.evaluate(async (step) => {
    const s = document.querySelector('#thumbs');
    let drawn = 0;
    const mo = new MutationObserver((l) => { for (const r of l) for (const n of r.addedNodes) if (n.nodeName === 'CANVAS') drawn++; });
    mo.observe(s, { childList: true, subtree: true });
    const t0 = performance.now();
    await new Promise((done) => {
      const go = () => {
        s.scrollTop += step;
        if (s.scrollTop + s.clientHeight >= s.scrollHeight - 1) done();
        else requestAnimationFrame(go);
      };
      requestAnimationFrame(go);
    });
    const ms = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 500));
    mo.disconnect();
    window.__blocks.stop = true;
    return { ms, drawn, live: s.querySelectorAll('canvas').length, gap: window.__blocks.gap, task: window.__blocks.task };
  }, STRIP_STEP_PX);
}

const F = await H.fixtures();
const sets = [];
try {
  for (const set of cpuSets()) sets.push({ ...set, browser: await launchBrowserOn(set.cpus), finds: [], strips: [] });
  for (let i = 0; i <= ROUNDS; i++) {
    for (const set of sets) {
      const s = await sessionOn(set.browser, set.cpus, { launch: F.big, state: { v: 2, set: { perf: false } } });
      try {
        const f = await search(s.page);
        const t = await strip(s.page);
        // The first round only warms up the browser and the disk cache.
        if (i) { set.finds.push(f); set.strips.push(t); }
      } finally { await s.close(); }
    }
  }
} finally {
  for (const set of sets) await set.browser.close();
}

const mmm = (list, k) => range(list.map((x) => x[k]), 1);
for (const { name, finds, strips } of sets) {
  console.log(`\n=== ${name}`);
  console.log(`search "${QUERY}" through 500 pages, ${ROUNDS} rounds, ms min / median / max:`);
  console.log(`  first highlight     ${mmm(finds, 'first')}   (hits on page 1; goal: under 100 ms)`);
  console.log(`  search complete     ${mmm(finds, 'total')}   counter "${finds[0].counter}"`);
  console.log(`  longest block       ${mmm(finds, 'gap')}   long task ${mmm(finds, 'task')}   (goal: none over 50 ms)`);
  console.log(`thumbnail strip scrolled end to end, ${STRIP_STEP_PX} px a frame, min / median / max:`);
  console.log(`  scroll time         ${mmm(strips, 'ms')} ms; pictures drawn ${range(strips.map((x) => x.drawn))}, kept at the end ${range(strips.map((x) => x.live))}`);
  console.log(`  longest block       ${mmm(strips, 'gap')}   long task ${mmm(strips, 'task')}   (goal: none over 50 ms)`);
}
console.log('long task: 0 when none was over 50 ms, the least the browser reports');

await import('./manual.js');
