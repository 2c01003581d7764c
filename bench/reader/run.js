// Time from opening to the first drawn page, and bytes fetched, for the
// 500-page fixture: Zenvar PDF's reader against PDF.js's own viewer
// component (PDFViewer, default loading options) in the same run, on the
// same file, from the same loopback host. Prints figures; asserts nothing.
//
// The reference page is handed to the browser under the host's own origin
// (Playwright serves it), so both read the PDF from the same `file`
// endpoint of the same zenvar-pdf-serve. Both start with PDF.js loaded and
// its worker ready (the reader's own worker, started by its page, has
// said it is ready). Every round runs both on all cores and both again with
// the browser and the host pinned to two cores, interleaved.
// Usage: node bench/reader/run.js [rounds]   (ZV_SERVE picks the binary)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as H from '../../tests/e2e/harness.js';
import { cpuSets, launchBrowserOn, startServerOn, pinMissing, range, median } from '../lib/pin.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROUNDS = Number(process.argv[2]) || 7;
const why = H.missing() || pinMissing();
if (why) {
  console.error('bench: ' + why);
  process.exit(1);
}

const viewerFile = (n) => path.join(H.ROOT, 'node_modules/pdfjs-dist/web', n);

async function ours(browser, srv, file) {
  // Every round opens the file from the welcome screen, as the reference
  // opens it from nothing: the host would otherwise reopen the last round's
  // document at boot, and the open would find its pages already drawn.
  fs.writeFileSync(srv.statePath, JSON.stringify({ v: 2, recent: [], last: null }));
  const page = await H.openApp(browser, srv);
  try {
    // The same head start as the reference's: the PDF.js worker that the
    // page starts with itself has said it is ready.
    // The page is let settle first (PDF.js's library is loaded when the
    // page is idle), the same time for every build; one without the hook
    // has had time enough to start its worker by then.
    await H.sleep(1500);
    await page.evaluate(async () => {
      const z = window.__zv;
      if (z.pdfWorkerReady) await z.pdfWorkerReady();
    });
    page.files.reset();
    const ms = await page.evaluate(async (p) => {
      const t0 = performance.now();
      const was = window.__zv.D;
      const first = new Promise((r) => {
        const drawn = () => {
          const z = window.__zv;
          return z.D && z.D !== was && z.V[0] && z.V[0].el.querySelector('canvas.pdf');
        };
        const mo = new MutationObserver(() => {
          if (drawn()) { mo.disconnect(); r(performance.now()); }
        });
        mo.observe(document.querySelector('#pages'), { childList: true, subtree: true });
      });
      window.__zv.openPath(p);
      return (await first) - t0;
    }, file);
    const atFirst = page.files.bytes();
    await H.sleep(1500);
    return { ms, atFirst, total: page.files.bytes(), requests: page.files.list().length };
  } finally {
    await page.context().close();
  }
}

async function reference(browser, srv, file) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  try {
    await page.route('**/bench/ref.html', (r) => r.fulfill({ contentType: 'text/html', body: fs.readFileSync(path.join(here, 'ref.html')) }));
    await page.route('**/bench/pdf_viewer.*', (r) => {
      const n = path.basename(new URL(r.request().url()).pathname);
      r.fulfill({ contentType: n.endsWith('.css') ? 'text/css' : 'text/javascript', body: fs.readFileSync(viewerFile(n)) });
    });
    const files = await H.trackFiles(page);
    await page.goto(srv.origin + '/bench/ref.html');
    await page.evaluate(() => window.warm());
    const url = '/api/file?path=' + encodeURIComponent(file) + '&k=' + srv.token;
    const ms = await page.evaluate((u) => window.run(u), url);
    const atFirst = files.bytes();
    await H.sleep(1500);
    return { ms, atFirst, total: files.bytes(), requests: files.list().length };
  } finally {
    await ctx.close();
  }
}

// The 500-page fixture, and the Octave manual (about 1,200 pages) where
// Debian's octave-doc is installed (scripts/bootstrap --bench installs it).
const MANUAL = '/usr/share/doc/octave/octave.pdf';
const F = await H.fixtures();
const docs = [['500-page fixture', F.big]];
if (fs.existsSync(MANUAL)) docs.push(['Octave manual (octave-doc)', MANUAL]);
const sets = [];
for (const set of cpuSets()) {
  sets.push({ ...set, srv: await startServerOn(set.cpus, {}), browser: await launchBrowserOn(set.cpus) });
}
const results = [];
try {
  for (const [name, file] of docs) {
    const runs = sets.map(() => ({ ours: [], ref: [] }));
    // Alternate the two, and the machine sets, so drift in machine load
    // affects all alike; the first round only warms up caches of the
    // browsers and the disk.
    for (let i = 0; i <= ROUNDS; i++) {
      for (const [k, s] of sets.entries()) {
        const a = await ours(s.browser, s.srv, file);
        const b = await reference(s.browser, s.srv, file);
        if (i > 0) { runs[k].ours.push(a); runs[k].ref.push(b); }
      }
    }
    results.push([name, file, runs]);
  }
} finally {
  for (const s of sets) {
    await s.browser.close();
    await s.srv.stop();
  }
}

const sum = (r) => ({ ms: median(r.map((x) => x.ms)), range: range(r.map((x) => x.ms)), atFirst: median(r.map((x) => x.atFirst)), total: median(r.map((x) => x.total)), requests: median(r.map((x) => x.requests)) });
const kb = (b) => (b / 1024).toFixed(0) + ' KiB';
for (const [name, file, runs] of results) {
  for (const [k, s] of sets.entries()) {
    const o = sum(runs[k].ours);
    const r = sum(runs[k].ref);
    const ratios = runs[k].ours.map((x, j) => x.ms / runs[k].ref[j].ms);
    console.log(`${name}, ${(fs.statSync(file).size / 1048576).toFixed(1)} MiB, ${ROUNDS} rounds, ${s.name} (medians)`);
    console.log(`                      first page   bytes at first page   bytes after 1.5 s   file requests`);
    console.log(`Zenvar PDF reader     ${o.ms.toFixed(0).padStart(7)} ms   ${kb(o.atFirst).padStart(19)}   ${kb(o.total).padStart(17)}   ${String(o.requests).padStart(13)}`);
    console.log(`PDF.js PDFViewer      ${r.ms.toFixed(0).padStart(7)} ms   ${kb(r.atFirst).padStart(19)}   ${kb(r.total).padStart(17)}   ${String(r.requests).padStart(13)}`);
    console.log(`first page min / median / max (ms): Zenvar PDF ${o.range}, PDFViewer ${r.range}`);
    console.log(`ratio (reader / PDFViewer), per round min / median / max: time ${range(ratios, 2)}; medians: bytes at first page ${(o.atFirst / r.atFirst).toFixed(3)}, bytes after 1.5 s ${(o.total / r.total).toFixed(3)}`);
    console.log(`goal: time ratio <= 1.0 with fewer bytes: ${o.ms <= r.ms && o.atFirst < r.atFirst ? 'met' : 'not met'}`);
  }
}
