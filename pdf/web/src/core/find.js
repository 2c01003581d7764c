// Pure rules of text search: Turkish lower case, composed form with the
// offsets it moves, the occurrences of a query in one text item, and the box
// of one occurrence in base coordinates.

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
  for (let k = 0; k < n; k++) {
    const f = fold(s.slice(at[k], at[k + 1]));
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

// ---- hit boxes ---------------------------------------------------------------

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
