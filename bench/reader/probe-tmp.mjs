import fs from 'node:fs';
import * as H from '../../tests/e2e/harness.js';
const MANUAL = '/usr/share/doc/octave/octave.pdf';
const srv = await H.startServer({});
const browser = await H.launchBrowser();
const before = (page) => page.addInitScript(() => {
  window.__marks = [];
  const W = window.Worker;
  window.Worker = class extends W {
    constructor(u, o) { super(u, o); const n = String(u).slice(-20); window.__marks.push(['new ' + n, performance.now()]);
      let first = true; this.addEventListener('message', () => { if (first) { first = false; window.__marks.push(['msg ' + n, performance.now()]); } }); }
  };
  const sc = Object.getOwnPropertyDescriptor(HTMLScriptElement.prototype, 'src');
});
for (let i = 0; i < 4; i++) {
  fs.writeFileSync(srv.statePath, JSON.stringify({ v: 2, recent: [], last: null }));
  const page = await H.openApp(browser, srv, { before });
  const r = await page.evaluate(async (p) => {
    const t0 = performance.now();
    const was = window.__zv.D;
    const first = new Promise((r) => {
      const drawn = () => { const z = window.__zv; return z.D && z.D !== was && z.V[0] && z.V[0].el.querySelector('canvas.pdf'); };
      const mo = new MutationObserver(() => { if (drawn()) { mo.disconnect(); r(performance.now()); } });
      mo.observe(document.querySelector('#pages'), { childList: true, subtree: true });
    });
    const lt = [];
    new PerformanceObserver((l) => { for (const e of l.getEntries()) lt.push([Math.round(e.startTime - t0), Math.round(e.duration)]); }).observe({ type: 'longtask', buffered: true });
    window.__zv.openPath(p);
    const t1 = await first;
    await new Promise((r) => setTimeout(r, 50));
    const res = performance.getEntriesByType('resource').filter((e) => e.startTime >= t0 - 1 && /file/.test(e.name)).map((e) => [Math.round(e.startTime - t0), Math.round(e.responseEnd - t0)]);
    const nav = performance.getEntriesByType('navigation')[0]; const app = performance.getEntriesByType('resource').find((e) => /app\.js/.test(e.name));
    return { abs: [Math.round(nav.responseEnd), Math.round(app.startTime), Math.round(app.responseEnd), Math.round(window.__marks[1][1]), Math.round(t0)], ms: Math.round(t1 - t0), marks: window.__marks.map(([n, t]) => [n, Math.round(t - t0)]), res, lt, pdfjs: !!window.pdfjsLib };
  }, MANUAL);
  console.log(JSON.stringify(r));
  await page.context().close();
}
await browser.close(); await srv.stop();
