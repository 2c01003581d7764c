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

// Applies an item record ('add') to its page list, in place: `back` takes
// the item back out (its last occurrence, by identity), else appends it
// again. Whole-list records ('set') never change a list; edit/items.js puts
// a copy of their list in place of the page's.
export function applyTo(list, u, back) {
  if (u.type !== 'add') return list;
  if (!back) list.push(u.it);
  else {
    const i = list.lastIndexOf(u.it);
    if (i >= 0) list.splice(i, 1);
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

// Eraser samples in order over only the items near them, as eraseList run
// sample after sample would erase: `near` holds the entries ({ it, i }: item
// and list position, in list order) whose boxes meet the box around all the
// samples ({ x, y, r }); every item that can be hit is among them, and what
// one sample leaves of an item (its pieces) lies within the item's box, so
// the samples after it look at the same few. The page list is copied once
// for all the samples. Returns null when nothing was touched, else
// { out, gone, come, changed }: the new list, the items of `items` taken
// out of it, the pieces of cut strokes put in their place, and by position
// in `items` what took their places ({ i, now }).
export function eraseNear(items, near, samples, fine) {
  const changed = [];
  for (const e of near) {
    const now = eraseRun([e.it], samples, fine);
    if (now) changed.push({ i: e.i, now });
  }
  if (!changed.length) return null;
  const out = items.slice(0, changed[0].i);
  const gone = [], come = [];
  changed.forEach((c, j) => {
    gone.push(items[c.i]);
    for (const q of c.now) { out.push(q); come.push(q); }
    const next = j + 1 < changed.length ? changed[j + 1].i : items.length;
    for (let i = c.i + 1; i < next; i++) out.push(items[i]);
  });
  return { out, gone, come, changed };
}

// What the samples leave of a short list, or null when they touch nothing.
function eraseRun(list, samples, fine) {
  let cur = list;
  for (const s of samples) {
    const next = eraseList(cur, s.x, s.y, s.r, fine);
    if (next) cur = next;
    if (!cur.length) break;
  }
  return cur === list ? null : cur;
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
