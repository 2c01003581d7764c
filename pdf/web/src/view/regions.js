// Region redraws of a page view's ink canvas: a change to a few items (undo,
// redo, an eraser sample, a cancelled stroke) redraws only the region it
// touched, small boxes along the items that came or went, whose pixels are
// drawn afresh from every item that can reach them (found through the
// page's box index), in list order.
//
// The boxes' pixels are drawn afresh on a sheet canvas of the ink canvas's
// size with the same matrix: each box's pixels are cleared there, every item
// whose paint box meets one of the boxes is drawn, in list order, each once,
// and the boxes' pixels then replace those of the ink canvas. The sheet must
// be the very same pixel grid: a clip, or a smaller sheet moved by whole
// pixels, changes how the canvas antialiases paths that cross its edge.
//
// On a page full of ink a region meets thousands of items (an eraser drag
// takes dozens of strokes a frame, each lying over dozens of others), more
// than one frame can draw. So a region is drawn in slices of REGION_SLICE_MS,
// one per animation frame, the first at once; what changes meanwhile is
// gathered and drawn as the next region once this one is laid on. A sheet
// stays with its view until it has been unused for SHEET_KEEP_MS.
import { now } from '../core/util.js';
import { inkWeight } from '../core/ink.js';
import { boxIndex } from '../core/boxes.js';
import { baseBox, pixelRect } from '../core/rects.js';
import { D, V } from '../records.js';
import { baseMatrix } from './geom.js';
import { paint, freeScratch, itemsAt, zero, drawingOn, FLUSH_POINTS } from './paint.js';
import { dropKept } from './undopics.js';

export const REGION_SLICE_MS = 20;
export const SHEET_KEEP_MS = 3000;    // the region sheet is freed after this long unused

const sheets = new Map();   // view -> { c, timer }

function sheetOf(v) {
  let t = sheets.get(v);
  if (!t) { t = { c: document.createElement('canvas'), timer: 0 }; sheets.set(v, t); }
  const c = v.inkC;
  if (t.c.width !== c.width || t.c.height !== c.height) {
    t.c.width = c.width;
    t.c.height = c.height;
  }
  clearTimeout(t.timer);
  t.timer = setTimeout(() => freeSheet(v), SHEET_KEEP_MS);
  return t.c.getContext('2d');
}

function freeSheet(v) {
  const t = sheets.get(v);
  if (!t) return;
  clearTimeout(t.timer);
  zero(t.c);
  sheets.delete(v);
}

// The index entries whose boxes meet the base boxes qs, each with the boxes
// it meets: an item is drawn only where it can reach one of those, so a
// region of many boxes does not test every piece of every item against all.
function meeting(ix, qs) {
  const found = new Map();
  for (const q of qs) {
    for (const e of ix.search(...q)) {
      const l = found.get(e);
      if (l) l.push(q); else found.set(e, [q]);
    }
  }
  return Array.from(found.keys()).sort((a, b) => a.i - b.i).map((e) => [e.it, found.get(e)]);
}

// A region job of view v over pixel rectangles `rects`: the items to draw
// are those of the page list as it is now. Changes that come through
// repaint meanwhile are gathered in `more`; an item drawn straight onto the
// ink canvas (added on top, or taken back by the kept picture) makes the
// job start over with the list as it is then (`restart`).
function regionJob(v, rects, more = []) {
  const pg = D.pages[v.i];
  const m = baseMatrix(pg, v.is);
  const qs = rects.map((r) => baseBox(m, r, 1 / v.is));
  const list = itemsAt(pg.k);
  const t = sheetOf(v);
  t.setTransform(1, 0, 0, 1, 0, 0);
  for (const r of rects) t.clearRect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
  t.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  return {
    v, of: v.inkC, is: v.is, rects, more, t, i: 0, restart: false,
    order: meeting(boxIndex(D, pg.k, list), qs),
  };
}

const settleSheet = (job) => job.t.getImageData(0, 0, 1, 1);

// Draws the job's items for about `ms`; true once all are drawn.
function drawSome(job, ms) {
  const t0 = now();
  let pts = 0;
  while (job.i < job.order.length) {
    const [it, bs] = job.order[job.i++];
    paint(job.t, it, bs);
    pts += inkWeight([it]);
    if (pts > FLUSH_POINTS) {
      settleSheet(job);
      pts = 0;
      if (now() - t0 > ms) break;
    }
  }
  freeScratch();
  if (job.i < job.order.length) return false;
  settleSheet(job);
  return true;
}

function layRegion(job) {
  const { v, rects } = job;
  const ctx = v.ictx;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const r of rects) {
    const w = r[2] - r[0], h = r[3] - r[1];
    ctx.clearRect(r[0], r[1], w, h);
    ctx.drawImage(job.t.canvas, r[0], r[1], w, h, r[0], r[1], w, h);
  }
  ctx.restore();
  // A picture kept from before the newest stroke may be older than these
  // pixels; it can no longer be put back.
  dropKept(v);
}

const stillOn = (job) => {
  const { v } = job;
  return !!D && V[v.i] === v && v.region === job && v.inkC === job.of && v.is === job.is;
};

// One slice of the view's region job; the next waits for the next frame.
function regionSlice(v, ms) {
  const job = v.region;
  if (!job) return;
  if (!stillOn(job)) { dropRegion(v); return; }
  if (drawingOn(v)) { requestAnimationFrame(() => regionSlice(v, ms)); return; }
  // A sheet left unused for long (a long pause) is gone: start over on a new one.
  if (job.restart || sheetOf(v) !== job.t) {
    v.region = regionJob(v, job.rects.concat(job.more));
    regionSlice(v, ms);
    return;
  }
  if (!drawSome(job, ms)) { requestAnimationFrame(() => regionSlice(v, REGION_SLICE_MS)); return; }
  layRegion(job);
  v.region = null;
  if (job.more.length) {
    v.region = regionJob(v, job.more);
    requestAnimationFrame(() => regionSlice(v, REGION_SLICE_MS));
  }
}

export function dropRegion(v) {
  v.region = null;
  freeSheet(v);
}

// Redraws the base boxes of view v: at once as far as a slice goes, or
// after the region being drawn, together with whatever else comes.
export function drawRegions(v, boxes) {
  const pg = D.pages[v.i];
  const m = baseMatrix(pg, v.is);
  const rects = boxes.map((b) => pixelRect(m, b, v.inkC.width, v.inkC.height)).filter(Boolean);
  if (!rects.length) return;
  const job = v.region;
  if (job && stillOn(job)) {
    for (const r of rects) job.more.push(r);
    return;
  }
  const t0 = now();
  v.region = regionJob(v, rects);
  regionSlice(v, Math.max(1, REGION_SLICE_MS - (now() - t0)));
}
