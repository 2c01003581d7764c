// Two views of one document write the same notes file. When the file has
// changed since a view last read or wrote it, the view reads it again and
// merges it with its own lists before writing: a three-way merge by item,
// against the lists as they were at that last read or write (`synced`).
// Items never change once stored, so an item is known by its JSON text:
//   - an item of ours that was in the file and is gone from it now was
//     erased by the other view, and goes;
//   - an item of the file that we do not have and did not erase ourselves
//     was added by the other view, and comes, on top of ours;
//   - everything else of ours stays as it is, in our order.
// Page keys that hold something other than a list (a damaged file) are left
// as they are.

const lists = (ann) => (ann !== null && typeof ann === 'object' ? ann : {});
// Maps by page key with no prototype, so that a key "__proto__" is a key.
const byKey = () => Object.create(null);
const own = (o, k) => (Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined);

// The page lists of `ann` as shallow copies: what a write or read held.
export function snapshot(ann) {
  const out = byKey();
  for (const [k, v] of Object.entries(lists(ann))) if (Array.isArray(v)) out[k] = v.slice();
  return out;
}

// How many times each text comes in a list.
function counts(list, textOf) {
  const n = new Map();
  for (const x of list) {
    const t = textOf(x);
    n.set(t, (n.get(t) || 0) + 1);
  }
  return n;
}

// Takes one from text t's count in `left`: true while there was one.
function take(left, t) {
  const n = left.get(t) || 0;
  if (n > 0) left.set(t, n - 1);
  return n > 0;
}

// One page: our list `mine`, the list as last synced `base`, the file's
// `theirs`. Returns { list, synced, changed }: the merged list, those of its
// items that are in the file now, and whether the list differs from ours.
// A list may hold several items of one text (a stroke drawn twice): each is
// an item, so texts are counted, not only looked up.
//   - Of our items that were in the file, as many of each text stay as the
//     file still holds: one of two that the other view erased goes.
//   - Of the file's items of a text we did not erase, those beyond the ones
//     we had at the last sync and have drawn since come: a second copy the
//     other view drew comes, and our own items that reached the file without
//     our hearing of it are not doubled.
//   - A text we erased comes back in no copy.
export function mergeList(mine, base, theirs, textOf) {
  const had = new Set(base);
  const ours = new Set(mine);
  const inFile = counts(theirs, textOf);
  const erased = new Set(base.filter((x) => !ours.has(x)).map(textOf));
  const room = new Map(inFile);
  const kept = mine.filter((x) => !had.has(x) || take(room, textOf(x)));
  // Copies of a text we did not erase that the file holds for ours: all
  // we had at the last sync, and those drawn since.
  const known = counts(mine, textOf);
  const come = theirs.filter((x) => {
    const t = textOf(x);
    return !erased.has(t) && !take(known, t);
  });
  const list = come.length ? kept.concat(come) : kept;
  const left = new Map(inFile);
  return {
    list,
    synced: list.filter((x) => take(left, textOf(x))),
    changed: come.length > 0 || kept.length !== mine.length,
  };
}

// Every page of the document. `ann`: our page map; `synced`: snapshot() of
// it at the last read or write; `file`: the page map read now. Returns
// { changes: { k: merged list } for the pages that differ from ours,
// synced: the snapshot that now stands for the file }.
export function mergeNotes(ann, synced, file, textOf) {
  const mine = lists(ann);
  const theirs = lists(file);
  const base = lists(synced);
  const changes = byKey();
  const now = byKey();
  const keys = new Set([...Object.keys(mine), ...Object.keys(theirs)]);
  for (const k of keys) {
    const m = own(mine, k);
    if (m !== undefined && !Array.isArray(m)) continue;
    const t = own(theirs, k);
    const b = own(base, k);
    const r = mergeList(m || [], Array.isArray(b) ? b : [], Array.isArray(t) ? t : [], textOf);
    if (r.changed) changes[k] = r.list;
    if (r.synced.length || Array.isArray(t)) now[k] = r.synced;
  }
  return { changes, synced: now };
}

// What our page map `ann` changed since `synced` (snapshot() of it at the
// last read or write), by page: { add: { k: items we added }, erase: { k:
// items we erased } }, pages without either left out. A view going away
// sends this instead of its whole file: the host merges it into the file
// as it is then, by the rule of mergeList (pdf/host/beacon.cpp).
export function changesSince(ann, synced) {
  const mine = lists(ann);
  const base = lists(synced);
  const add = byKey();
  const erase = byKey();
  for (const k of new Set([...Object.keys(mine), ...Object.keys(base)])) {
    const m = own(mine, k);
    if (m !== undefined && !Array.isArray(m)) continue;
    const b = own(base, k);
    const had = new Set(Array.isArray(b) ? b : []);
    const ours = new Set(m || []);
    const added = (m || []).filter((x) => !had.has(x));
    const erased = [...had].filter((x) => !ours.has(x));
    if (added.length) add[k] = added;
    if (erased.length) erase[k] = erased;
  }
  return { add, erase };
}
