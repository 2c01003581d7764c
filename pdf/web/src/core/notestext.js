// The notes file's bytes, assembled from kept pieces. Items never change once
// stored, so each one's JSON text is made once and kept by identity, and a
// page list is written as a Blob of runs of items whose encoded bytes are
// kept too: a write after a stroke, an undo or an eraser drag encodes only
// the runs that changed, and the rest is passed on by reference. The bytes
// are exactly those of JSON.stringify's text of the same record in UTF-8.
//
// Runs begin at items picked by a hash of an identity number each item gets
// when first written, so a change in one place of a list leaves the runs
// elsewhere as they were, however far the items after it move.

const itemText = new WeakMap();
const ids = new WeakMap();
const runs = new WeakMap();   // first item of a run -> { items, blob }
let nextId = 0;

export const RUN_MEAN = 128;  // items per run on average
export const RUN_MAX = 512;   // a run is cut after this many items

const isRef = (x) => x !== null && typeof x === 'object';

// JSON.stringify's text of a value, or undefined where it writes nothing.
const plain = (x) => JSON.stringify(x);

export function itemJSON(x) {
  if (!isRef(x)) return plain(x) ?? 'null';
  let t = itemText.get(x);
  if (t === undefined) { t = plain(x) ?? 'null'; itemText.set(x, t); }
  return t;
}

// True when the item's text is already kept.
export const itemKept = (x) => !isRef(x) || itemText.has(x);

function starts(x) {
  if (!isRef(x)) return false;
  let id = ids.get(x);
  if (id === undefined) { id = Math.imul(++nextId, 0x9e3779b1) >>> 0; ids.set(x, id); }
  return id % RUN_MEAN === 0;
}

function keptRun(list, a, b) {
  const first = list[a];
  const kept = isRef(first) ? runs.get(first) : null;
  return kept && kept.items.length === b - a && kept.items.every((x, j) => x === list[a + j]) ? kept : null;
}

function runBlob(list, a, b) {
  const first = list[a];
  const kept = keptRun(list, a, b);
  if (kept) return kept.blob;
  const texts = [];
  for (let i = a; i < b; i++) texts.push(itemJSON(list[i]));
  const blob = new Blob([texts.join(',')]);
  if (isRef(first)) runs.set(first, { items: list.slice(a, b), blob });
  return blob;
}

// The runs [a, b) of a list.
function runsOf(list) {
  const out = [];
  let a = 0;
  for (let i = 1; i <= list.length; i++) {
    if (i < list.length && i - a < RUN_MAX && !starts(list[i])) continue;
    out.push([a, i]);
    a = i;
  }
  return out;
}

// One page list as parts of a Blob: '[', runs separated by ',', ']'.
function listParts(list, out) {
  out.push('[');
  runsOf(list).forEach(([a, b], j) => {
    if (j) out.push(',');
    out.push(runBlob(list, a, b));
  });
  out.push(']');
}

// JSON.stringify's text of one page list, as a Blob made of the kept runs.
export function listBlob(list) {
  const out = [];
  listParts(list, out);
  return new Blob(out);
}

// Makes the texts and encoded runs of a list that are not kept yet, while
// more() says there is time; true when nothing is left to make.
// A run that begins with a value that is not an object (a damaged list) is
// never kept as a whole; it counts as made once its items' texts are.
export function prepareList(list, more) {
  for (const [a, b] of runsOf(list)) {
    if (runMade(list, a, b)) continue;
    if (!more()) return false;
    if (isRef(list[a])) runBlob(list, a, b);
    else for (let i = a; i < b; i++) itemJSON(list[i]);
  }
  return true;
}

function runMade(list, a, b) {
  if (isRef(list[a])) return !!keptRun(list, a, b);
  for (let i = a; i < b; i++) if (!itemKept(list[i])) return false;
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
