// Poppler's reading of a PDF for the search tests and the search
// benchmark: word boxes, in-line occurrences of words, and words to look
// for in a real manual.
import { execFileSync } from 'node:child_process';
import { foldMap } from '../../pdf/web/src/core/find.js';

// Word boxes as poppler reads a page, in points from the top-left.
export const popplerWords = (file) => [...execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' })
  .matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</g)]
  .map((m) => ({ x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], text: m[5] }));

// In-line occurrences of each word in poppler's text, folded as the search
// folds (ligatures written out, as PDF.js's text content has them).
export function popplerCounts(file, words) {
  const lines = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8', maxBuffer: 1 << 28 })
    .normalize('NFKC').split('\n').map((l) => foldMap(l).text);
  const counts = new Map();
  for (const w of words) {
    let n = 0;
    for (const l of lines) for (let a = l.indexOf(w); a >= 0; a = l.indexOf(w, a + w.length)) n++;
    counts.set(w, n);
  }
  return counts;
}

// Words of the text that PDF.js cuts (two letters meeting across items,
// read from its text content) and a fixed sample of the others.
export async function sampleWords(page, count) {
  const { cut, all } = await page.evaluate(async () => {
    const d = window.__zv.D, cut = new Set(), all = new Set();
    for (let n = 1; n <= d.pdf.numPages; n++) {
      const items = (await (await d.pdf.getPage(n)).getTextContent()).items;
      const text = items.map((i) => i.str + (i.hasEOL ? ' ' : '')).join('');
      for (const w of text.match(/[a-z]{5,}/gi) || []) all.add(w);
      for (let k = 1; k < items.length; k++) {
        const a = items[k - 1], b = items[k];
        if (a.hasEOL || !/[a-z]$/i.test(a.str) || !/^[a-z]/i.test(b.str)) continue;
        const w = (a.str.match(/[a-z]+$/i)[0] + b.str.match(/^[a-z]+/i)[0]);
        if (w.length >= 5) cut.add(w);
      }
    }
    return { cut: [...cut], all: [...all].sort() };
  });
  const rest = all.filter((w) => !cut.includes(w));
  const step = Math.max(1, Math.floor(rest.length / count));
  return { cut, words: [...cut, ...rest.filter((_, i) => i % step === 0).slice(0, count)] };
}
