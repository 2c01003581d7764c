// Region redraws drawn on workers (the drawing of view/regions.js taken off
// the page's thread). A region is cut into parts, each a few of its pixel
// rectangles with every item that can reach them; each part goes to a
// worker of its own (inkbands.js), which draws it on a canvas of the whole
// page's pixel size with the page's matrix, as the page's region tile
// does, and sends back the picture of the part's bounding rectangle.
//
// An eraser drag on a page full of ink draws a region every frame or two,
// so the workers are kept between regions, each with its page canvas, and
// ended once unused for WORKER_KEEP_MS. Without workers or OffscreenCanvas,
// or once a worker has failed, drawRegionParts answers null and the region
// is drawn on the page's thread.
import { packedSize, packOne, stringTable } from '../core/inkpack.js';
import { bandsPossible, bandsBroken } from './bands.js';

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

function endPool() {
  clearTimeout(pool.timer);
  for (const w of pool.ws) w.terminate();
  pool.ws = [];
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
    while (pool.ws.length < n) {
      const w = new Worker('inkbands.js');
      w.postMessage({ kind: 'ready', W, H });
      pool.ws.push(w);
    }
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

// One part as a message: its items packed, each with its base boxes.
function partMessage(W, H, m, part) {
  let size = 0, nb = 0;
  for (const [it, bs] of part.order) {
    if (!packedSize(it)) continue;
    size += packedSize(it);
    nb += 1 + 4 * bs.length;
  }
  const buf = new Float64Array(size), boxes = new Float64Array(nb), t = stringTable();
  let o = 0, b = 0;
  for (const [it, bs] of part.order) {
    if (!packedSize(it)) continue;
    o = packOne(buf, o, it, t);
    boxes[b++] = bs.length;
    for (const q of bs) { boxes.set(q, b); b += 4; }
  }
  return { kind: 'region', id: ++seq, W, H, m, rects: part.rects, buf, strs: t.strs, boxes };
}

function ask(w, msg) {
  return new Promise((ok, fail) => {
    w.onmessage = (e) => {
      // The answer to a part of a region given up meanwhile.
      if (e.data.id !== msg.id) { if (e.data.bm) e.data.bm.close(); return; }
      if (e.data.bm) ok({ bm: e.data.bm, x: e.data.x, y: e.data.y }); else fail(new Error('region'));
    };
    w.onerror = () => { bandsBroken(); endPool(); fail(new Error('region worker')); };
    w.postMessage(msg, [msg.buf.buffer, msg.boxes.buffer]);
  });
}

// Draws the parts ({ rects, order: [[item, base boxes]...] }) of a region of
// a W x H canvas under matrix m, at most regionWorkers(W, H) of them: a
// promise of one { bm, x, y } per part, bm the picture of the part's
// bounding rectangle whose top left pixel is (x, y); rejected when a worker
// fails; null when there are no workers to draw on.
export function drawRegionParts(W, H, m, parts) {
  if (!parts.length || parts.length > regionWorkers(W, H) || !ready(parts.length, W, H)) return null;
  const ws = pool.ws.slice(0, parts.length);
  return Promise.allSettled(parts.map((part, k) => ask(ws[k], partMessage(W, H, m, part)))).then((got) => {
    keepPool();
    if (got.every((g) => g.status === 'fulfilled')) return got.map((g) => g.value);
    dropParts(got.map((g) => g.value));
    throw new Error('region worker');
  });
}

// Lets go of the pictures of parts that will not be laid on.
export function dropParts(got) {
  for (const g of got || []) if (g && g.bm) g.bm.close();
}
