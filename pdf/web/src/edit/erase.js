// Erasing: the eraser ring and one eraser sample over a page's items.
import { eraseNear } from '../core/edits.js';
import { paintBoxes } from '../core/ink.js';
import { boxIndex } from '../core/boxes.js';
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
// in base units the radius shrinks as the zoom grows. Only the items whose
// boxes meet the eraser's are tested (the page's box index finds them), and
// only the region of the items taken out is redrawn, at the next frame. The
// step itself is recorded when the drag ends (finish in input/ops.js);
// nothing is marked changed here.
export function eraseAt(st, e) {
  showRing(e);
  const b = toBase(st, e.clientX, e.clientY);
  const r = S.w.er / 2 / st.z;
  const k = st.pg.k;
  const list = itemsOf(k);
  if (!list.length) return;
  const near = boxIndex(D, k, list).search(b.x - r, b.y - r, b.x + r, b.y + r);
  const cut = eraseNear(list, near, b.x, b.y, r, S.eraser === 'fine');
  if (!cut) return;
  D.ann[k] = cut.out;
  st.dirty = true;
  redrawSoon(st.v, cut.gone.flatMap(paintBoxes));
}
