// The pages' item lists and the records of the edit history: every item
// added to a page, and every step taken back or again, goes through here.
import { HISTORY, HISTORY_PERF, pushLimited, applyTo, changedItems } from '../core/edits.js';
import { paintBoxes } from '../core/ink.js';
import { S, D, V } from '../records.js';
import { tell, hear } from '../news.js';
import { changed } from '../persist/notes.js';
import { repaintPage } from '../view/ink.js';
import { drawOnTop, restoreKept, keptIs, restoreStep, dropStepPics } from '../view/undopics.js';

// Page k's item list for reading. A notes file may hold something else under
// a page key; nothing on such a page can be read, drawn or erased.
export function itemsOf(k) {
  const l = D.ann[k];
  return Array.isArray(l) ? l : [];
}

// Page k's item list for writing, made when the page has none.
function listFor(k) {
  if (!Array.isArray(D.ann[k])) D.ann[k] = [];
  return D.ann[k];
}

export function pushUndo(u) {
  pushLimited(D.undo, u, S.set.perf ? HISTORY_PERF : HISTORY);
  D.redo.length = 0;
  changed();
}

function pageIndex(k) {
  for (let i = 0; i < D.pages.length; i++) if (D.pages[i].k === k) return i;
  return -1;
}

// Page i's ink changed: `region` (a box [x0, y0, x1, y1] in base units, or a
// list of boxes, such as paintBoxes of the items that came or went) holds
// every change, or null means anywhere on the page. Redraws that region of the
// page's ink canvas at once when the page is on screen (all of it, sliced
// over frames, for null) and tells its thumbnail. Whatever changes a page's
// items after the fact (undo and redo, erasing, commands such as clearing a
// page) ends with this; a new item drawn by its tool goes through addItem.
export function pageInkChanged(i, region) {
  repaintPage(i, region);
  tell('inkChanged', i);
}

// Page k's list becomes a copy of `list`; only the region of the items that
// came or went is redrawn. The copy is a new list object, never changed in
// place, so the page's box index sees the change.
export function replaceItems(k, list) {
  const before = itemsOf(k);
  const after = list.slice();
  D.ann[k] = after;
  const gone = changedItems(before, after);
  const i = pageIndex(k);
  if (gone.length && i >= 0) pageInkChanged(i, gone.flatMap(paintBoxes));
}

const shownView = (i) => (V[i] && V[i].vis && V[i].inkC ? V[i] : null);

// An item added again goes to the end of its list, so it is drawn on top; an
// item taken back puts back the picture kept from before it, where it can.
// A whole-list step of a page full of ink (an eraser drag) puts back the
// picture kept of the state it goes to, where it can.
export function applyUndo(u, back) {
  if (u.type === 'set') { applySet(u, back); return; }
  const list = listFor(u.k);
  const n = list.length;
  applyTo(list, u, back);
  const i = pageIndex(u.k);
  if (list.length === n || i < 0) return;
  const v = shownView(i);
  if (v && !back) drawOnTop(v, u.it);
  else if (!v || !restoreKept(v, u.it, paintBoxes(u.it))) { pageInkChanged(i, paintBoxes(u.it)); return; }
  tell('inkChanged', i);
}

function applySet(u, back) {
  const list = back ? u.before : u.after;
  const i = pageIndex(u.k);
  const v = shownView(i);
  const boxesOf = () => changedItems(itemsOf(u.k), list).flatMap(paintBoxes);
  if (v && restoreStep(v, u, back, boxesOf)) {
    D.ann[u.k] = list.slice();
    tell('inkChanged', i);
    return;
  }
  replaceItems(u.k, list);
}

// The caller has already drawn `it` on the page's ink canvas.
export function addItem(v, it) {
  const k = D.pages[v.i].k;
  listFor(k).push(it);
  keptIs(v, it);
  pushUndo({ type: 'add', k, it });
  tell('inkChanged', v.i);
}

// Another view's writes were merged in: each page that changed takes its
// merged list. The whole-list steps of the history take the other view's
// items along and leave out what it erased, so that undoing one of ours
// neither drops the one nor brings back the other.
hear('notesMerged', (changes) => {
  for (const k of Object.keys(changes)) {
    const list = changes[k];
    const before = new Set(itemsOf(k));
    const now = new Set(list);
    const come = list.filter((x) => !before.has(x));
    const gone = new Set([...before].filter((x) => !now.has(x)));
    const follow = (l) => l.filter((x) => !gone.has(x)).concat(come);
    for (const u of D.undo.concat(D.redo)) {
      if (u.k === k && u.type === 'set') { u.before = follow(u.before); u.after = follow(u.after); }
    }
    const i = pageIndex(k);
    if (i >= 0 && V[i]) dropStepPics(V[i]);
    replaceItems(k, list);
  }
});
