// Edit history and erasing: one undo step per user action, applied to D.ann.
import { $ } from './dom.js';
import { D } from './doc.js';
import { S, changed } from './state.js';
import { V, drawInk, redrawSoon } from './view.js';
import { refreshThumb } from './thumbs.js';
import { commitText } from './text.js';
import { active, toBase } from './input.js';
import { HISTORY, HISTORY_PERF, pushLimited, applyTo, eraseList } from './edits.js';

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
  refreshThumb(i);
}

// Both refuse while a pointer operation runs: a stroke being recorded or an
// eraser drag holding its `before` copy must not see the list change under it.
export function undo() {
  if (!D || !D.undo.length || active.size) return;
  commitText();
  const u = D.undo.pop();
  applyUndo(u, true);
  D.redo.push(u);
  changed();
}

export function redo() {
  if (!D || !D.redo.length || active.size) return;
  const u = D.redo.pop();
  applyUndo(u, false);
  D.undo.push(u);
  changed();
}

export function syncUndo() {
  const u = $('#bUndo'), r = $('#bRedo'), s = $('#bSave');
  if (u) u.disabled = !D || !D.undo.length;
  if (r) r.disabled = !D || !D.redo.length;
  if (s) s.disabled = !D;
}

// The caller has already drawn `it` on the page's ink canvas.
export function addItem(v, it) {
  const k = D.pages[v.i].k;
  listFor(k).push(it);
  pushUndo({ type: 'add', k, it });
  refreshThumb(v.i);
}

export function showRing(e) {
  const ring = $('#ering'), stage = $('#stage');
  if (!ring || !stage) return;
  const sr = stage.getBoundingClientRect();
  ring.style.display = 'block';
  ring.style.left = (e.clientX - sr.left) + 'px';
  ring.style.top = (e.clientY - sr.top) + 'px';
  ring.style.width = ring.style.height = S.w.er + 'px';
}

export function hideRing() {
  const ring = $('#ering');
  if (ring) ring.style.display = '';
}

// One eraser sample. The ring has the same size on screen at every zoom, so
// in base units the radius shrinks as the zoom grows. The step itself is
// recorded when the drag ends (finish in input.js); nothing is marked
// changed here.
export function eraseAt(st, e) {
  showRing(e);
  const b = toBase(st, e.clientX, e.clientY);
  const r = S.w.er / 2 / st.z;
  const list = itemsOf(st.pg.k);
  if (!list.length) return;
  const out = eraseList(list, b.x, b.y, r, S.eraser === 'fine');
  if (!out) return;
  D.ann[st.pg.k] = out;
  st.dirty = true;
  redrawSoon(st.v);
}
