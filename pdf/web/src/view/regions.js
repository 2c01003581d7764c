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
//
// Where there are workers, a region is drawn on them instead, cut into
// parts of about equal ink (view/regionwork.js): the page's thread only
// finds the items, packs them and lays the pictures on, so the frames of an
// eraser drag stay free for input. Regions on workers make a chain, its
// view's v.region until the last of its pictures is laid on: a few regions
// are out at once and laid on in order, what comes beyond them gathered for
// the next one; should a worker fail, the chain's regions are drawn on the
// page's thread.
import { now } from '../core/util.js';
import { itemWeight } from '../core/ink.js';
import { boxIndex } from '../core/boxes.js';
import { baseBox, pixelRect } from '../core/rects.js';
import { D, V } from '../records.js';
import { baseMatrix } from './geom.js';
import { paint, freeScratch, itemsAt, zero, drawingOn, heavy, FLUSH_POINTS } from './paint.js';
import { dropKept } from './undopics.js';
import { drawRegionParts, dropParts, packParts, regionWorkers, warmRegionWorkers } from './regionwork.js';
import { HAND_MS } from './bands.js';
import { nextTask } from '../ui/tasks.js';

export const REGION_SLICE_MS = 20;
export const SHEET_KEEP_MS = 3000;    // the region sheet is freed after this long unused
export const WORKER_POINTS = 12000;  // a region whose items hold fewer points is drawn on the page's thread, at once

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
    pts += itemWeight(it);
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
  if (!job || job.workers) return;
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
  if (job.more.length && !onWorkers(v, job.more)) {
    v.region = regionJob(v, job.more);
    requestAnimationFrame(() => regionSlice(v, REGION_SLICE_MS));
  }
}

// ---- regions on workers ----------------------------------------------------

// Pixel rectangles cut into up to k parts of about equal work: slabs
// across the axis they spread over most, each rectangle cut at the slabs'
// edges, the slabs' edges set by the ink of the items to draw (index
// entries `ents`, of weights `ws`) about their middles. A part's pixels are exact
// whatever its shape, so one rectangle alone (the first sample of a drag)
// is shared out as well. Each part is a list of [rectangle, j], j the
// position in `rects` of the rectangle it was cut from.
const SLAB_STEP = 8;   // pixels per step of the cut

function cutRects(rects, k, ents, ws, m) {
  if (k <= 1) return [rects.map((r, j) => [r, j])];
  let x0 = Infinity, y0 = Infinity, x1 = 0, y1 = 0;
  for (const r of rects) {
    x0 = Math.min(x0, r[0]); y0 = Math.min(y0, r[1]); x1 = Math.max(x1, r[2]); y1 = Math.max(y1, r[3]);
  }
  // Along x: a = 0, 2; along y: a = 1, 3.
  const a = x1 - x0 >= y1 - y0 ? 0 : 1, lo = a ? y0 : x0, hi = a ? y1 : x1;
  const hist = new Float64Array(Math.ceil((hi - lo) / SLAB_STEP) + 1);
  let total = 0;
  ents.forEach((e, i) => {
    const x = (e.minX + e.maxX) / 2, y = (e.minY + e.maxY) / 2;
    const q = a ? m[1] * x + m[3] * y + m[5] : m[0] * x + m[2] * y + m[4];
    hist[Math.floor((Math.min(hi, Math.max(lo, q)) - lo) / SLAB_STEP)] += ws[i];
    total += ws[i];
  });
  const cuts = [lo];
  let sum = 0;
  for (let b = 0; b < hist.length && cuts.length < k; b++) {
    sum += hist[b];
    const at = Math.min(hi, lo + (b + 1) * SLAB_STEP);
    if (sum >= (total * cuts.length) / k && at < hi && at > cuts[cuts.length - 1]) cuts.push(at);
  }
  cuts.push(hi);
  const out = [];
  for (let j = 0; j + 1 < cuts.length; j++) {
    const part = [];
    rects.forEach((r, i) => {
      const q0 = Math.max(r[a], cuts[j]), q1 = Math.min(r[a + 2], cuts[j + 1]);
      if (q1 <= q0) return;
      const c = r.slice();
      c[a] = q0;
      c[a + 2] = q1;
      part.push([c, i]);
    });
    if (part.length) out.push(part);
  }
  return out;
}

// Regions on workers go through a chain, the view's v.region while any is
// under way. Each region of an eraser drag (one a frame) becomes a job of
// the chain at once, up to IN_FLIGHT of them, so none waits for the one
// before to be drawn; what comes beyond them is gathered in `more` and
// becomes one job when one lands. The page's thread does its part of the
// jobs one after the other, in tasks of its own rather than in the frame
// that made the change: finding the items, cutting the region into parts
// and packing them, in slices that share one budget per task (HAND_MS, as
// view/bands.js hands out bands), so that no task of a drag holds the
// thread for long. The pictures are laid on in the order the jobs were
// made, which is the order of the changes. An item drawn straight onto the ink canvas
// meanwhile (`restart`) makes the chain's regions be drawn again from the
// list as it is then.
export const IN_FLIGHT = 3;
export const FIND_NOW = 4000;   // index entries the first region looks at in its frame, at most

// Starts the region of pixel rectangles `rects` of view v on workers, as a
// new chain; false when there are none to draw it, or it meets so little
// ink that it is drawn at once. To tell, its items are looked for at once
// until WORKER_POINTS of ink are found, or FIND_NOW entries have been
// looked at (rectangles that overlap much find the same items again and
// again): the region is then taken to be large, and the rest of its items
// are found with its job.
function onWorkers(v, rects) {
  const c = v.inkC;
  if (!regionWorkers(c.width, c.height) || !heavy(itemsAt(D.pages[v.i].k))) return false;
  const f = finder(v, rects);
  const small = () => f.pts() < WORKER_POINTS && f.seen() < FIND_NOW;
  if (f.some(small) && small()) return false;
  const chain = { v, of: c, is: v.is, workers: true, restart: false, jobs: [], more: [], busy: false };
  v.region = chain;
  addJob(chain, rects, f);
  return true;
}

// The search for the items of region `rects` of view v, a few rectangles
// at a time (some); done() then gives `order` as meeting gives it, for
// each rectangle the index entries whose boxes meet it (`per`), the list
// positions of the entries still on the page (`pos`), those entries in
// order (`ents`) and their weights (`ws`). Erasing may change the page
// between two searches: the items are put in the order of the list as it
// is once all are found, and those gone meanwhile are left out. An item
// come meanwhile lies within the region of the change that brought it, a
// later job of the chain, laid on after this one; so does every pixel of
// an item gone meanwhile.
function finder(v, rects) {
  const pg = D.pages[v.i];
  const m = baseMatrix(pg, v.is);
  const grow = (r) => baseBox(m, r, 1 / v.is);
  const qs = rects.map(grow);
  const found = new Map(), per = new Array(qs.length);
  const index = () => boxIndex(D, pg.k, itemsAt(pg.k));
  const weight = (e) => itemWeight(e.it);
  let j = 0, sum = 0, seen = 0;
  return {
    pts: () => sum,
    seen: () => seen,
    // Searches rectangles while more() allows, at least one; true once all are.
    some(more) {
      const ix = index();
      while (j < qs.length) {
        const q = qs[j], es = ix.search(...q);
        per[j++] = es;
        seen += es.length;
        for (const e of es) {
          const l = found.get(e);
          if (l) l.push(q); else { found.set(e, [q]); sum += weight(e); }
        }
        if (!more()) break;
      }
      return j >= qs.length;
    },
    done() {
      // The entries as the index holds them now: the same, or the item's
      // new entry where the index was built again meanwhile.
      const ix = index();
      const pos = new Map(), live = [];
      for (const e of found.keys()) {
        const cur = ix.current(e);
        if (!cur) continue;
        pos.set(e, cur.i);
        live.push(e);
      }
      live.sort((a, b) => pos.get(a) - pos.get(b));
      const ws = live.map(weight);
      return { m, grow, order: live.map((e) => [e.it, found.get(e)]), per, pos, ents: live, ws };
    },
  };
}

// The items of region `rects` of view v (as finder's done gives them),
// found in slices of the budget `clock`, the search `f` perhaps begun
// already; null once `alive()` turned false.
async function findItems(v, rects, alive, clock, f = finder(v, rects)) {
  while (!f.some(() => now() - clock.t0 <= HAND_MS)) {
    await nextTask();
    if (!alive()) return null;
    clock.t0 = now();
  }
  return f.done();
}

const meets = (e, q) => e.minX <= q[2] && e.minY <= q[3] && e.maxX >= q[0] && e.maxY >= q[1];

// The region's items cut into parts for the workers: each part's items
// are those whose boxes meet the grown rectangles of the part, found among
// the entries of the rectangles they were cut from; a part at a time
// within the budget `clock`, null once `alive()` turned false. The items
// were found at one moment (`pos`), which the parts keep to.
async function cutParts(v, rects, found, alive, clock) {
  const c = v.inkC, n = regionWorkers(c.width, c.height);
  const cut = cutRects(rects, n, found.ents, found.ws, found.m);
  if (cut.length === 1) return [{ rects, order: found.order }];
  const parts = [];
  for (const part of cut) {
    if (now() - clock.t0 > HAND_MS) {
      await nextTask();
      if (!alive()) return null;
      clock.t0 = now();
    }
    const got = new Map();
    for (const [r, j] of part) {
      const q = found.grow(r);
      for (const e of found.per[j]) {
        if (!found.pos.has(e) || !meets(e, q)) continue;
        const l = got.get(e);
        if (l) l.push(q); else got.set(e, [q]);
      }
    }
    const order = Array.from(got.keys()).sort((a, b) => found.pos.get(a) - found.pos.get(b)).map((e) => [e.it, got.get(e)]);
    parts.push({ rects: part.map(([r]) => r), order });
  }
  return parts;
}

// A new job of the chain for `rects` (its items looked for already, or
// not), done after those before it.
function addJob(chain, rects, finding = null) {
  chain.jobs.push({ rects, finding, sent: false, got: null });
  pump(chain);
}

const jobLive = (chain, job) => stillOn(chain) && !chain.restart && chain.jobs.includes(job);

// Does the page's thread's part of the chain's jobs, one after the other,
// each begun in a task of its own.
async function pump(chain) {
  if (chain.busy) return;
  chain.busy = true;
  try {
    for (;;) {
      await nextTask();
      if (!stillOn(chain)) return;
      if (chain.restart) { restartChain(chain); return; }
      const job = chain.jobs.find((j) => !j.sent);
      if (!job) return;
      const clock = { t0: now() };
      const { v } = chain;
      const alive = () => jobLive(chain, job);
      const found = await findItems(v, job.rects, alive, clock, job.finding || undefined);
      job.finding = null;
      const parts = found && await cutParts(v, job.rects, found, alive, clock);
      const msgs = parts && await packParts(chain.of.width, chain.of.height, found.m, parts, alive, clock);
      if (!msgs) { if (stillOn(chain) && chain.restart) restartChain(chain); return; }
      const p = drawRegionParts(chain.of.width, chain.of.height, msgs);
      if (!p) { onThread(chain); return; }
      job.sent = true;
      job.parts = parts;
      p.then((got) => {
        // Laid on, or (restart) drawn again, by landChain.
        if (!stillOn(chain) || !chain.jobs.includes(job)) { dropParts(got); return; }
        job.got = got;
        landChain(chain);
      }, () => {
        if (stillOn(chain)) onThread(chain);
      });
    }
  } finally {
    chain.busy = false;
  }
}

const allRects = (chain) => chain.jobs.flatMap((j) => j.rects).concat(chain.more);

function dropChain(chain) {
  for (const j of chain.jobs) dropParts(j.got);
  chain.jobs = [];
}

// The chain's regions drawn on the page's thread instead (a worker failed,
// or none could take them).
function onThread(chain) {
  const { v } = chain;
  const all = allRects(chain);
  dropChain(chain);
  v.region = regionJob(v, all);
  regionSlice(v, REGION_SLICE_MS);
}

// The chain's regions drawn again from the list as it is now.
function restartChain(chain) {
  const { v } = chain;
  const all = allRects(chain);
  dropChain(chain);
  v.region = null;
  startRegion(v, all);
}

// Lays on the pictures of the chain's regions that are in, in order; the
// page changed under them in a way the next region does not cover
// (`restart`): the chain's regions are drawn again from the list as it is.
function landChain(chain) {
  const { v } = chain;
  if (!stillOn(chain)) { dropChain(chain); return; }
  if (!chain.jobs.length || !chain.jobs[0].got) return;
  if (drawingOn(v)) { requestAnimationFrame(() => landChain(chain)); return; }
  if (chain.restart) { restartChain(chain); return; }
  const ctx = v.ictx;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = false;
  while (chain.jobs.length && chain.jobs[0].got) {
    const job = chain.jobs.shift();
    job.parts.forEach((part, k) => {
      const { bm, x, y } = job.got[k];
      for (const r of part.rects) {
        const w = r[2] - r[0], h = r[3] - r[1];
        ctx.clearRect(r[0], r[1], w, h);
        ctx.drawImage(bm, r[0] - x, r[1] - y, w, h, r[0], r[1], w, h);
      }
    });
    dropParts(job.got);
  }
  ctx.restore();
  dropKept(v);
  if (chain.more.length && chain.jobs.length < IN_FLIGHT) {
    const more = chain.more;
    chain.more = [];
    addJob(chain, more);
  }
  if (!chain.jobs.length) v.region = null;
}

// An eraser drag begins on view v: on a page full of ink its regions will
// go to workers, which are started now.
export function readyRegions(v) {
  if (D && v.inkC && heavy(itemsAt(D.pages[v.i].k))) warmRegionWorkers(v.inkC.width, v.inkC.height);
}

// Starts a region: on workers where there are any, else on the page's
// thread, its first slice at once.
function startRegion(v, rects) {
  if (onWorkers(v, rects)) return;
  const t0 = now();
  v.region = regionJob(v, rects);
  regionSlice(v, Math.max(1, REGION_SLICE_MS - (now() - t0)));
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
    if (job.workers && !job.restart && job.jobs.length < IN_FLIGHT) { addJob(job, rects); return; }
    for (const r of rects) job.more.push(r);
    return;
  }
  startRegion(v, rects);
}
