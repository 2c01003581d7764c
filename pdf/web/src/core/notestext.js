// The notes file's bytes, assembled from kept pieces. A page list is written
// as a Blob of runs of items whose encoded bytes are kept: a write after a
// stroke, an undo or an eraser drag encodes only the runs that changed, and
// the rest is passed on by reference. The bytes are exactly those of
// JSON.stringify's text of the same record in UTF-8.
//
// Runs begin at items picked by a hash of an identity number each item gets
// when first written, so a change in one place of a list leaves the runs
// elsewhere as they were, however far the items after it move. Once a run
// is encoded nothing of its text stays on the page's heap: items never
// change once stored, so the Blob stands for them for good.
//
// Each list keeps where its runs are, checked against the list by identity
// only (no text, no hashing), so the slices of a preparation and the
// assembly cut the list anew only once it changed, and encode only the runs
// that changed; a run is found again by its first item, so a list put back
// by an undo reuses the runs it had.

const ids = new WeakMap();     // item -> whether a run begins at it
const runs = new WeakMap();     // first item of a run -> [{ items, blob, ends }], latest first
const layouts = new WeakMap();  // list -> its runs [{ a, items, run }]
const sources = new WeakMap();  // item -> a run whose Blob holds its bytes
let nextId = 0;

export const RUN_MEAN = 128;  // items per run on average
export const RUN_MAX = 512;   // a run is cut after this many items
export const RUN_KEEP = 4;    // runs kept for one first item: the lists of the last few steps

const isRef = (x) => x !== null && typeof x === 'object';

// JSON.stringify's text of a value, or undefined where it writes nothing.
const plain = (x) => JSON.stringify(x);

// An item's text as it stands in a list.
export const itemJSON = (x) => plain(x) ?? 'null';

// itemJSON made once per item for as long as the function returned is held:
// a merge compares each item by its text several times.
export function textsOnce() {
  const kept = new WeakMap();
  return (x) => {
    if (!isRef(x)) return itemJSON(x);
    let t = kept.get(x);
    if (t === undefined) { t = itemJSON(x); kept.set(x, t); }
    return t;
  };
}

// Only whether the item begins a run is kept of its number: a number over
// 2^30 would be a heap object of its own for each item.
function starts(x) {
  if (!isRef(x)) return false;
  let s = ids.get(x);
  if (s === undefined) { s = (Math.imul(++nextId, 0x9e3779b1) >>> 0) % RUN_MEAN === 0; ids.set(x, s); }
  return s;
}

function sameItems(a, list, at) {
  for (let j = 0; j < a.length; j++) if (a[j] !== list[at + j]) return false;
  return true;
}

// The run kept for items [a, b) of a list, or null.
function keptRun(list, a, b) {
  const first = list[a];
  const kept = isRef(first) ? runs.get(first) : null;
  if (!kept) return null;
  for (const r of kept) if (r.items.length === b - a && sameItems(r.items, list, a)) return r;
  return null;
}

// The runs of a list as it is now: those of its kept layout while the list
// holds the same items, else cut anew, taking up the runs kept for them.
// A layout holds each run's items, which are also the kept run's, so it
// costs no second copy of the list.
function layoutOf(list) {
  const was = layouts.get(list);
  if (was && fits(was, list)) return was;
  const cuts = [];
  let a = 0;
  for (let i = 1; i <= list.length; i++) {
    if (i < list.length && i - a < RUN_MAX && !starts(list[i])) continue;
    const run = keptRun(list, a, i);
    cuts.push({ a, items: run ? run.items : list.slice(a, i), run });
    a = i;
  }
  layouts.set(list, cuts);
  return cuts;
}

function fits(cuts, list) {
  let n = 0;
  for (const c of cuts) {
    if (!sameItems(c.items, list, c.a)) return false;
    n += c.items.length;
  }
  return n === list.length;
}

// The bytes of a text in UTF-8, as a Blob holds it.
const WIDE = /[\u0080-\uffff]/;
let encoder = null;
function utf8Length(t) {
  if (!WIDE.test(t)) return t.length;
  if (!encoder) encoder = new TextEncoder();
  return encoder.encode(t).length;
}

// Where item j's bytes begin in its run's Blob (`ends` gives where they end).
const startOf = (run, j) => (j ? run.ends[j - 1] + 1 : 0);

// Encodes a run of a list; kept by its first item when that is an object,
// beside the runs of the same first item in lists of the last few steps, so
// that an undo or redo finds them again. An item already encoded in another
// run is not made into text again: its bytes are a slice of that run's Blob
// (each run knows where its items' bytes end), so an eraser drag that
// touches every run of a page costs the texts of the items it made only.
function encode(cut) {
  const { items } = cut;
  const ends = new Uint32Array(items.length);
  const out = [];
  let texts = [], from = null, fa = 0, fb = 0, bytes = 0;
  const part = (x) => { if (out.length) out.push(','); out.push(x); };
  const flush = () => {
    if (texts.length) { part(texts.join(',')); texts = []; }
    if (from) { part(from.blob.slice(startOf(from, fa), from.ends[fb - 1])); from = null; }
  };
  for (let j = 0; j < items.length; j++) {
    const x = items[j];
    const r = isRef(x) ? sources.get(x) : undefined;
    const k = !r ? -1 : from === r && r.items[fb] === x ? fb : r.items.indexOf(x);
    let len;
    if (k >= 0) {
      if (from !== r || k !== fb) { flush(); from = r; fa = k; fb = k; }
      fb++;
      len = r.ends[k] - startOf(r, k);
    } else {
      if (from) flush();
      // An array's text writes null for what writes nothing.
      const t = itemJSON(x);
      texts.push(t);
      len = utf8Length(t);
    }
    bytes += (j ? 1 : 0) + len;
    ends[j] = bytes;
  }
  flush();
  const run = { items, blob: new Blob(out), ends };
  cut.run = run;
  for (const x of items) if (isRef(x)) sources.set(x, run);
  const first = items[0];
  if (isRef(first)) runs.set(first, [run].concat((runs.get(first) || []).slice(0, RUN_KEEP - 1)));
  return run;
}

// One page list as parts of a Blob: '[', runs separated by ',', ']'.
function listParts(list, out) {
  out.push('[');
  layoutOf(list).forEach((cut, j) => {
    if (j) out.push(',');
    out.push((cut.run || encode(cut)).blob);
  });
  out.push(']');
}

// JSON.stringify's text of one page list, as a Blob made of the kept runs.
export function listBlob(list) {
  const out = [];
  listParts(list, out);
  return new Blob(out);
}

// Encodes the runs of a list that are not kept yet, while more() says there
// is time; true when nothing is left to encode.
export function prepareList(list, more) {
  for (const cut of layoutOf(list)) {
    if (cut.run) continue;
    if (!more()) return false;
    encode(cut);
  }
  return true;
}

// The notes record: `fields` in order, then the page map `ann`. Members whose
// value JSON.stringify leaves out are left out here too.
export function notesBlob(fields, ann) {
  const out = ['{'];
  let sep = '';
  for (const [k, v] of Object.entries(fields)) {
    const t = plain(v);
    if (t !== undefined) { out.push(sep + plain(k) + ':' + t); sep = ','; }
  }
  out.push(sep + '"ann":');
  if (!isRef(ann) || Array.isArray(ann)) out.push(plain(ann) ?? 'null');
  else annParts(ann, out);
  out.push('}');
  return new Blob(out);
}

function annParts(ann, out) {
  out.push('{');
  let sep = '';
  for (const k of Object.keys(ann)) {
    const v = ann[k];
    if (Array.isArray(v)) {
      out.push(sep + plain(k) + ':');
      listParts(v, out);
    } else {
      const t = plain(v);
      if (t === undefined) continue;
      out.push(sep + plain(k) + ':' + t);
    }
    sep = ',';
  }
  out.push('}');
}
