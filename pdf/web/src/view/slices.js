// Sliced redraws: the whole redraw of a page view holding much ink (after a
// render, a zoom), drawn into a canvas of its own while the canvas shown so
// far stays on screen; on workers in bands (view/bands.js) or, without
// them, in slices of a few milliseconds on the page's thread, between which
// the page handles input and paints frames. While a pointer operation runs,
// the new canvas waits, so drawing always goes first. The redraw under way
// is the view's v.inkJob until the new canvas takes its place.
//
// A page larger than what the viewer shows of it (zoomed in) draws the part
// on screen first: every item that can reach those pixels, in list order,
// onto a canvas of its own, which then becomes the ink canvas; the old one
// stays under it, stretched, shown only around that part. The rest is drawn
// onto the canvas that takes the place of both: every item that can reach
// beyond that part; the ink canvas's pixels of the part (kept exact by any
// region redraw or stroke meanwhile) are then copied in. All these canvases
// have the page's own pixel grid, and each draws only what can reach its
// part, skipping pieces of pressure strokes that cannot, as a region redraw
// does; so the result is, pixel for pixel, what one pass gives.
import { now } from '../core/util.js';
import { drawWithin, pieceCount, needsScratch, drawPiece, drawItem, TOOLS, paintBox } from '../core/ink.js';
import { reachPx, baseBox, around, seenPart } from '../core/rects.js';
import { $ } from '../ui/dom.js';
import { D, V, active } from '../records.js';
import { setBase, baseMatrix } from './geom.js';
import { soon } from '../ui/tasks.js';
import { pictureWanted } from './pictures.js';
import { drawBands, dropBands, bandsPossible } from './bands.js';
import { paint, freeScratch, layOnto, itemsAt, zero, newCanvas, fitLive, FLUSH_POINTS } from './paint.js';
import { dropKept, dropStepPics } from './undopics.js';
import { dropRegion } from './regions.js';

export const SLICE_MS = 8;           // drawing time per slice of a sliced redraw
export const PAUSE_MS = 40;          // a slice waiting for a pointer operation looks again after this
const SORT_CHUNK = 255;              // items sorted between looks at the clock, less one (a power of two)

// Redraws view v whole from D.ann, to the canvas geometry `g`: on workers
// where there are any, else on the page's thread. `fresh`: the view has
// just come into sight, so the page's thread is busy showing it.
export function startJob(v, g, fresh = false) {
  if (startBands(v, g, fresh)) return;
  startSlices(v, g);
}

// The redraw `job` is still the view's own, and the view still on screen.
export function current(job) {
  const { v } = job;
  return v.inkJob === job && D === job.doc && V[v.i] === v && v.vis;
}

// Lets go of the redraw under way on view v and of everything kept of its
// ink canvas: the region being drawn and the pictures kept for undo.
export function dropInkJob(v) {
  dropKept(v);
  dropRegion(v);
  dropStepPics(v);
  const job = v.inkJob;
  if (!job) return;
  v.inkJob = null;
  if (job.under) flatten(job);
  if (job.c) zero(job.c);
  dropScratch(job);
}

// ---- redraws on workers ----------------------------------------------------
// The bands are drawn from the list as it was handed out. Items appended
// meanwhile (strokes stored) are drawn on top once the bands are in; any
// other change to the list (a region redraw, an undo) hands it out again.

// The bands are handed out once the frame showing the stand-in is painted;
// sorting and packing a page full of ink runs in slices of a few
// milliseconds, so a pen stroke begun meanwhile does not wait for it.
function startBands(v, g, fresh) {
  if (!bandsPossible()) return false;
  const job = { doc: D, v, g, fresh, c: null, ctx: null, under: null, bands: true, list: null, n: 0, restart: false };
  v.inkJob = job;
  requestAnimationFrame(() => setTimeout(() => {
    if (!current(job)) return;
    if (!toWorkers(job)) { v.inkJob = null; startSlices(v, g); }
  }, 0));
  return true;
}

// Hands the page's list out to the workers; false when there are none.
function toWorkers(job) {
  const list = itemsAt(job.g.pg.k), { g } = job, n = list.length;
  const alive = () => current(job) && !job.restart && itemsAt(g.pg.k) === list && list.length >= n;
  const fresh = job.fresh && (g.pg.src ? true : 'blank');
  const p = drawBands(g.W, g.H, baseMatrix(g.pg, g.is), g.is, list, n, alive, fresh);
  if (!p) return false;
  Object.assign(job, { list, n, restart: false });
  p.then((parts) => land(job, parts), () => {
    if (!current(job)) return;
    job.v.inkJob = null;
    startSlices(job.v, job.g);
  });
  return true;
}

function land(job, parts) {
  if (!current(job)) { dropBands(parts); return; }
  const list = itemsAt(job.g.pg.k);
  if (job.restart || list !== job.list || list.length < job.n) {
    dropBands(parts);
    if (!toWorkers(job)) { job.v.inkJob = null; startSlices(job.v, job.g); }
    return;
  }
  if (active.size) { setTimeout(() => land(job, parts), PAUSE_MS); return; }
  const { g } = job;
  const c = newCanvas(g), ctx = c.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  for (const { bm, y0, y1 } of parts) ctx.drawImage(bm, 0, 0, g.W, y1 - y0, 0, y0, g.W, y1 - y0);
  dropBands(parts);
  ctx.imageSmoothingEnabled = true;
  setBase(ctx, g.pg, g.is);
  for (let i = job.n; i < list.length; i++) paint(ctx, list[i]);
  freeScratch();
  Object.assign(job, { c, ctx });
  swapIn(job);
}

// ---- sliced redraws on the page's thread ----------------------------------

function startSlices(v, g) {
  const c = newCanvas(g);
  const job = {
    doc: D, v, g, c, ctx: c.getContext('2d'), list: null, n: 0, todo: null, rest: null, within: null,
    sp: null, r: null, under: null, i: 0, j: 0, st: null, sc: null, restart: true,
  };
  v.inkJob = job;
  soon(() => slice(job));
}

// The pixels of a W x H canvas covering view v's page that lie within the
// viewer; null when that is none of the page or most of it.
function seenRect(v, W, H) {
  const vw = $('#viewer');
  if (!vw) return null;
  const b = vw.getBoundingClientRect();
  const seen = { left: b.left + vw.clientLeft, top: b.top + vw.clientTop, width: vw.clientWidth, height: vw.clientHeight };
  return seenPart(v.el.getBoundingClientRect(), seen, W, H);
}

// A split of the list for a redraw that draws rect r first: `first`, the
// items whose pixels can reach r; `rest`, those whose pixels can reach
// beyond it; each with the base boxes their drawing may be limited to. The
// list is walked in order (so both keep it) by sortFor, in slices.
function splitAt(job, r) {
  const { g } = job;
  const m = baseMatrix(g.pg, g.is);
  const grow = (q) => baseBox(m, q, 1 / g.is);
  return { m, r, at: 0, first: [], rest: [], inR: [grow(r)], outR: around(r, g.W, g.H).map(grow) };
}

// Walks split `sp` on through `list` for up to `ms`; true once it has
// reached the end (items appended later are walked by the next call).
function sortFor(sp, list, ms) {
  const t0 = now(), p = [0, 0, 0, 0], { m, r } = sp;
  while (sp.at < list.length) {
    if ((sp.at & SORT_CHUNK) === 0 && now() - t0 > ms) return false;
    const it = list[sp.at++], b = paintBox(it);
    if (!b) { sp.rest.push(it); continue; }
    reachPx(m, b, p);
    if (p[0] < r[2] && p[2] > r[0] && p[1] < r[3] && p[3] > r[1]) sp.first.push(it);
    if (p[0] < r[0] || p[1] < r[1] || p[2] > r[2] || p[3] > r[3]) sp.rest.push(it);
  }
  return true;
}

function clear(job) {
  const { ctx, g } = job;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, g.W, g.H);
  setBase(ctx, g.pg, g.is);
}

// Starts drawing afresh from `list`: all of it, its part on screen first, or
// (once that part shows) what lies beyond it.
function reset(job, list) {
  clear(job);
  Object.assign(job, { list, n: list.length, i: 0, j: 0, st: null, restart: false });
  dropScratch(job);
  const r = job.under ? job.r : seenRect(job.v, job.g.W, job.g.H);
  const sp = r ? splitAt(job, r) : null;
  if (!sp) Object.assign(job, { sp, r, todo: list, rest: null, within: null });
  else if (job.under) Object.assign(job, { sp, todo: sp.rest, rest: null, within: sp.outR });
  else Object.assign(job, { sp, r, todo: sp.first, rest: sp.rest, within: sp.inR });
}

const pct = (a, n) => (100 * a / n).toFixed(4) + '%';

// The finished part on screen becomes the ink canvas; the old one stays
// under it, clipped to what lies around that part; the rest is drawn next.
function showSeen(job) {
  const { v, g, r } = job;
  const old = v.inkC;
  const [x0, y0, x1, y1] = [pct(r[0], g.W), pct(r[1], g.H), pct(r[2], g.W), pct(r[3], g.H)];
  old.style.clipPath = `polygon(evenodd, 0 0, 100% 0, 100% 100%, 0 100%, 0 0, ${x0} ${y0}, ${x0} ${y1}, ${x1} ${y1}, ${x1} ${y0}, ${x0} ${y0})`;
  v.el.insertBefore(job.c, old.nextSibling);
  dropKept(v);
  Object.assign(v, { inkC: job.c, ictx: job.ctx, is: g.is });
  fitLive(v);
  const c = newCanvas(g);
  Object.assign(job, { under: old, c, ctx: c.getContext('2d'), todo: job.rest, rest: null, within: job.sp.outR });
  Object.assign(job, { i: 0, j: 0, st: null });
  clear(job);
}

// A redraw given up after its part on screen shows: the old picture is
// laid under the ink canvas around that part, which leaves one canvas
// showing what both showed, until the next redraw replaces it.
function flatten(job) {
  const { v, g, r, under } = job;
  job.under = null;
  if (v.inkC && v.ictx) {
    const ctx = v.ictx;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(0, 0, g.W, g.H);
    ctx.rect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    ctx.clip('evenodd');
    ctx.globalCompositeOperation = 'destination-over';
    ctx.drawImage(under, 0, 0, g.W, g.H);
    ctx.restore();
  }
  if (under.parentNode) under.remove();
  zero(under);
}

// A long translucent stroke goes piece by piece onto a scratch layer of the
// job's own (region redraws between slices use the shared one), laid on
// once its last piece is drawn.
function stepLong(job, it) {
  const n = pieceCount(it);
  if (needsScratch(it) && !job.sc) {
    const c = document.createElement('canvas');
    c.width = job.c.width;
    c.height = job.c.height;
    job.sc = c.getContext('2d');
    job.sc.setTransform(job.ctx.getTransform());
  }
  if (job.j === 0) job.st = {};
  drawPiece(job.sc || job.ctx, it, job.j, job.st);
  job.j++;
  if (job.j < n) return false;
  if (job.sc) layOnto(job.ctx)(job.sc, TOOLS[it.tool]);
  dropScratch(job);
  job.j = 0;
  return true;
}

function dropScratch(job) {
  if (job.sc) { zero(job.sc.canvas); job.sc = null; }
}

// Reading one pixel makes the canvas draw what was recorded so far, inside
// this slice, rather than in one long task when the canvas is first shown;
// so a slice measures what its drawing really costs.
const settle = (job) => job.ctx.getImageData(0, 0, 1, 1);

function drawFor(job, list, ms) {
  const t0 = now();
  let pts = 0;
  while (job.i < list.length && now() - t0 < ms) {
    const it = list[job.i];
    try {
      if (pieceCount(it) > 1) {
        const last = stepLong(job, it);
        settle(job);
        if (!last) continue;
      } else {
        // Short items never need the scratch layer.
        if (job.within) drawWithin(job.ctx, it, job.within, null, null);
        else drawItem(job.ctx, it);
        pts += it.t === 's' ? it.p.length / it.d : 4;
        if (pts > FLUSH_POINTS) { settle(job); pts = 0; }
      }
    } catch (e) {
      // A malformed item is skipped (it stays in the list), and so is what
      // of it the scratch layer holds: the next long stroke gets a new one.
      job.j = 0;
      dropScratch(job);
    }
    job.i++;
  }
  settle(job);
}

// Draws for up to `ms`; false once the new canvas has taken its place.
function advance(job, ms) {
  const list = itemsAt(job.g.pg.k);
  // Items appended meanwhile (a stroke stored) come last in list order: a
  // split walks them into its lists; without one they are the list's own.
  if (job.restart || list !== job.list || list.length < job.n) reset(job, list);
  job.n = list.length;
  if (job.sp && !sortFor(job.sp, list, ms)) return true;
  drawFor(job, job.todo, ms);
  if (job.i < job.todo.length) return true;
  if (job.rest) { showSeen(job); return true; }
  swapIn(job);
  return false;
}

function slice(job) {
  if (!current(job)) { if (job.v.inkJob === job) dropInkJob(job.v); return; }
  if (active.size) { setTimeout(() => slice(job), PAUSE_MS); return; }
  if (advance(job, SLICE_MS)) soon(() => slice(job));
}

const WAIT_DONE_MS = 10000;

// Completes view v's redraw, for a command that reads the ink canvas (saving
// the page as a picture). A sliced redraw on the page's thread is finished at
// once (the slices still queued then find their job gone); one that has no
// canvas of its own yet (its bands are being drawn on workers, or the
// picture saved with the notes is being decoded) is waited for, frame by
// frame, for at most WAIT_DONE_MS.
export async function finishSlices(v) {
  const t0 = now();
  for (;;) {
    const job = v.inkJob;
    if (!job || !current(job)) return;
    if (job.ctx) { while (advance(job, Infinity)); return; }
    if (now() - t0 > WAIT_DONE_MS) return;
    await new Promise((r) => requestAnimationFrame(r));
  }
}

function swapIn(job) {
  const { v, c, under, r } = job;
  v.inkJob = null;
  dropKept(v);
  const old = v.inkC;
  if (under) {
    const w = r[2] - r[0], h = r[3] - r[1];
    job.ctx.setTransform(1, 0, 0, 1, 0, 0);
    job.ctx.clearRect(r[0], r[1], w, h);
    job.ctx.drawImage(old, r[0], r[1], w, h, r[0], r[1], w, h);
    setBase(job.ctx, job.g.pg, job.g.is);
    under.remove();
    zero(under);
  }
  if (old && old.parentNode === v.el) v.el.replaceChild(c, old);
  else v.el.appendChild(c);
  if (old) zero(old);
  v.inkC = c;
  v.ictx = job.ctx;
  v.is = job.g.is;
  fitLive(v);
  pictureWanted();
}
