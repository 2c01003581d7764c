// The ink canvas of a page view: where its redraws start. A render (at
// opening, after a zoom) redraws it whole; a change of the page's ink
// redraws the region it touched, now or at the next frame.
//
// A whole redraw of a page holding little ink is drawn at once. A page
// holding much ink is drawn into a canvas of its own, in slices or on
// workers (view/slices.js). Meanwhile the canvas shown so far stays on
// screen: after a zoom it is at once replaced by a copy scaled to the new
// pixel size, so the ink shows at the new scale in the first frame (soft)
// and pen strokes land on the new grid, until the exact drawing takes its
// place.
//
// A page of much ink shown at opening may instead get the picture of its
// ink saved with the notes (view/pictures.js), when that still fits.
//
// A change to a few items (undo, redo, an eraser sample, a cancelled stroke)
// redraws only the region it touched (view/regions.js); undoing the newest
// item or an eraser drag may put back a picture kept for undo instead
// (view/undopics.js).
import { regionBoxes } from '../core/rects.js';
import { D, V } from '../records.js';
import { viewSize, setBase, tScale } from './geom.js';
import { pictureFor, pictureLaid, dropPicture, watchPictures, stampOf } from './pictures.js';
import { paint, freeScratch, itemsAt, zero, newCanvas, fitLive, heavy } from './paint.js';
import { dropKept, watchRedraws } from './undopics.js';
import { drawRegions } from './regions.js';
import { startJob, current, dropInkJob } from './slices.js';

// ---- whole redraws ---------------------------------------------------------

function geometry(v) {
  const pg = D.pages[v.i];
  const vs = viewSize(pg);
  const s = v.rz || tScale(pg);
  const W = Math.max(1, Math.floor(vs.w * s));
  const H = Math.max(1, Math.floor(vs.h * s));
  return { pg, W, H, is: W / vs.w };
}

// The canvas on screen, made on first use (empty until drawn).
function shown(v, g) {
  if (v.inkC) return false;
  v.inkC = document.createElement('canvas');
  v.inkC.className = 'ink';
  v.inkC.width = g.W;
  v.inkC.height = g.H;
  v.ictx = v.inkC.getContext('2d');
  v.el.appendChild(v.inkC);
  v.is = g.is;
  setBase(v.ictx, g.pg, v.is);
  return true;
}

function drawNow(v, g) {
  shown(v, g);
  const c = v.inkC, ctx = v.ictx;
  if (c.width !== g.W || c.height !== g.H) {
    c.width = g.W;
    c.height = g.H;
  } else {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, g.W, g.H);
  }
  v.is = g.is;
  setBase(ctx, g.pg, v.is);
  for (const it of itemsAt(g.pg.k)) paint(ctx, it);
  freeScratch();
  fitLive(v);
}

// Redraws the whole ink canvas of a view from D.ann: at once for a page of
// little ink, else in slices (v.inkJob is set until the new canvas shows).
export function drawInk(v) {
  if (!D) return;
  const g = geometry(v);
  dropInkJob(v);
  if (!heavy(itemsAt(g.pg.k))) { drawNow(v, g); return; }
  const fresh = shown(v, g);
  if (fresh) fitLive(v);
  const pic = pictureFor(g.pg.k, stampOf(g.pg, g.W, g.H, g.is));
  if (pic) { startPicture(v, g, pic, fresh); return; }
  if (!fresh) stretchTo(v, g);
  startJob(v, g, fresh);
}

// Replaces the ink canvas of another pixel size with a copy of it scaled to
// the new one: a stand-in shown until the exact drawing is complete.
function stretchTo(v, g) {
  const old = v.inkC;
  if (old.width === g.W && old.height === g.H) return;
  const c = newCanvas(g), ctx = c.getContext('2d');
  ctx.drawImage(old, 0, 0, g.W, g.H);
  if (old.parentNode === v.el) v.el.replaceChild(c, old);
  else v.el.appendChild(c);
  zero(old);
  dropKept(v);
  Object.assign(v, { inkC: c, ictx: ctx, is: g.is });
  setBase(ctx, g.pg, g.is);
  fitLive(v);
}

// ---- pictures saved with the notes -------------------------------------------

// Lays a decoded picture on: as the ink itself when it fits exactly, else
// stretched over a canvas that shows nothing yet.
function lay(v, g, bm, exact, fresh) {
  const c = v.inkC, ctx = v.ictx;
  if (!exact && !fresh) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (exact) {
    if (c.width !== g.W || c.height !== g.H) {
      c.width = g.W;
      c.height = g.H;
    } else ctx.clearRect(0, 0, g.W, g.H);
    ctx.drawImage(bm, 0, 0);
  } else ctx.drawImage(bm, 0, 0, c.width, c.height);
  ctx.restore();
  if (!exact) return;
  v.is = g.is;
  setBase(ctx, g.pg, v.is);
  fitLive(v);
}

// The picture is decoded off the page's thread (begun as it arrived);
// meanwhile the view counts as being drawn (v.inkJob). A picture that only
// stands in, or one the ink changed under before it was laid on, is
// followed by a whole redraw.
function startPicture(v, g, pic, fresh) {
  const job = { doc: D, v, g, c: null, restart: false };
  v.inkJob = job;
  const redraw = () => {
    if (v.inkJob !== job) return;
    v.inkJob = null;
    startJob(v, g, fresh);
  };
  pic.bm.then((bm) => {
    const ok = !!bm && current(job) && !job.restart;
    if (ok) lay(v, g, bm, pic.exact, fresh);
    if (bm) bm.close();
    if (ok && pic.exact) { v.inkJob = null; pictureLaid(v); return; }
    redraw();
  }, redraw);
}

// ---- redraws after a change ------------------------------------------------

// Page view v's ink changed within `region`, a base box [x0, y0, x1, y1] or
// a list of them, or anywhere when `region` is null: redraws that much of
// its ink canvas now (a whole page of much ink in slices). A view without an
// ink canvas is left alone: its next render draws it. A sliced redraw in
// progress starts over, since the list it draws changed.
export function repaint(v, region) {
  if (!D || !v || !v.inkC) return;
  dropKept(v);
  const pg = D.pages[v.i];
  dropPicture(pg.k);
  const boxes = regionBoxes(region, pg.w, pg.h);
  if (!boxes) { drawInk(v); return; }
  drawRegions(v, boxes);
  if (v.inkJob && boxes.length) v.inkJob.restart = true;
}

// The same by page index, for the views on screen: what commands that change
// a page's ink (clearing it, for one) call after changing D.ann.
export function repaintPage(i, region) {
  const v = V[i];
  if (v && v.vis) repaint(v, region);
}

// ---- coalesced redraws -----------------------------------------------------

const waiting = new Map();   // view -> boxes to redraw (null: all of it)

const asList = (r) => (!r ? null : typeof r[0] === 'number' ? [r] : r);

// Redraws the view's `region` (as for repaint; null: all of it) at the next
// animation frame; several requests in one frame cost one redraw.
export function redrawSoon(v, region = null) {
  const r = asList(region);
  if (waiting.has(v)) {
    const w = waiting.get(v);
    waiting.set(v, w && r ? w.concat(r) : null);
    return;
  }
  waiting.set(v, r);
  requestAnimationFrame(() => flushRedraw(v));
}

// Runs the view's waiting redraw now, if any.
export function flushRedraw(v) {
  if (!waiting.has(v)) return;
  const box = waiting.get(v);
  waiting.delete(v);
  if (D && V[v.i] === v && v.vis) repaint(v, box);
}

// A view's ink canvas is settled when no redraw of it is under way or
// waiting: only then are pictures of it kept, with the notes or for undo.
const settled = (v) => !v.inkJob && !v.region && !waiting.has(v);
watchPictures(settled, heavy);
watchRedraws(settled);
