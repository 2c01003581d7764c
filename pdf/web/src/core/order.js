// The page order rule: which pages a document shows and in what order,
// from the stored key list, the blank page records and the PDF's page count.
// Pure: the caller passes the time used to name a new blank page.

export const BOARD_W = 960;
export const BOARD_H = 540;

const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// A blank record is usable only with a real size; anything else would give
// a page box of NaN pixels.
const goodBlank = (b) => b && typeof b === 'object' &&
  Number.isFinite(b.w) && Number.isFinite(b.h) && b.w > 0 && b.h > 0;

function srcOf(k, n) {
  const m = /^p([1-9][0-9]*)$/.exec(k);
  if (!m) return 0;
  const i = Number(m[1]);
  return i <= n ? i : 0;
}

// Returns the page records { k, src, w, h, sized } in display order. May add
// the first blank page of an empty board to `blanks`.
export function pageOrder(order, blanks, n, w, h, t) {
  const keys = [];
  const seen = new Set();
  const add = (k) => { if (!seen.has(k)) { seen.add(k); keys.push(k); } };
  if (Array.isArray(order)) {
    for (const k of order) {
      if (typeof k !== 'string') continue;
      if (srcOf(k, n) || (own(blanks, k) && goodBlank(blanks[k]))) add(k);
    }
  }
  for (let i = 1; i <= n; i++) add('p' + i);
  if (!keys.length) {
    const k = 'b' + t.toString(36);
    blanks[k] = { w: BOARD_W, h: BOARD_H };
    keys.push(k);
  }
  return keys.map((k) => {
    const src = srcOf(k, n);
    if (src) return { k, src, w, h, sized: false };
    return { k, src: 0, w: blanks[k].w, h: blanks[k].h, sized: true };
  });
}
