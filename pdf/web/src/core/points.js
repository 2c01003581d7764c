// The points of stroke items, held as one Float64Array per stroke.
//
// A page full of pressure strokes holds millions of coordinates. As arrays
// of numbers read from JSON or handed over by a worker, each one is a
// number object of its own and a slot pointing to it, twice the 8 bytes it
// takes in a Float64Array. Those 8 bytes keep every bit of the number, so
// the stroke draws and is written exactly as before: `toJSON` gives the
// plain array back to JSON.stringify, so the notes file, the texts the
// merge compares items by and any other text of an item are the same, byte
// for byte. Pure: no DOM.
//
// Only points that are all numbers become a Points: a malformed stroke is
// kept exactly as it came, to be written back so.

export class Points extends Float64Array {
  toJSON() { return Array.from(this); }
}

const isStroke = (it) => it !== null && typeof it === 'object' && it.t === 's';

function allNumbers(a) {
  for (let i = 0; i < a.length; i++) if (typeof a[i] !== 'number') return false;
  return true;
}

// The points `a` as a Points when they are an array of numbers, else as they are.
export function pointsOf(a) {
  if (!Array.isArray(a) || !allNumbers(a)) return a;
  const out = new Points(a.length);
  for (let i = 0; i < a.length; i++) out[i] = a[i];
  return out;
}

// Gives the strokes of `list`, items just parsed that nothing else holds
// yet, their points as Points, in place: a view another thread made of a
// shared buffer (a worker's handing over) becomes a Points over the same
// bytes, an array of numbers a Points of its own.
export function ownPoints(list) {
  if (!Array.isArray(list)) return list;
  for (const it of list) {
    if (!isStroke(it) || it.p instanceof Points) continue;
    if (it.p instanceof Float64Array) it.p = new Points(it.p.buffer, it.p.byteOffset, it.p.length);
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
