// Pure rules of text search: Turkish lower case, the occurrences of a query
// in one text item, and the box of one occurrence in base coordinates.

// Lower case under Turkish rules: capital I becomes dotless ı, capital İ
// becomes i, every other letter takes its ordinary lower case. Done by hand
// rather than through the locale, so that the result never depends on the
// engine's locale data and keeps the length of the text (the ordinary lower
// case of İ is two code units).
export function trLower(s) {
  return String(s).replace(/I/g, 'ı').replace(/\u0130/g, 'i').toLowerCase();
}

// Start positions of every occurrence of q in s, left to right, each search
// continuing after the end of the previous one, so they never overlap.
export function occurrences(s, q) {
  const out = [];
  if (!q) return out;
  for (let at = s.indexOf(q); at >= 0; at = s.indexOf(q, at + q.length)) out.push(at);
  return out;
}

export const FH_DEFAULT = 10;   // font height of an item whose matrix has none
export const ASCENT = 0.9;      // box top above the baseline, in font heights
export const BOX_H = 1.15;      // box height, in font heights

// Box of the occurrence at `at` (length n) in an item of L characters whose
// combined matrix is m and whose width is iw; every character counts as
// equally wide.
export function hitBox(m, iw, at, n, L) {
  const fh = Math.hypot(m[2], m[3]) || FH_DEFAULT;
  const w = iw || 0;
  return { x: m[4] + w * at / L, y: m[5] - ASCENT * fh, w: w * n / L, h: BOX_H * fh };
}

