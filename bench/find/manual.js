// Search on a real manual against poppler's text: the Octave manual
// (1,158 pages; `scripts/bootstrap --bench` installs it), the words that
// PDF.js's text content cuts across items and a fixed sample of others.
// For each word, the hits of a search through the whole manual against
// poppler's in-line occurrences, for this build and, when ZV_SERVE_BEFORE
// names one, an earlier build; and the time of a whole search. Prints
// figures; asserts nothing.
//
// The searches run on all cores and with the browser and the host pinned
// to two cores (taskset), interleaved word by word: each word is looked
// for on all cores and then on two, and in each by one build and then the
// other, every one in a page of its own that opened the manual alike.
//
//   node bench/find/manual.js [words]   (ZV_BENCH_PIN=none leaves the pinned runs out)
import fs from 'node:fs';
import * as H from '../../tests/e2e/harness.js';
import { foldMap } from '../../pdf/web/src/core/find.js';
import { popplerCounts, sampleWords } from '../../tests/e2e/poppler.js';
import { cpuSets, launchBrowserOn, sessionOn, pinMissing, range } from '../lib/pin.js';

const MANUAL = '/usr/share/doc/octave/octave.pdf';
const SAMPLE = (process.argv[1].endsWith('manual.js') && Number(process.argv[2])) || 24;

// A page of the build `bin` with the manual open, its host on `cpus`; find()
// searches one word and keeps its count and time.
async function searcher(browser, cpus, bin) {
  const was = process.env.ZV_SERVE;
  process.env.ZV_SERVE = bin;
  let s;
  try {
    s = await sessionOn(browser, cpus, { launch: MANUAL });
  } finally {
    if (was === undefined) delete process.env.ZV_SERVE; else process.env.ZV_SERVE = was;
  }
  const out = new Map(), ms = [];
  return {
    out, ms,
    async find(w) {
      const r = await s.page.evaluate(async (q) => {
        const t0 = performance.now();
        await window.__zv.runFind(q);
        return { c: document.querySelector('#fc').textContent, ms: performance.now() - t0 };
      }, w);
      out.set(w, r.c === 'Bulunamadı' ? 0 : Number(r.c.split(' / ')[1]));
      ms.push(r.ms);
    },
    close: () => s.close(),
  };
}

const why = H.missing() || pinMissing() || (!fs.existsSync(MANUAL) && `${MANUAL} missing (scripts/bootstrap --bench)`);
if (why) {
  console.log('manual search benchmark skipped: ' + why);
} else {
  const builds = { after: H.serveBinary() };
  if (process.env.ZV_SERVE_BEFORE) builds.before = process.env.ZV_SERVE_BEFORE;
  const sets = [];
  try {
    for (const set of cpuSets()) sets.push({ ...set, browser: await launchBrowserOn(set.cpus), runs: [] });
    const s = await H.session(sets[0].browser, { launch: MANUAL });
    let sample;
    try { sample = await sampleWords(s.page, SAMPLE); } finally { await s.close(); }
    const words = sample.words.map((w) => foldMap(w).text);
    const want = popplerCounts(MANUAL, words);
    const total = words.reduce((a, w) => a + want.get(w), 0);
    for (const set of sets) {
      for (const [name, bin] of Object.entries(builds)) set.runs.push({ name, ...(await searcher(set.browser, set.cpus, bin)) });
    }
    for (const w of words) for (const set of sets) for (const r of set.runs) await r.find(w);
    console.log(`search through the Octave manual (1,158 pages): ${words.length} words (${sample.cut.length} that PDF.js cuts across items), ${total} in-line occurrences in poppler's text`);
    for (const set of sets) {
      console.log(`=== ${set.name}`);
      for (const { name, out, ms } of set.runs) {
        const found = words.reduce((a, w) => a + Math.min(out.get(w), want.get(w)), 0);
        const short = words.filter((w) => out.get(w) < want.get(w)).map((w) => `${w} ${out.get(w)}/${want.get(w)}`);
        const over = words.filter((w) => out.get(w) > want.get(w)).map((w) => `${w} ${out.get(w)}/${want.get(w)}`);
        console.log(`${name.padEnd(6)} found ${found} of ${total}; short: ${short.join(', ') || 'none'}; more than poppler: ${over.join(', ') || 'none'}`);
        console.log(`       whole search ms min / median / max: ${range(ms)}`);
      }
    }
  } finally {
    for (const set of sets) {
      for (const r of set.runs) await r.close();
      await set.browser.close();
    }
  }
}
