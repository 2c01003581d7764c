// Erasing: the eraser ring and one eraser sample over a page's items.
import { eraseNear } from '../core/edits.js';
import { ownPoints } from '../core/points.js';
import { paintBoxes, unionBox } from '../core/ink.js';
import { boxIndex, prepareBoxes, replacedBoxes } from '../core/boxes.js';
import { now } from '../core/util.js';
import { $ } from '../ui/dom.js';
import { S, D, V, active } from '../records.js';
import { hear } from '../news.js';
import { toBase } from '../view/view.js';
import { redrawSoon, flushRedraw } from '../view/ink.js';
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
// in base units the radius shrinks as the zoom grows. The samples that come
// before a frame (every input event's, however many events there are) are
// erased together at its start: only the items whose boxes meet the
// samples' are tested (the page's box index finds them), the page list is
// copied once a frame rather than once an event, and only the region of the
// items taken out is redrawn, in that frame. The step
// itself is recorded when the drag ends (finish in input/ops.js, which calls
// eraseNow first); nothing is marked changed here.
export function eraseAt(st, e) {
  showRing(e);
  const b = toBase(st, e.clientX, e.clientY);
  const s = { x: b.x, y: b.y, r: S.w.er / 2 / st.z };
  if (st.samples) { st.samples.push(s); return; }
  st.samples = [s];
  requestAnimationFrame(() => {
    if (eraseNow(st) && st.v.vis && V[st.v.i] === st.v) flushRedraw(st.v);
  });
}

// Erases the samples of `st` not yet erased; true when that took something
// out (its region is to be redrawn at the next frame).
export function eraseNow(st) {
  const samples = st.samples;
  st.samples = null;
  if (!samples || !D || st.doc !== D) return false;
  const k = st.pg.k;
  const list = itemsOf(k);
  if (!list.length) return false;
  const u = unionBox(samples.map((s) => [s.x - s.r, s.y - s.r, s.x + s.r, s.y + s.r]));
  const near = boxIndex(D, k, list).search(...u);
  const cut = eraseNear(list, near, samples, S.eraser === 'fine');
  if (!cut) return false;
  ownPoints(cut.come);
  D.ann[k] = cut.out;
  // The box index is told what changed rather than walking the new list.
  replacedBoxes(D, k, list, cut.out, cut.changed);
  st.dirty = true;
  redrawSoon(st.v, cut.gone.flatMap(paintBoxes));
  return true;
}

// The first eraser touch on a page full of ink would build the page's box
// index in one long task. So it is built in slices once the page's ink is on
// screen, whenever no pointer operation runs and no ink is being drawn; and
// brought up to date after each change of the page's ink (an undo bringing
// hundreds of items back), before the next touch needs it.
export const INDEX_SLICE_MS = 8;
const INDEX_WAIT_MS = 40;

function indexSoon(v) {
  const doc = D;
  const step = () => {
    if (!D || D !== doc || V[v.i] !== v) return;
    if (active.size || v.inkJob) { setTimeout(step, INDEX_WAIT_MS); return; }
    const k = D.pages[v.i].k;
    const t0 = now();
    if (!prepareBoxes(D, k, itemsOf(k), () => now() - t0 < INDEX_SLICE_MS)) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

hear('viewDrawn', indexSoon);
hear('inkChanged', (i) => { if (V[i]) indexSoon(V[i]); });
