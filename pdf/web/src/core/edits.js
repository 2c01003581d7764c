// Pure rules of the edit history and of erasing, over plain item lists.
// No DOM and no document record: edit/items.js applies them to D.
import { hit, splitStroke } from './ink.js';

export const HISTORY = 120;      // undo steps kept
export const HISTORY_PERF = 40;  // in performance mode

// Appends a record and drops at most one oldest record over the limit, so a
// history that grew under a higher limit keeps its length as steps are added.
export function pushLimited(stack, u, limit) {
  stack.push(u);
  if (stack.length > limit) stack.shift();
}

// Applies an undo record to a page list (changed in place): `back` undoes.
export function applyTo(list, u, back) {
  if (u.type === 'add') {
    if (!back) list.push(u.it);
    else {
      const i = list.lastIndexOf(u.it);
      if (i >= 0) list.splice(i, 1);
    }
  } else if (u.type === 'set') {
    const src = back ? u.before : u.after;
    list.length = 0;
    for (const it of src) list.push(it);
  }
  return list;
}

// One eraser sample over a page list. Returns the new list, or null when
// nothing was touched (the list is copied only when something is erased).
// Fine mode cuts strokes; shapes, text and stroke mode remove whole items.
// Items this version cannot read are never hit and stay in place.
export function eraseList(items, x, y, r, fine) {
  let out = null;
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    let repl = null;
    if (hit(it, x, y, r)) {
      if (fine && it.t === 's') repl = splitStroke(it, x, y, r);
      else repl = [];
    }
    if (repl) {
      if (!out) out = items.slice(0, i);
      for (const q of repl) out.push(q);
    } else if (out) out.push(it);
  }
  return out;
}

// The same sample over only the items near the eraser: `near` holds the
// entries ({ it, i }: item and list position, in list order) whose boxes
// meet the eraser's box; every item that can be hit is among them. Returns
// null when nothing was touched, else { out, gone }: the new list as
// eraseList makes it and the items taken out of it (their pieces, if any,
// lie within their boxes).
export function eraseNear(items, near, x, y, r, fine) {
  const repl = new Map();
  for (const e of near) {
    const it = e.it;
    if (!hit(it, x, y, r)) continue;
    const q = fine && it.t === 's' ? splitStroke(it, x, y, r) : [];
    if (q) repl.set(e.i, q);
  }
  if (!repl.size) return null;
  const first = Math.min(...repl.keys());
  const out = items.slice(0, first);
  const gone = [];
  for (let i = first; i < items.length; i++) {
    const q = repl.get(i);
    if (!q) { out.push(items[i]); continue; }
    gone.push(items[i]);
    for (const p of q) out.push(p);
  }
  return { out, gone };
}

// The items in one list and not in the other, either way round: what a
// whole-list replacement changed on the page.
export function changedItems(a, b) {
  const inA = new Set(a), inB = new Set(b);
  const out = [];
  for (const it of a) if (!inB.has(it)) out.push(it);
  for (const it of b) if (!inA.has(it)) out.push(it);
  return out;
}
