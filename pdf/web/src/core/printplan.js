// What a print is made of: the owner's printing right, the ink of a page in
// layers the window can lay over the page one after the other, and the
// plan that tells the window which page gets which layers. Pure.
import { wellFormed } from './ink.js';
import { strokeLook } from './pdfpath.js';
import { r2 } from './util.js';

// Permission bits of the P entry of an encrypted PDF (as PDF.js lists
// them): printing at all, and printing at full quality (without it, only a
// coarse picture of each page may be printed).
export const PRINT = 4;
export const PRINT_HIGH = 2048;

/**
 * The owner's printing right: 'full' for a PDF that is not encrypted or
 * whose owner allows printing, 'low' when only a low-resolution print is
 * allowed, 'none' when printing is forbidden.
 * @param {boolean} encrypted
 * @param {number[]|null} perms  PDF.js's permission list (null: no limits)
 * @returns {'full'|'low'|'none'}
 */
export function printRight(encrypted, perms) {
  if (!encrypted || !Array.isArray(perms)) return 'full';
  if (!perms.includes(PRINT)) return 'none';
  return perms.includes(PRINT_HIGH) ? 'full' : 'low';
}

const multiplies = (it) => wellFormed(it) && it.t === 's' && strokeLook(it).multiply;

/**
 * A page's items in runs of the same blending, in list order: the window
 * draws each run as one picture over what lies below it, a multiplying run
 * (the highlighter) multiplied with it. Items that cannot be drawn are left
 * out; a page without any gives no layer.
 * @param {object[]} items
 * @returns {{multiply: boolean, items: object[]}[]}
 */
export function inkLayers(items) {
  const out = [];
  for (const it of Array.isArray(items) ? items : []) {
    if (!wellFormed(it)) continue;
    const m = multiplies(it);
    const last = out[out.length - 1];
    if (last && last.multiply === m) last.items.push(it);
    else out.push({ multiply: m, items: [it] });
  }
  return out;
}

/**
 * The print plan as the host reads it: the document's pages in order,
 * comma-separated. A page of the source is its number, a blank page `b`
 * with its size in points (`b595.28x841.89`); each is followed by one mark
 * per ink layer, `+` drawn over, `*` multiplied, which take the ink sheet's
 * pages in order. Runs of source pages without ink are written as `a-b`.
 * @param {{src: number, w?: number, h?: number, layers: boolean[]}[]} pages
 *   layers: whether each layer multiplies
 * @returns {string}
 */
export function planText(pages) {
  const out = [];
  let run = null;
  const closeRun = () => {
    if (run) out.push(run[0] === run[1] ? String(run[0]) : run[0] + '-' + run[1]);
    run = null;
  };
  for (const p of pages) {
    if (p.src && !p.layers.length && run && p.src === run[1] + 1) { run[1] = p.src; continue; }
    closeRun();
    if (p.src && !p.layers.length) { run = [p.src, p.src]; continue; }
    const marks = p.layers.map((m) => (m ? '*' : '+')).join('');
    out.push((p.src ? String(p.src) : 'b' + r2(p.w) + 'x' + r2(p.h)) + marks);
  }
  closeRun();
  return out.join(',');
}
