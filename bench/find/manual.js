// Search on a real manual against poppler's text: the Octave manual
// (1,158 pages; `scripts/bootstrap --bench` installs it), the words that
// PDF.js's text content cuts across items and a fixed sample of others.
// For each word, the hits of a search through the whole manual against
// poppler's in-line occurrences, for this build and, when ZV_SERVE_BEFORE
// names one, an earlier build; and the time of a whole search. Prints
// figures; asserts nothing.
//
//   node bench/find/manual.js [words]
import fs from 'node:fs';
import * as H from '../../tests/e2e/harness.js';
import { foldMap } from '../../pdf/web/src/core/find.js';
import { popplerCounts, sampleWords } from '../../tests/e2e/poppler.js';

const MANUAL = '/usr/share/doc/octave/octave.pdf';
const SAMPLE = (process.argv[1].endsWith('manual.js') && Number(process.argv[2])) || 24;
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };

async function counts(browser, bin, words) {
  process.env.ZV_SERVE = bin;
  const s = await H.session(browser, { launch: MANUAL });
  try {
    const out = new Map(), ms = [];
    for (const w of words) {
      const r = await s.page.evaluate(async (q) => {
        const t0 = performance.now();
        await window.__zv.runFind(q);
        return { c: document.querySelector('#fc').textContent, ms: performance.now() - t0 };
      }, w);
      out.set(w, r.c === 'Bulunamadı' ? 0 : Number(r.c.split(' / ')[1]));
      ms.push(r.ms);
    }
    return { out, ms };
  } finally {
    await s.close();
  }
}

const why = H.missing() || (!fs.existsSync(MANUAL) && `${MANUAL} missing (scripts/bootstrap --bench)`);
if (why) {
  console.log('manual search benchmark skipped: ' + why);
} else {
  const builds = { after: H.serveBinary() };
  if (process.env.ZV_SERVE_BEFORE) builds.before = process.env.ZV_SERVE_BEFORE;
  const browser = await H.launchBrowser();
  try {
    const s = await H.session(browser, { launch: MANUAL });
    let sample;
    try { sample = await sampleWords(s.page, SAMPLE); } finally { await s.close(); }
    const words = sample.words.map((w) => foldMap(w).text);
    const want = popplerCounts(MANUAL, words);
    const total = words.reduce((a, w) => a + want.get(w), 0);
    console.log(`search through the Octave manual (1,158 pages): ${words.length} words (${sample.cut.length} that PDF.js cuts across items), ${total} in-line occurrences in poppler's text`);
    for (const [name, bin] of Object.entries(builds)) {
      const { out, ms } = await counts(browser, bin, words);
      const found = words.reduce((a, w) => a + Math.min(out.get(w), want.get(w)), 0);
      const short = words.filter((w) => out.get(w) < want.get(w)).map((w) => `${w} ${out.get(w)}/${want.get(w)}`);
      const over = words.filter((w) => out.get(w) > want.get(w)).map((w) => `${w} ${out.get(w)}/${want.get(w)}`);
      console.log(`${name.padEnd(6)} found ${found} of ${total}; short: ${short.join(', ') || 'none'}; more than poppler: ${over.join(', ') || 'none'}`);
      console.log(`       whole search ms min / median / max: ${Math.min(...ms).toFixed(0)} / ${median(ms).toFixed(0)} / ${Math.max(...ms).toFixed(0)}`);
    }
  } finally {
    await browser.close();
  }
}
