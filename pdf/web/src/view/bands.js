// Whole redraws of a page's ink drawn on workers, one horizontal band each.
//
// Drawing a page full of pressure strokes is hundreds of thousands of
// separately stroked pieces, which no single thread draws within a frame or
// two. The page is cut into bands of rows holding about the same amount of
// ink; each worker draws every item that can reach its band on a canvas of
// the whole page's size with the page's matrix (inkbands.js), so its pixels
// are exactly those a drawing on the ink canvas gives, and the band's rows
// of all the pictures make up the page.
//
// Without workers or OffscreenCanvas, or once a worker has failed, drawBands
// answers null and the caller draws on the page's own thread.
import { paintBox } from '../core/ink.js';
import { packItems } from '../core/inkpack.js';

export const BAND_WORKERS = 8;   // at most this many workers, one band each
export const IDLE_MS = 2000;     // workers idle this long are ended, their memory freed
const ROW_BUCKET = 8;            // rows per step of the split into bands
export const AA_PX = 1;          // pixels around a box that antialiasing may touch

let pool = null;
let broken = false;
let idle = 0;
let nextId = 1;
const waiting = new Map();   // message id -> { ok, fail }

function endPool() {
  clearTimeout(idle);
  if (pool) for (const w of pool) w.terminate();
  pool = null;
}

function failAll() {
  broken = true;
  for (const w of waiting.values()) w.fail();
  waiting.clear();
  endPool();
}

function settled() {
  if (!waiting.size) { clearTimeout(idle); idle = setTimeout(endPool, IDLE_MS); }
}

export const bandsPossible = () => !broken && typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined';

function workers() {
  if (!bandsPossible()) return null;
  if (pool) return pool;
  const n = Math.max(1, Math.min(BAND_WORKERS, (navigator.hardwareConcurrency || 2) - 1));
  try {
    pool = [];
    for (let i = 0; i < n; i++) {
      const w = new Worker('inkbands.js');
      w.onmessage = (e) => {
        const q = waiting.get(e.data.id);
        if (!q) { if (e.data.bm) e.data.bm.close(); return; }
        waiting.delete(e.data.id);
        settled();
        if (e.data.bm) q.ok(e.data.bm); else q.fail();
      };
      w.onerror = failAll;
      pool.push(w);
    }
  } catch (e) {
    failAll();
    return null;
  }
  return pool;
}

// The pixels base box b can reach under canvas matrix m, grown for
// antialiasing, into `out`. Every view rotation is a multiple of 90 degrees,
// so opposite corners of the box land on opposite corners.
export function reachPx(m, b, out) {
  const ax = m[0] * b[0] + m[2] * b[1] + m[4], ay = m[1] * b[0] + m[3] * b[1] + m[5];
  const bx = m[0] * b[2] + m[2] * b[3] + m[4], by = m[1] * b[2] + m[3] * b[3] + m[5];
  out[0] = Math.floor(Math.min(ax, bx)) - AA_PX;
  out[1] = Math.floor(Math.min(ay, by)) - AA_PX;
  out[2] = Math.ceil(Math.max(ax, bx)) + AA_PX;
  out[3] = Math.ceil(Math.max(ay, by)) + AA_PX;
}

// The base box of the pixel rectangle r under canvas matrix m, grown by g.
export function baseBox(m, r, g) {
  const det = m[0] * m[3] - m[1] * m[2];
  const xs = [], ys = [];
  for (const [px, py] of [[r[0], r[1]], [r[2], r[1]], [r[0], r[3]], [r[2], r[3]]]) {
    const u = px - m[4], w = py - m[5];
    xs.push((m[3] * u - m[2] * w) / det);
    ys.push((m[0] * w - m[1] * u) / det);
  }
  return [Math.min(...xs) - g, Math.min(...ys) - g, Math.max(...xs) + g, Math.max(...ys) + g];
}

// Rows [y0, y1) of up to n bands of about equal ink, from the rows each
// item reaches (`rows`, two per item, y1 <= y0 for none) and its weight.
function cutBands(rows, weights, H, n) {
  const hist = new Float64Array(Math.ceil(H / ROW_BUCKET) + 1);
  let total = 0;
  for (let i = 0; i < weights.length; i++) {
    if (rows[2 * i + 1] <= rows[2 * i]) continue;
    hist[Math.floor((rows[2 * i] + rows[2 * i + 1]) / 2 / ROW_BUCKET)] += weights[i];
    total += weights[i];
  }
  const out = [];
  let y0 = 0, sum = 0;
  for (let b = 0; b < hist.length && out.length < n - 1; b++) {
    sum += hist[b];
    if (sum >= (total * (out.length + 1)) / n) {
      const y1 = Math.min(H, (b + 1) * ROW_BUCKET);
      if (y1 > y0) { out.push([y0, y1]); y0 = y1; }
    }
  }
  if (y0 < H) out.push([y0, H]);
  return out;
}

function ask(w, msg, transfer) {
  return new Promise((ok, fail) => {
    const id = nextId++;
    clearTimeout(idle);
    waiting.set(id, { ok, fail });
    w.postMessage({ id, ...msg }, transfer);
  });
}

// Draws `list` on a W x H canvas under matrix m (is: pixels per base unit):
// a promise of the bands [{ bm, y0, y1 }], whose rows [y0, y1) of the
// picture bm are the page's; rejected when a worker fails; null when there
// are no workers to draw on.
export function drawBands(W, H, m, is, list) {
  const ws = workers();
  if (!ws) return null;
  const rows = new Float64Array(list.length * 2), weights = new Float64Array(list.length), p = [0, 0, 0, 0];
  for (let i = 0; i < list.length; i++) {
    const it = list[i], b = paintBox(it);
    if (!b) continue;
    reachPx(m, b, p);
    rows[2 * i] = Math.max(0, p[1]);
    rows[2 * i + 1] = Math.min(H, p[3]);
    weights[i] = it.t === 's' ? it.p.length / it.d : 4;
  }
  const bands = cutBands(rows, weights, H, ws.length);
  return Promise.all(bands.map(([y0, y1], k) => {
    const mine = [];
    for (let i = 0; i < list.length; i++) if (rows[2 * i] < y1 && rows[2 * i + 1] > y0) mine.push(list[i]);
    const { buf, strs } = packItems(mine);
    const within = [baseBox(m, [0, y0, W, y1], 1 / is)];
    return ask(ws[k], { W, H, m, within, buf, strs }, [buf.buffer]).then((bm) => ({ bm, y0, y1 }));
  }));
}

// Lets go of the pictures of bands that will not be used.
export function dropBands(parts) {
  for (const q of parts || []) if (q && q.bm) q.bm.close();
}
