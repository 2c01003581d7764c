// Region redraws drawn on workers (the drawing of view/regions.js taken off
// the page's thread). A region is cut into parts, each a few of its pixel
// rectangles with every item that can reach them; each part goes to a
// worker of its own (inkbands.js), which draws it on a canvas of the whole
// page's pixel size with the page's matrix, as the page's region tile
// does, and sends back the picture of the part's bounding rectangle.
//
// An eraser drag on a page full of ink draws a region every frame or two,
// so the workers are kept between regions, each with its page canvas, and
// ended once unused for WORKER_KEEP_MS. Several regions may be on a worker
// at once: each answer goes to the region it belongs to, in the order they
// were asked. Items are packed in slices (as a band hand-out packs them), so
// a large region does not hold the page's thread for long. Without workers
// or OffscreenCanvas, or once a worker has failed, drawRegionParts answers
// null and the region is drawn on the page's thread.
import { packedSize, packOne, stringTable } from '../core/inkpack.js';
import { bandsPossible, bandsBroken, sliced } from './bands.js';

export const REGION_WORKERS = 6;     // at most this many workers draw the parts of one region
export const REGION_PIXELS = 16e6;   // pixels of the page canvases the region workers may hold together
export const WORKER_KEEP_MS = 3000;  // region workers are ended after this long unused

const pool = { ws: [], W: 0, H: 0, timer: 0 };
let seq = 0;

// How many parts a region of a W x H canvas may be cut into.
export function regionWorkers(W, H) {
  if (!bandsPossible()) return 0;
  const cpus = Math.max(1, (navigator.hardwareConcurrency || 2) - 1);
  return Math.max(1, Math.min(REGION_WORKERS, cpus, Math.floor(REGION_PIXELS / Math.max(1, W * H))));
}

// Ends the workers; the regions still waiting on them fail.
function endPool() {
  clearTimeout(pool.timer);
  const ws = pool.ws;
  pool.ws = [];
  for (const w of ws) {
    w.terminate();
    for (const q of w.waits.values()) q.fail(new Error('region worker ended'));
    w.waits.clear();
  }
}

function startWorker(W, H) {
  const w = new Worker('inkbands.js');
  w.waits = new Map();   // message id -> the region part waiting for it
  w.has = new Set();     // the ids of the items sent to it
  w.line = Promise.resolve();
  w.onmessage = (e) => {
    const q = w.waits.get(e.data.id);
    // The answer to a part of a region given up meanwhile.
    if (!q) { if (e.data.bm) e.data.bm.close(); return; }
    w.waits.delete(e.data.id);
    if (e.data.bm) q.ok({ bm: e.data.bm, x: e.data.x, y: e.data.y }); else q.fail(new Error('region'));
  };
  w.onerror = () => { bandsBroken(); endPool(); };
  w.postMessage({ kind: 'ready', W, H });
  return w;
}

function keepPool() {
  clearTimeout(pool.timer);
  pool.timer = setTimeout(endPool, WORKER_KEEP_MS);
}

// The pool holds n workers for a W x H canvas (a new size ends the old
// ones, whose canvases no longer fit); false when workers cannot start.
function ready(n, W, H) {
  if (pool.W !== W || pool.H !== H) { endPool(); pool.W = W; pool.H = H; }
  try {
    while (pool.ws.length < n) pool.ws.push(startWorker(W, H));
  } catch (e) {
    bandsBroken();
    endPool();
    return false;
  }
  keepPool();
  return true;
}

// Starts the workers ahead of a region of a W x H canvas (an eraser drag
// beginning), so that its first region does not wait for them to load.
export function warmRegionWorkers(W, H) {
  const n = regionWorkers(W, H);
  if (n) ready(n, W, H);
}

// Each worker keeps the items it has been sent (by an id given to each item
// object, which an edit never changes in place), so a region sends only the
// items its worker does not hold yet, and the ids of all it draws. A worker
// holding more than HELD_ITEMS lets them all go and is sent afresh.
export const HELD_ITEMS = 30000;
const ids = new WeakMap();
let lastId = 0;

function idOf(it) {
  let n = ids.get(it);
  if (n === undefined) { n = ++lastId; ids.set(it, n); }
  return n;
}

// One part as a message for worker w: the ids of its items in order, each
// with its base boxes, and the items w does not hold packed; null once
// `alive()` says the region is no longer wanted.
async function partMessage(w, W, H, m, part, alive) {
  const order = part.order;
  let forget = false;
  if (w.has.size > HELD_ITEMS) { forget = true; w.has.clear(); }
  const fresh = [];
  let size = 0, nb = 0, n = 0;
  if (!await sliced(order.length, alive, (i) => {
    const [it, bs] = order[i], k = packedSize(it);
    if (!k) return;
    n++;
    nb += 1 + 4 * bs.length;
    const id = idOf(it);
    if (w.has.has(id)) return;
    w.has.add(id);
    fresh.push(i);
    size += k;
  })) {
    for (const i of fresh) w.has.delete(idOf(order[i][0]));
    return null;
  }
  const buf = new Float64Array(size), freshIds = new Float64Array(fresh.length), t = stringTable();
  let o = 0;
  fresh.forEach((i, j) => {
    const it = order[i][0];
    freshIds[j] = idOf(it);
    o = packOne(buf, o, it, t);
  });
  const all = new Float64Array(n), boxes = new Float64Array(nb);
  let a = 0, b = 0;
  for (const [it, bs] of order) {
    if (!packedSize(it)) continue;
    all[a++] = idOf(it);
    boxes[b++] = bs.length;
    for (const q of bs) { boxes.set(q, b); b += 4; }
  }
  return { kind: 'region', id: ++seq, W, H, m, rects: part.rects, forget, fresh: freshIds, buf, strs: t.strs, ids: all, boxes };
}

// Builds part's message for worker w and sends it, after whatever was
// being built for w before (so that what w holds is what was sent to it):
// a promise of its picture, or of null once `alive()` turned false.
function ask(w, W, H, m, part, alive) {
  let answer = null;
  const posted = w.line.then(() => partMessage(w, W, H, m, part, alive)).then((msg) => {
    if (!msg) return;
    answer = new Promise((ok, fail) => {
      if (!pool.ws.includes(w)) { fail(new Error('region worker ended')); return; }
      w.waits.set(msg.id, { ok, fail });
      w.postMessage(msg, [msg.buf.buffer, msg.fresh.buffer, msg.ids.buffer, msg.boxes.buffer]);
    });
  });
  w.line = posted.catch(() => 0);
  return posted.then(() => answer);
}

// The worker for each part: the one that holds most of its items (parts
// move across the page with a drag, the items a worker holds with them).
function pickWorkers(parts) {
  const free = pool.ws.slice();
  const held = parts.map((part) => free.map((w) => {
    let n = 0;
    if (w.has.size) for (const [it] of part.order) if (w.has.has(ids.get(it))) n++;
    return n;
  }));
  const out = new Array(parts.length);
  const left = parts.map((_, j) => j);
  while (left.length) {
    let best = null;
    for (const j of left) {
      for (let k = 0; k < free.length; k++) {
        if (free[k] && (!best || held[j][k] > best.n)) best = { j, k, n: held[j][k] };
      }
    }
    out[best.j] = free[best.k];
    free[best.k] = null;
    left.splice(left.indexOf(best.j), 1);
  }
  return out;
}

// Draws the parts ({ rects, order: [[item, base boxes]...] }) of a region of
// a W x H canvas under matrix m, at most regionWorkers(W, H) of them: a
// promise of one { bm, x, y } per part, bm the picture of the part's
// bounding rectangle whose top left pixel is (x, y), or of null once
// `alive()` turned false meanwhile; rejected when a worker fails; null when
// there are no workers to draw on.
export function drawRegionParts(W, H, m, parts, alive) {
  if (!parts.length || parts.length > regionWorkers(W, H) || !ready(parts.length, W, H)) return null;
  const ws = pickWorkers(parts);
  return Promise.allSettled(parts.map((part, k) => ask(ws[k], W, H, m, part, alive))).then((got) => {
    keepPool();
    const all = got.map((g) => g.value);
    if (got.every((g) => g.status === 'fulfilled') && all.every(Boolean)) return all;
    dropParts(all);
    if (got.every((g) => g.status === 'fulfilled')) return null;
    throw new Error('region worker');
  });
}

// Lets go of the pictures of parts that will not be laid on.
export function dropParts(got) {
  for (const g of got || []) if (g && g.bm) g.bm.close();
}
