// Pure rules of text search: Turkish lower case, composed form with the
// offsets it moves, the occurrences of a query in a page's text and the
// items they cover, and the box of a stretch of an item in base coordinates.

// Lower case under Turkish rules: capital I becomes dotless ı, capital İ
// becomes i, every other letter takes its ordinary lower case. Done by hand
// rather than through the locale, so that the result never depends on the
// engine's locale data and keeps the length of the text (the ordinary lower
// case of İ is two code units).
export function trLower(s) {
  return String(s).replace(/I/g, 'ı').replace(/\u0130/g, 'i').toLowerCase();
}

// ---- composed form and offsets ----------------------------------------------
// Text layers often store a letter with its accent as two code points (ş as
// s + U+0327, from groff and many converters), while a typed query has the
// composed letter. Both are compared in Unicode NFC after the Turkish lower
// case. Composing and lower-casing change lengths (s + U+0327 becomes one
// code unit), so the folded text keeps, for each of its code units, the
// character of the original text it came from, and hits are mapped back.

// A character here is a base code point with the combining marks that
// follow it; Hangul vowel and final jamo also join the syllable before them,
// as NFC composes them into it. Nothing composes across such a boundary, so
// each character can be folded on its own.
const JOINS = /[\p{M}\u1160-\u11ff\ud7b0-\ud7ff]/u;

// Text in which no character joins and every code unit folds to exactly one:
// Latin up to U+02FF holds no combining mark, no code point that NFC
// changes, and no lower case of another length but İ's, which trLower does
// by hand. Turkish text takes this way.
const PLAIN = /^[^\u0300-\uffff]*$/;

// Start offsets in s of its characters, and s.length at the end.
export function chars(s) {
  const at = [];
  let i = 0;
  for (const cp of s) {
    if (!at.length || !JOINS.test(cp)) at.push(i);
    i += cp.length;
  }
  at.push(s.length);
  return at;
}

// The search's fold of one piece of text: composed first, so that a
// decomposed İ (I + U+0307) meets the Turkish rule as İ, then the Turkish
// lower case, then composed again.
export const searchFold = (s) => trLower(s.normalize('NFC')).normalize('NFC');

// Folds s character by character: { text, of, n, at }, where text[j] came
// from character of[j] (of is null when it is j itself), n is the number of
// characters and at their start offsets in s (as chars()).
export function foldMap(s, fold = searchFold) {
  s = String(s);
  if (fold === searchFold && PLAIN.test(s)) return { text: trLower(s), of: null, n: s.length, at: null };
  const at = chars(s);
  const n = at.length - 1;
  let text = '';
  const of = [];
  // A lone code unit below U+0300 folds as trLower does (see PLAIN):
  // most characters of a page's text, folded without normalising.
  const plain = fold === searchFold;
  for (let k = 0; k < n; k++) {
    const piece = s.slice(at[k], at[k + 1]);
    const f = plain && piece.length === 1 && piece.charCodeAt(0) < 0x300 ? trLower(piece) : fold(piece);
    text += f;
    for (let j = 0; j < f.length; j++) of.push(k);
  }
  return { text, of, n, at };
}

const charOf = (f, j) => (f.of ? f.of[j] : j);

// Occurrences of the folded query q in folded text f, as { c, n }: the
// first character and the number of characters in the original text. An
// occurrence must begin and end between characters: "s" does not match the
// start of a letter that keeps a mark of its own after folding.
export function matches(f, q) {
  const out = [];
  if (!q) return out;
  const t = f.text;
  for (let a = t.indexOf(q); a >= 0;) {
    const e = a + q.length;
    const c = charOf(f, a);
    const whole = (a === 0 || charOf(f, a - 1) !== c) && (e === t.length || charOf(f, e) !== charOf(f, e - 1));
    if (whole) out.push({ c, n: charOf(f, e - 1) - c + 1 });
    a = t.indexOf(q, whole ? e : a + 1);
  }
  return out;
}

// Offsets in the original text of the characters c .. c + n - 1.
export function span(f, c, n) {
  return f.at ? { from: f.at[c], to: f.at[c + n] } : { from: c, to: c + n };
}

// ---- the page's text --------------------------------------------------------
// PDF.js cuts a line into text items wherever the font changes (a code word
// with a plural ending in the text font: "pattern" + "s"), the size or the
// baseline changes (small capitals, the LaTeX logo) or a kern moves back:
// words then run across items. So the search looks through the page's
// text, the items' strings one after another, with a space after a line's
// last item where it has none, and maps each occurrence back to the parts
// of the items it covers.

// A line that ends in a word broken by a hyphen, to go on in the next
// line's first item.
const BROKEN = /\p{L}[-\u00ad\u2010]$/u;
const GOES_ON = /^\p{Ll}/u;

// { text, starts, ends }: item k's string, or all of it but the hyphen of
// a word broken at the line's end (which the text leaves out, so that the
// word is found whole), is text.slice(starts[k], ends[k]).
export function pageText(items) {
  let text = '';
  const starts = [], ends = [];
  items.forEach((it, k) => {
    const s = typeof it.str === 'string' ? it.str : '';
    starts.push(text.length);
    const next = it.hasEOL ? items.slice(k + 1).find((n) => n.str) : null;
    const broken = next && BROKEN.test(s) && GOES_ON.test(next.str);
    text += broken ? s.slice(0, -1) : s;
    ends.push(text.length);
    if (it.hasEOL && !broken && text && !/\s$/.test(text)) text += ' ';
  });
  return { text, starts, ends };
}

// The parts of the page text from..to (offsets) that lie in items, in item
// order: { k, from, to }, offsets within item k's string.
export function itemSpans(pt, from, to) {
  const { starts, ends } = pt;
  let lo = 0, hi = ends.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ends[mid] <= from) lo = mid + 1; else hi = mid;
  }
  const out = [];
  for (let k = lo; k < ends.length && starts[k] < to; k++) {
    const a = Math.max(from, starts[k]), b = Math.min(to, ends[k]);
    if (b > a) out.push({ k, from: a - starts[k], to: b - starts[k] });
  }
  return out;
}

// Occurrences of the folded query q in a page's items, in page-text order:
// each a list of item parts as itemSpans gives them.
export function pageMatches(items, q) {
  const pt = pageText(items);
  const f = foldMap(pt.text);
  return matches(f, q).map(({ c, n }) => {
    const { from, to } = span(f, c, n);
    return itemSpans(pt, from, to);
  });
}

// Where offset o of s lies along s, from 0 to 1, with every character (a
// letter with its marks) taken as equally wide: the estimate for a font
// that cannot be measured.
export function evenAt(s, o) {
  if (!s.length) return 0;
  if (PLAIN.test(s)) return o / s.length;
  const at = chars(s);
  let k = 0;
  while (k < at.length - 1 && at[k] < o) k++;
  return k / (at.length - 1);
}

// ---- hit boxes ---------------------------------------------------------------

export const FH_DEFAULT = 10;   // font height of an item whose matrix has none
export const ASCENT = 0.9;      // box top above the baseline, in font heights
export const DESCENT = 0.25;    // box bottom below the baseline, in font heights

// Box, in base coordinates, of the stretch of an item from a to b (0 to 1
// along its width iw) under its combined matrix m: from ASCENT font heights
// above its baseline to DESCENT below, turned with the text. (m[0], m[1])
// runs along the baseline, (m[2], m[3]) up the glyphs.
export function spanBox(m, iw, a, b) {
  const fh = Math.hypot(m[2], m[3]) || FH_DEFAULT;
  const sx = Math.hypot(m[0], m[1]);
  const ux = sx ? m[0] / sx : 1, uy = sx ? m[1] / sx : 0;
  const h = Math.hypot(m[2], m[3]);
  const vx = h ? m[2] / h : uy, vy = h ? m[3] / h : -ux;
  const w = iw || 0;
  const xs = [], ys = [];
  for (const s of [a * w, b * w]) {
    for (const t of [-DESCENT * fh, ASCENT * fh]) {
      xs.push(m[4] + ux * s + vx * t);
      ys.push(m[5] + uy * s + vy * t);
    }
  }
  const x = Math.min(...xs), y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}
