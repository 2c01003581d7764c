// Pictures of a page view's ink canvas kept for undo: on a page full of
// ink, undoing a change puts kept pixels back in the boxes it touched
// instead of redrawing every item that reaches them. The history calls in
// here (edit/items.js), and so do the pointer operations that begin and
// end the changes (input/ops.js); every redraw that changes the canvas
// otherwise lets the pictures go.
import { regionBoxes, pixelRect } from '../core/rects.js';
import { D, active } from '../records.js';
import { setBase, baseMatrix } from './geom.js';
import { paint, freeScratch, itemsAt, zero, heavy, drawingOn } from './paint.js';

let settled = () => false;

// `isSettled(v)`: no redraw of view v's ink canvas is under way or waiting
// (view/ink.js knows them all); until it is told, nothing is kept.
export function watchRedraws(isSettled) {
  settled = isSettled;
}

const complete = (v) => settled(v) && !drawingOn(v);

// An item was drawn straight onto view v's ink canvas, or taken off it: a
// region being drawn (view/regions.js) starts over with the list as it is now.
function restartRegion(v) {
  if (v.region) v.region.restart = true;
}

// Copies the pixels of picture c within the boxes onto view v's ink canvas.
function putBack(v, c, boxes) {
  const pg = D.pages[v.i];
  const ctx = v.ictx, m = baseMatrix(pg, v.is);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = false;
  for (const b of regionBoxes(boxes, pg.w, pg.h) || [[0, 0, pg.w, pg.h]]) {
    const r = pixelRect(m, b, v.inkC.width, v.inkC.height);
    if (!r) continue;
    const w = r[2] - r[0], h = r[3] - r[1];
    ctx.clearRect(r[0], r[1], w, h);
    ctx.drawImage(c, r[0], r[1], w, h, r[0], r[1], w, h);
  }
  ctx.restore();
}

function copyOf(c) {
  const out = document.createElement('canvas');
  out.width = c.width;
  out.height = c.height;
  out.getContext('2d').drawImage(c, 0, 0);
  return out;
}

// ---- the picture before the newest item ------------------------------------
// Undoing the newest stroke of a page full of ink would redraw every item
// along its path. So when a stroke or shape begins on such a page, the ink
// canvas as it is then is kept; undoing that very item while nothing else
// has changed puts the kept pixels back in its boxes, which is exactly what
// a redraw without it gives. Redoing an item that goes back to the end of
// the list draws it on top, again exactly what a redraw gives.

export function dropKept(v) {
  if (v.kept) { zero(v.kept.c); v.kept = null; }
}

// Called when a stroke or a shape begins on view v.
export function keepInk(v) {
  dropKept(v);
  if (!D || !v.inkC || !heavy(itemsAt(D.pages[v.i].k))) return;
  const c = copyOf(v.inkC);
  const list = itemsAt(D.pages[v.i].k);
  v.kept = { c, of: v.inkC, list, n: list.length, it: null };
}

// The item begun on view v has been stored.
export function keptIs(v, it) {
  restartRegion(v);
  const k = v.kept;
  if (!k || k.it || !D) return;
  const list = itemsAt(D.pages[v.i].k);
  if (list === k.list && list.length === k.n + 1 && list[k.n] === it) k.it = it;
  else dropKept(v);
}

// Item `it` was just taken off the end of view v's list: puts the kept
// picture back in the boxes; false when it cannot (redraw the boxes instead).
export function restoreKept(v, it, boxes) {
  const k = v.kept;
  if (!k || k.it !== it || v.inkC !== k.of || !D) return false;
  const list = itemsAt(D.pages[v.i].k);
  if (list !== k.list || list.length !== k.n) return false;
  putBack(v, k.c, boxes);
  if (v.inkJob) v.inkJob.restart = true;
  restartRegion(v);
  return true;
}

// Item `it`, now the last of view v's list, is drawn over the canvas.
export function drawOnTop(v, it) {
  if (!D || !v.inkC) return;
  setBase(v.ictx, D.pages[v.i], v.is);
  paint(v.ictx, it);
  freeScratch();
  restartRegion(v);
}

// ---- the pictures before and after an eraser drag --------------------------
// Undoing an eraser drag on a page full of ink brings back hundreds of items
// whose region takes many frames to draw. So when a drag begins on such a
// page whose canvas is complete, the picture then is kept; undoing that
// drag puts it back in the boxes of the items that come back, after keeping
// the picture as it is (complete again) for a redo. Once a step is the
// newest of the history, the page holds what it left, so the pictures stay
// good for it however many later steps came and went; only a complete
// canvas of the same pixel grid may take them.

// Lets go of view v's pictures of an eraser drag: its page's list changed
// in a way the pictures do not show.
export function dropStepPics(v) {
  const p = v.stepPics;
  if (!p) return;
  for (const c of [p.before, p.after]) if (c) zero(c);
  v.stepPics = null;
}

// Called when eraser operation st begins on view v (before it is active).
export function keepBeforeStep(v, st) {
  dropStepPics(v);
  for (const o of active.values()) if (o.v === v) return;
  if (!D || !v.inkC || !complete(v) || !heavy(itemsAt(D.pages[v.i].k))) return;
  const c = v.inkC;
  v.stepPics = { st, u: null, before: copyOf(c), after: null, of: c, is: v.is, w: c.width, h: c.height };
}

// Eraser operation st on view v has been recorded as step u.
export function stepIs(v, st, u) {
  const p = v.stepPics;
  if (p && p.st === st && !p.u) p.u = u;
  else if (p && !p.u) dropStepPics(v);
}

// Step u of view v's page is undone (`back`) or redone: puts the picture of
// the state it goes to back in the boxes (`boxesOf()` gives them); false
// when it cannot.
export function restoreStep(v, u, back, boxesOf) {
  const p = v.stepPics;
  if (!p || p.u !== u || !D || !v.inkC || !complete(v)) return false;
  if (v.inkC !== p.of || v.is !== p.is || v.inkC.width !== p.w || v.inkC.height !== p.h) return false;
  if (back && !p.after) p.after = copyOf(v.inkC);
  const c = back ? p.before : p.after;
  if (!c) return false;
  dropKept(v);
  putBack(v, c, boxesOf());
  return true;
}
