// The pages' item lists and the records of the edit history: every item
// added to a page, and every step taken back or again, goes through here.
import { HISTORY, HISTORY_PERF, pushLimited, applyTo } from '../core/edits.js';
import { S, D, V } from '../records.js';
import { tell } from '../news.js';
import { changed } from '../persist/notes.js';
import { drawInk } from '../view/view.js';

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

export function applyUndo(u, back) {
  applyTo(listFor(u.k), u, back);
  const i = pageIndex(u.k);
  if (i < 0) return;
  const v = V[i];
  if (v && v.vis) drawInk(v);
  tell('inkChanged', i);
}

// The caller has already drawn `it` on the page's ink canvas.
export function addItem(v, it) {
  const k = D.pages[v.i].k;
  listFor(k).push(it);
  pushUndo({ type: 'add', k, it });
  tell('inkChanged', v.i);
}
