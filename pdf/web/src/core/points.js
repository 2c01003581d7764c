// The points of stroke items, held as one typed array per stroke.
//
// A page full of pressure strokes holds millions of coordinates. As arrays
// of numbers read from JSON or handed over by a worker, each one is a
// number object of its own and a slot pointing to it, several times the
// bytes a typed array needs. Input records every number in hundredths
// (core/util.js r2), so most strokes are held as Cents: each number as its
// whole count of hundredths, 4 bytes. The count gives back exactly the
// double it was made from (k / 100, checked for every number when it is
// made), so the stroke draws and is written exactly as before. A stroke
// with any other number is held as Points, 8 bytes a number, which keep
// every bit of it. `toJSON` gives the plain array back to JSON.stringify,
// so the notes file, the texts the merge compares items by and any other
// text of an item are the same, byte for byte. Pure: no DOM.
//
// What reads the numbers of a stroke's points reads them through
// valuesOf. Only points that are all numbers become Cents or Points: a
// malformed stroke is kept exactly as it came, to be written back so.

export class Points extends Float64Array {
  toJSON() { return Array.from(this); }
}

export class Cents extends Int32Array {
  toJSON() {
    const out = new Array(this.length);
    for (let i = 0; i < this.length; i++) out[i] = this[i] / 100;
    return out;
  }
}

// Strokes of more numbers are held as Points. Among them are all the long
// strokes drawn piece by piece (core/ink.js: over 2,048 points), each piece
// reading the points again; and the buffer Cents are turned back into
// stays small.
export const CENTS_MAX = 4096;

// True when every number of `a` (at most CENTS_MAX of them) is a whole
// count of hundredths that 32 bits hold, exactly: k / 100 is the number
// (-0 is not: its count would give 0).
export function inCents(a) {
  if (a.length > CENTS_MAX) return false;
  for (let i = 0; i < a.length; i++) {
    const v = a[i];
    if (typeof v !== 'number') return false;
    const k = Math.round(v * 100);
    if (k / 100 !== v || k > 2147483647 || k < -2147483648 || Object.is(v, -0)) return false;
  }
  return true;
}

// The numbers of a stroke's points, to be read at once: Points and arrays as
// they are; Cents turned back into one buffer that the next call reuses, so
// a caller reads them before it asks for another stroke's, and keeps none.
const scratch = new Float64Array(CENTS_MAX);
export function valuesOf(p) {
  if (!(p instanceof Cents)) return p;
  for (let i = 0; i < p.length; i++) scratch[i] = p[i] / 100;
  return scratch.subarray(0, p.length);
}

function allNumbers(a) {
  for (let i = 0; i < a.length; i++) if (typeof a[i] !== 'number') return false;
  return true;
}

function centsOf(a) {
  const out = new Cents(a.length);
  for (let i = 0; i < a.length; i++) out[i] = Math.round(a[i] * 100);
  return out;
}

// The points `a` as Cents or Points when they are an array of numbers, else
// as they are.
export function pointsOf(a) {
  if (!Array.isArray(a)) return a;
  if (inCents(a)) return centsOf(a);
  if (!allNumbers(a)) return a;
  const out = new Points(a.length);
  for (let i = 0; i < a.length; i++) out[i] = a[i];
  return out;
}

const isStroke = (it) => it !== null && typeof it === 'object' && it.t === 's';

const numbered = (it) => isStroke(it) && Array.isArray(it.p) && allNumbers(it.p);

/**
 * A part of a page list as a worker hands it over: each stroke whose points
 * are all numbers is a copy whose points are a view into one buffer for the
 * part, an Int32Array of counts of hundredths where each number is one
 * exactly, else a Float64Array; the buffers are transferred rather than
 * cloned number by number, and ownPoints makes the views Cents and Points.
 * @param {Array} items  items just parsed
 * @returns {{part: Array, bufs: ArrayBuffer[]}}
 */
export function handedPart(items) {
  const kind = items.map((it) => (!numbered(it) ? 0 : inCents(it.p) ? 1 : 2));
  let nc = 0, nf = 0;
  for (let i = 0; i < items.length; i++) {
    if (kind[i] === 1) nc += items[i].p.length;
    else if (kind[i] === 2) nf += items[i].p.length;
  }
  const cents = new Int32Array(nc), buf = new Float64Array(nf);
  let oc = 0, of = 0;
  const part = items.map((it, i) => {
    if (!kind[i]) return it;
    const p = it.p, n = p.length;
    if (kind[i] === 1) {
      for (let j = 0; j < n; j++) cents[oc + j] = Math.round(p[j] * 100);
      oc += n;
      return { ...it, p: cents.subarray(oc - n, oc) };
    }
    buf.set(p, of);
    of += n;
    return { ...it, p: buf.subarray(of - n, of) };
  });
  return { part, bufs: [cents.buffer, buf.buffer] };
}

// Gives the strokes of `list`, items just parsed that nothing else holds
// yet, their points as Cents or Points, in place: a view another thread
// made of a shared buffer (a worker's handing over: counts of hundredths in
// an Int32Array, other numbers in a Float64Array) becomes one over the same
// bytes, an array of numbers one of its own.
export function ownPoints(list) {
  if (!Array.isArray(list)) return list;
  for (const it of list) {
    if (!isStroke(it) || it.p instanceof Points || it.p instanceof Cents) continue;
    if (it.p instanceof Int32Array) it.p = new Cents(it.p.buffer, it.p.byteOffset, it.p.length);
    else if (it.p instanceof Float64Array) it.p = new Points(it.p.buffer, it.p.byteOffset, it.p.length);
    else it.p = pointsOf(it.p);
  }
  return list;
}

// The same for every page list of a page map.
export function ownPointsAll(ann) {
  if (ann === null || typeof ann !== 'object' || Array.isArray(ann)) return ann;
  for (const k of Object.keys(ann)) ownPoints(ann[k]);
  return ann;
}
