// Erasing: the eraser ring and one eraser sample over a page's items.
import { eraseList } from '../core/edits.js';
import { $ } from '../ui/dom.js';
import { S, D } from '../records.js';
import { toBase, redrawSoon } from '../view/view.js';
import { itemsOf } from './items.js';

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
// recorded when the drag ends (finish in input/ops.js); nothing is marked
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
