// The ink canvas of a page view: whole redraws and redraws of one region.
//
// A whole redraw of a page holding little ink is drawn at once. A page
// holding much ink is drawn into a canvas of its own, on workers in bands
// (view/bands.js) or, without them, in slices of a few milliseconds between
// which the page handles input and paints frames. Meanwhile the canvas shown
// so far stays on screen: after a zoom it is at once replaced by a copy
// scaled to the new pixel size, so the ink shows at the new scale in the
// first frame (soft) and pen strokes land on the new grid, until the exact
// drawing takes its place. While a pointer operation runs, the new canvas
// waits, so drawing always goes first.
//
// A page of much ink shown at opening may instead get the picture of its
// ink kept from before (view/pictures.js), when that still fits.
//
// A change to a few items (undo, redo, an eraser sample, a cancelled stroke)
// redraws only the region it touched: small boxes along the items that came
// or went, whose pixels are drawn afresh from every item that can reach them
// (found through the page's box index), in list order.
import { now } from '../core/util.js';
import { drawWhole, drawWithin, pieceCount, needsScratch, drawPiece, drawItem, TOOLS, inkWeight, unionBox, paintBox } from '../core/ink.js';
import { boxIndex } from '../core/boxes.js';
import { $ } from '../ui/dom.js';
import { D, V, active } from '../records.js';
import { viewSize, setBase, baseMatrix, tScale } from './geom.js';
import { pictureFor, pictureLaid, dropPicture, watchPictures, pictureWanted, stampOf } from './pictures.js';
import { drawBands, dropBands, bandsPossible, reachPx, baseBox, AA_PX } from './bands.js';

export const SYNC_POINTS = 20000;    // a page with fewer points is redrawn at once
export const SLICE_MS = 8;           // drawing time per slice of a sliced redraw
export const PAUSE_MS = 40;          // a slice waiting for a pointer operation looks again after this
export const FLUSH_POINTS = 600;     // points drawn between measurements within a slice
export const TILE_KEEP_MS = 3000;    // the region tile is freed after this long unused

const itemsAt = (k) => (Array.isArray(D.ann[k]) ? D.ann[k] : []);
const zero = (c) => { c.width = 0; c.height = 0; };

const weight = inkWeight;

// ---- scratch layer for translucent long strokes ----------------------------

let scratchC = null;

function scratchOf(ctx) {
  return () => {
    const c = ctx.canvas;
    if (!scratchC) scratchC = document.createElement('canvas');
    if (scratchC.width !== c.width || scratchC.height !== c.height) {
      scratchC.width = c.width;
      scratchC.height = c.height;
    }
    const s = scratchC.getContext('2d');
    s.setTransform(1, 0, 0, 1, 0, 0);
    s.clearRect(0, 0, c.width, c.height);
    s.setTransform(ctx.getTransform());
    return s;
  };
}

function layOnto(ctx) {
  return (sctx, alpha) => {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = alpha;
    ctx.drawImage(sctx.canvas, 0, 0);
    ctx.restore();
  };
}

function freeScratch() {
  if (scratchC) { zero(scratchC); scratchC = null; }
}

// Draws an item whole, or only what of it can reach the base box `within`.
function paint(ctx, it, within) {
  try {
    if (within) drawWithin(ctx, it, within, scratchOf(ctx), layOnto(ctx));
    else drawWhole(ctx, it, scratchOf(ctx), layOnto(ctx));
  } catch (e) { /* a malformed item is skipped, never dropped */ }
}

// A stored item drawn whole onto any context set to base coordinates (the
// thumbnails): long strokes in pieces, as on the page.
export const paintWhole = (ctx, it) => paint(ctx, it, null);

// ---- whole redraws ---------------------------------------------------------

function geometry(v) {
  const pg = D.pages[v.i];
  const vs = viewSize(pg);
  const s = v.rz || tScale(pg);
  const W = Math.max(1, Math.floor(vs.w * s));
  const H = Math.max(1, Math.floor(vs.h * s));
  return { pg, W, H, is: W / vs.w };
}

function fitLive(v) {
  const c = v.inkC;
  if (v.liveC && (v.liveC.width !== c.width || v.liveC.height !== c.height)) {
    v.liveC.width = c.width;
    v.liveC.height = c.height;
  }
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
  if (weight(itemsAt(g.pg.k)) < SYNC_POINTS) { drawNow(v, g); return; }
  const fresh = shown(v, g);
  if (fresh) fitLive(v);
  const pic = pictureFor(g.pg.k, stampOf(g.pg, g.W, g.H, g.is));
  if (pic) { startPicture(v, g, pic, fresh); return; }
  if (!fresh) stretchTo(v, g);
  startJob(v, g);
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

// ---- kept pictures ---------------------------------------------------------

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
    startJob(v, g);
  };
  pic.bm.then((bm) => {
    const ok = !!bm && current(job) && !job.restart;
    if (ok) lay(v, g, bm, pic.exact, fresh);
    if (bm) bm.close();
    if (ok && pic.exact) { v.inkJob = null; pictureLaid(v); return; }
    redraw();
  }, redraw);
}

// ---- sliced redraws --------------------------------------------------------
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

export const SEEN_SHARE = 0.5;  // a page showing less than this share of itself draws that part first
const SORT_CHUNK = 255;         // items sorted between looks at the clock, less one (a power of two)

const channel = new MessageChannel();
const queued = [];
channel.port1.onmessage = () => { const f = queued.shift(); if (f) f(); };
function soon(f) { queued.push(f); channel.port2.postMessage(0); }

function newCanvas(g) {
  const c = document.createElement('canvas');
  c.className = 'ink';
  c.width = g.W;
  c.height = g.H;
  return c;
}

function startJob(v, g) {
  if (startBands(v, g)) return;
  startSlices(v, g);
}

// ---- redraws on workers ----------------------------------------------------
// The bands are drawn from the list as it was handed out. Items appended
// meanwhile (strokes stored) are drawn on top once the bands are in; any
// other change to the list (a region redraw, an undo) hands it out again.

// The bands are handed out once the frame showing the stand-in is painted;
// sorting and packing a page full of ink runs in slices of a few
// milliseconds, so a pen stroke begun meanwhile does not wait for it.
function startBands(v, g) {
  if (!bandsPossible()) return false;
  const job = { doc: D, v, g, c: null, ctx: null, under: null, bands: true, list: null, n: 0, restart: false };
  v.inkJob = job;
  requestAnimationFrame(() => setTimeout(() => {
    if (!current(job)) return;
    if (!handOut(job)) { v.inkJob = null; startSlices(v, g); }
  }, 0));
  return true;
}

function handOut(job) {
  const list = itemsAt(job.g.pg.k), { g } = job, n = list.length;
  const p = drawBands(g.W, g.H, baseMatrix(g.pg, g.is), g.is, list, n, () => current(job) && !job.restart && itemsAt(g.pg.k) === list && list.length >= n);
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
    if (!handOut(job)) { job.v.inkJob = null; startSlices(job.v, job.g); }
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

export function dropInkJob(v) {
  dropKept(v);
  dropRegion(v);
  dropStepPics(v);
  const job = v.inkJob;
  if (!job) return;
  v.inkJob = null;
  if (job.under) flatten(job);
  if (job.c) zero(job.c);
  if (job.sc) zero(job.sc.canvas);
}

function current(job) {
  const { v } = job;
  return v.inkJob === job && D === job.doc && V[v.i] === v && v.vis;
}

// The pixels of a W x H canvas covering view v's page that lie within the
// viewer, [x0, y0, x1, y1]; null when that is none of the page or most of it.
function seenRect(v, W, H) {
  const vw = $('#viewer');
  const r = v.el.getBoundingClientRect();
  if (!vw || !(r.width > 0 && r.height > 0)) return null;
  const b = vw.getBoundingClientRect();
  const left = b.left + vw.clientLeft, top = b.top + vw.clientTop;
  const kx = W / r.width, ky = H / r.height;
  const x0 = Math.max(0, Math.floor((Math.max(left, r.left) - r.left) * kx));
  const y0 = Math.max(0, Math.floor((Math.max(top, r.top) - r.top) * ky));
  const x1 = Math.min(W, Math.ceil((Math.min(left + vw.clientWidth, r.right) - r.left) * kx));
  const y1 = Math.min(H, Math.ceil((Math.min(top + vw.clientHeight, r.bottom) - r.top) * ky));
  if (x1 <= x0 || y1 <= y0 || (x1 - x0) * (y1 - y0) > SEEN_SHARE * W * H) return null;
  return [x0, y0, x1, y1];
}

// The pixels of a W x H canvas around rect r, as up to four rects.
function around(r, W, H) {
  const [x0, y0, x1, y1] = r;
  return [[0, 0, W, y0], [0, y1, W, H], [0, y0, x0, y1], [x1, y0, W, y1]].filter((q) => q[2] > q[0] && q[3] > q[1]);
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
  if (job.sc) { zero(job.sc.canvas); job.sc = null; }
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
  if (job.sc) {
    layOnto(job.ctx)(job.sc, TOOLS[it.tool]);
    zero(job.sc.canvas);
    job.sc = null;
  }
  job.j = 0;
  return true;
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
    } catch (e) { job.j = 0; /* a malformed item is skipped, never dropped */ }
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

// Completes view v's sliced redraw at once, for a command that reads the
// ink canvas (saving the page as a picture); the slices still queued then
// find their job gone.
export function finishInk(v) {
  const job = v.inkJob;
  if (job && current(job)) while (advance(job, Infinity));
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

// ---- region redraws --------------------------------------------------------

// The canvas pixels [x0, y0, x1, y1] that a base box covers, grown for
// antialiasing and clipped to the canvas; null when nothing is left.
function pixelRect(v, pg, b) {
  const m = baseMatrix(pg, v.is);
  const xs = [], ys = [];
  for (const [x, y] of [[b[0], b[1]], [b[2], b[1]], [b[0], b[3]], [b[2], b[3]]]) {
    xs.push(m[0] * x + m[2] * y + m[4]);
    ys.push(m[1] * x + m[3] * y + m[5]);
  }
  const x0 = Math.max(0, Math.floor(Math.min(...xs)) - AA_PX);
  const y0 = Math.max(0, Math.floor(Math.min(...ys)) - AA_PX);
  const x1 = Math.min(v.inkC.width, Math.ceil(Math.max(...xs)) + AA_PX);
  const y1 = Math.min(v.inkC.height, Math.ceil(Math.max(...ys)) + AA_PX);
  return x1 > x0 && y1 > y0 ? [x0, y0, x1, y1] : null;
}

// The boxes' pixels are drawn afresh on a tile canvas of the ink canvas's
// size with the same matrix: each box's pixels are cleared there, every item
// whose paint box meets one of the boxes is drawn, in list order, each once,
// and the boxes' pixels then replace those of the ink canvas. The tile must
// be the very same pixel grid: a clip, or a smaller tile moved by whole
// pixels, changes how the canvas antialiases paths that cross its edge.
//
// On a page full of ink a region meets thousands of items (an eraser drag
// takes dozens of strokes a frame, each lying over dozens of others), more
// than one frame can draw. So a region is drawn in slices of REGION_SLICE_MS,
// one per animation frame, the first at once; what changes meanwhile is
// gathered and drawn as the next region once this one is laid on. A tile
// stays with its view until it has been unused for TILE_KEEP_MS.
export const REGION_SLICE_MS = 20;

const tiles = new Map();   // view -> { c, timer }

function tileOf(v) {
  let t = tiles.get(v);
  if (!t) { t = { c: document.createElement('canvas'), timer: 0 }; tiles.set(v, t); }
  const c = v.inkC;
  if (t.c.width !== c.width || t.c.height !== c.height) {
    t.c.width = c.width;
    t.c.height = c.height;
  }
  clearTimeout(t.timer);
  t.timer = setTimeout(() => freeTile(v), TILE_KEEP_MS);
  return t.c.getContext('2d');
}

function freeTile(v) {
  const t = tiles.get(v);
  if (!t) return;
  clearTimeout(t.timer);
  zero(t.c);
  tiles.delete(v);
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
  const t = tileOf(v);
  t.setTransform(1, 0, 0, 1, 0, 0);
  for (const r of rects) t.clearRect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
  t.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  return {
    v, of: v.inkC, is: v.is, rects, more, t, i: 0, restart: false,
    order: meeting(boxIndex(D, pg.k, list), qs),
  };
}

const settleTile = (job) => job.t.getImageData(0, 0, 1, 1);

// Draws the job's items for about `ms`; true once all are drawn.
function drawSome(job, ms) {
  const t0 = now();
  let pts = 0;
  while (job.i < job.order.length) {
    const [it, bs] = job.order[job.i++];
    paint(job.t, it, bs);
    pts += weight([it]);
    if (pts > FLUSH_POINTS) {
      settleTile(job);
      pts = 0;
      if (now() - t0 > ms) break;
    }
  }
  freeScratch();
  if (job.i < job.order.length) return false;
  settleTile(job);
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

// A stroke or shape under way on the view draws onto its canvas (at once or
// when it ends).
function drawingOn(v) {
  for (const st of active.values()) if (st.v === v && (st.kind === 'ink' || st.kind === 'shape')) return true;
  return false;
}

// One slice of the view's region job; the next waits for the next frame.
function regionSlice(v, ms) {
  const job = v.region;
  if (!job) return;
  if (!stillOn(job)) { dropRegion(v); return; }
  if (drawingOn(v)) { requestAnimationFrame(() => regionSlice(v, ms)); return; }
  // A tile left unused for long (a long pause) is gone: start over on a new one.
  if (job.restart || tileOf(v) !== job.t) {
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

function dropRegion(v) {
  v.region = null;
  freeTile(v);
}

// Redraws the pixel rectangles of view v: at once as far as a slice goes,
// or after the region being drawn, together with whatever else comes.
function drawRegions(v, boxes) {
  const pg = D.pages[v.i];
  const rects = boxes.map((b) => pixelRect(v, pg, b)).filter(Boolean);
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

export const MAX_REGIONS = 400;  // boxes beyond this are merged pairwise
export const WHOLE_SHARE = 1.5;  // boxes (summed) over this share of the page: the whole page
const MERGE_LOOK = 8;            // boxes looked back at for a merge

const area = (b) => (b[2] - b[0]) * (b[3] - b[1]);

// Boxes in order of their left edge, each merged into one of the few before
// it where their union covers no more than the two did apart: the many
// overlapping boxes of the strokes an eraser took become a few, which the
// index searches once each.
function mergeClose(boxes) {
  const out = [];
  for (const b of boxes.slice().sort((p, q) => p[0] - q[0])) {
    let j = out.length - 1;
    for (; j >= 0 && j >= out.length - MERGE_LOOK; j--) {
      const u = unionBox([out[j], b]);
      if (area(u) <= area(out[j]) + area(b)) { out[j] = u; break; }
    }
    if (j < 0 || j < out.length - MERGE_LOOK) out.push(b);
  }
  return out;
}

// Neighbours (in order of their left edge) merged two by two.
function halve(boxes) {
  const out = [];
  for (let i = 0; i < boxes.length; i += 2) out.push(boxes[i + 1] ? unionBox([boxes[i], boxes[i + 1]]) : boxes[i]);
  return out;
}

// A change's region as boxes to redraw, or null for the whole page.
function regionOf(pg, region) {
  if (!region) return null;
  let boxes = typeof region[0] === 'number' ? [region] : region.filter(Boolean);
  if (boxes.length > 1) boxes = mergeClose(boxes);
  while (boxes.length > MAX_REGIONS) boxes = halve(boxes);
  let sum = 0;
  for (const b of boxes) sum += area(b);
  return sum > WHOLE_SHARE * pg.w * pg.h ? null : boxes;
}

// Page view v's ink changed within `region`, a base box [x0, y0, x1, y1] or
// a list of them, or anywhere when `region` is null: redraws that much of
// its ink canvas now (a whole page of much ink in slices). A view without an
// ink canvas is left alone: its next render draws it. A sliced redraw in
// progress starts over, since the list it draws changed.
export function repaint(v, region) {
  if (!D || !v || !v.inkC) return;
  dropKept(v);
  dropPicture(D.pages[v.i].k);
  const boxes = regionOf(D.pages[v.i], region);
  if (!boxes) { drawInk(v); return; }
  drawRegions(v, boxes);
  if (v.inkJob && boxes.length) v.inkJob.restart = true;
}

// An item was drawn straight onto view v's ink canvas, or taken off it: a
// region being drawn starts over with the list as it is now.
function restartRegion(v) {
  if (v.region) v.region.restart = true;
}

// The same by page index, for the views on screen: what commands that change
// a page's ink (clearing it, for one) call after changing D.ann.
export function repaintPage(i, region) {
  const v = V[i];
  if (v && v.vis) repaint(v, region);
}

// ---- the picture before the newest item ------------------------------------
// Undoing the newest stroke of a page full of ink would redraw every item
// along its path. So when a stroke or shape begins on such a page, the ink
// canvas as it is then is kept; undoing that very item while nothing else
// has changed puts the kept pixels back in its boxes, which is exactly what
// a redraw without it gives. Redoing an item that goes back to the end of
// the list draws it on top, again exactly what a redraw gives.

function dropKept(v) {
  if (v.kept) { zero(v.kept.c); v.kept = null; }
}

// Copies the pixels of picture c within the boxes onto view v's ink canvas.
function putBack(v, c, boxes) {
  const pg = D.pages[v.i];
  const ctx = v.ictx;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = false;
  for (const b of regionOf(pg, boxes) || [[0, 0, pg.w, pg.h]]) {
    const r = pixelRect(v, pg, b);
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

// Called when a stroke or a shape begins on view v.
export function keepInk(v) {
  dropKept(v);
  if (!D || !v.inkC || weight(itemsAt(D.pages[v.i].k)) < SYNC_POINTS) return;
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

const complete = (v) => !v.inkJob && !v.region && !waiting.has(v) && !drawingOn(v);

// Called when eraser operation st begins on view v (before it is active).
export function keepBeforeStep(v, st) {
  dropStepPics(v);
  for (const o of active.values()) if (o.v === v) return;
  if (!D || !v.inkC || !complete(v) || weight(itemsAt(D.pages[v.i].k)) < SYNC_POINTS) return;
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

watchPictures((v) => !v.inkJob && !v.region && !waiting.has(v), (list) => weight(list) >= SYNC_POINTS);

// Runs the view's waiting redraw now, if any.
export function flushRedraw(v) {
  if (!waiting.has(v)) return;
  const box = waiting.get(v);
  waiting.delete(v);
  if (D && V[v.i] === v && v.vis) repaint(v, box);
}
