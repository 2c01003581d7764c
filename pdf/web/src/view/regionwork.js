// Region redraws drawn on workers (the drawing of view/regions.js taken off
// the page's thread). A region is cut into parts, each a few of its pixel
// rectangles with every item that can reach them; each part goes to a
// worker of its own (inkbands.js), which draws it on a canvas of the whole
// page's pixel size with the page's matrix, as the page's region sheet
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
import { bandsPossible, bandsBroken, sliced, workersFor } from './bands.js';

export const REGION_WORKERS = 6;     // at most this many workers draw the parts of one region
export const REGION_PIXELS = 16e6;   // pixels of the page canvases the region workers may hold together
export const WORKER_KEEP_MS = 3000;  // region workers are ended after this long unused

const pool = { ws: [], W: 0, H: 0, timer: 0 };
let seq = 0;

// How many parts a region of a W x H canvas may be cut into.
export function regionWorkers(W, H) {
  return bandsPossible() ? workersFor(REGION_WORKERS, REGION_PIXELS, W, H) : 0;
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

// One part as a message: its items packed, each with its base boxes; null
// once `alive()` says the region is no longer wanted. `clock` is the
// slices' budget, shared with the caller's work in the same task.
async function partMessage(W, H, m, part, alive, clock) {
  const order = part.order;
  let size = 0, nb = 0;
  for (const [it, bs] of order) {
    const n = packedSize(it);
    if (!n) continue;
    size += n;
    nb += 1 + 4 * bs.length;
  }
  const buf = new Float64Array(size), boxes = new Float64Array(nb), t = stringTable();
  let o = 0, b = 0;
  if (!await sliced(order.length, alive, (i) => {
    const [it, bs] = order[i];
    if (!packedSize(it)) return;
    o = packOne(buf, o, it, t);
    boxes[b++] = bs.length;
    for (const q of bs) { boxes.set(q, b); b += 4; }
  }, clock)) return null;
  return { kind: 'region', id: ++seq, W, H, m, rects: part.rects, buf, strs: t.strs, boxes };
}

// The parts ({ rects, order: [[item, base boxes]...] }) of a region of a
// W x H canvas under matrix m as messages for the workers, packed one
// after the other in slices; null once `alive()` turned false meanwhile.
export async function packParts(W, H, m, parts, alive, clock = { t0: performance.now() }) {
  const msgs = [];
  for (const part of parts) {
    const msg = await partMessage(W, H, m, part, alive, clock);
    if (!msg) return null;
    msgs.push(msg);
  }
  return msgs;
}

function ask(w, msg) {
  return new Promise((ok, fail) => {
    if (!pool.ws.includes(w)) { fail(new Error('region worker ended')); return; }
    w.waits.set(msg.id, { ok, fail });
    w.postMessage(msg, [msg.buf.buffer, msg.boxes.buffer]);
  });
}

// Draws the packed parts of a region of a W x H canvas (packParts), at most
// regionWorkers(W, H) of them, one a worker: a promise of one { bm, x, y }
// per part, bm the picture of the part's bounding rectangle whose top left
// pixel is (x, y); rejected when a worker fails; null when there are no
// workers to draw on.
export function drawRegionParts(W, H, msgs) {
  if (!msgs.length || msgs.length > regionWorkers(W, H) || !ready(msgs.length, W, H)) return null;
  const ws = pool.ws.slice(0, msgs.length);
  return Promise.allSettled(msgs.map((msg, k) => ask(ws[k], msg))).then((got) => {
    keepPool();
    const all = got.map((g) => g.value);
    if (got.every((g) => g.status === 'fulfilled')) return all;
    dropParts(all);
    throw new Error('region worker');
  });
}

// Lets go of the pictures of parts that will not be laid on.
export function dropParts(got) {
  for (const g of got || []) if (g && g.bm) g.bm.close();
}
