// The notes file's text, assembled from kept pieces. Items never change once
// stored, so each one's JSON text is made once and kept by identity, and a
// page list that only grew at its end reuses the text it had. The result is
// byte for byte what JSON.stringify writes for the same record.

const itemText = new WeakMap();
const listText = new WeakMap();   // list -> { items: copy when written, head: text without ']' }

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

// The text of one page list. A kept text is reused when the list still
// starts with exactly the items it was made of (checked item by item).
export function listJSON(list) {
  const kept = listText.get(list);
  let head;
  let from = 0;
  if (kept && kept.items.length <= list.length && samePrefix(kept.items, list)) {
    head = kept.head;
    from = kept.items.length;
  } else head = '[';
  const parts = [];
  for (let i = from; i < list.length; i++) parts.push(itemJSON(list[i]));
  if (parts.length) head += (from ? ',' : '') + parts.join(',');
  listText.set(list, { items: list.slice(), head });
  return head + ']';
}

function samePrefix(a, b) {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The text of an object given as [key, value text or undefined] pairs, in
// order; members whose text is undefined are left out, as JSON.stringify does.
export function objectJSON(pairs) {
  const out = [];
  for (const [k, t] of pairs) if (t !== undefined) out.push(JSON.stringify(k) + ':' + t);
  return '{' + out.join(',') + '}';
}

// A value's text: lists through listJSON, anything else as JSON.stringify.
const valueJSON = (v) => (Array.isArray(v) ? listJSON(v) : plain(v));

// The text of the ann map: one member per page key, in the map's own order.
export function annJSON(ann) {
  if (!isRef(ann) || Array.isArray(ann)) return plain(ann);
  return objectJSON(Object.keys(ann).map((k) => [k, valueJSON(ann[k])]));
}

// The notes record's text: `fields` in order, `ann` last.
export function notesJSON(fields, ann) {
  return objectJSON(Object.entries(fields).map(([k, v]) => [k, plain(v)]).concat([['ann', annJSON(ann)]]));
}
