// What a user feels of search and of the thumbnail strip on the 500-page
// fixture: a two-letter query (time to the first highlight, time to the
// end, the longest main-thread block) and the strip scrolled from the first
// tile to the last (the longest block, pictures drawn). Prints figures and
// the goals; asserts nothing.
// Usage: node bench/find/run.js [rounds]   (ZV_SERVE picks the binary)
import * as H from '../../tests/e2e/harness.js';

const ROUNDS = Number(process.argv[2]) || 3;
const QUERY = 'ça';              // "çalışma" and "Çağlayan": two hits on every page
const STRIP_STEP_PX = 120;       // strip scrolled this far per frame

const why = H.missing();
if (why) {
  console.error('bench: ' + why);
  process.exit(1);
}
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };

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
const browser = await H.launchBrowser();
const finds = [], strips = [];
try {
  for (let i = 0; i <= ROUNDS; i++) {
    const s = await H.session(browser, { launch: F.big, state: { v: 2, set: { perf: false } } });
    try {
      const f = await search(s.page);
      const t = await strip(s.page);
      // The first round only warms up the browser and the disk cache.
      if (i) { finds.push(f); strips.push(t); }
    } finally { await s.close(); }
  }
} finally {
  await browser.close();
}

const f1 = (v) => v.toFixed(1);
const med = (list, k) => median(list.map((x) => x[k]));
const worst = (list, k) => Math.max(...list.map((x) => x[k]));
console.log(`search "${QUERY}" through 500 pages (${ROUNDS} rounds, medians; worst in brackets):`);
console.log(`  first highlight     ${f1(med(finds, 'first'))} ms  [${f1(worst(finds, 'first'))}]   (hits on page 1; goal: under 100 ms)`);
console.log(`  search complete     ${f1(med(finds, 'total'))} ms  [${f1(worst(finds, 'total'))}]   counter "${finds[0].counter}"`);
console.log(`  longest block       ${f1(med(finds, 'gap'))} ms  [${f1(worst(finds, 'gap'))}]   long task ${f1(worst(finds, 'task'))} ms   (goal: none over 50 ms)`);
console.log(`thumbnail strip scrolled end to end, ${STRIP_STEP_PX} px a frame:`);
console.log(`  scroll time         ${f1(med(strips, 'ms'))} ms; pictures drawn ${med(strips, 'drawn')}, kept at the end ${med(strips, 'live')}`);
console.log(`  longest block       ${f1(med(strips, 'gap'))} ms  [${f1(worst(strips, 'gap'))}]   long task ${f1(worst(strips, 'task'))} ms   (goal: none over 50 ms)`);

await import('./manual.js');
