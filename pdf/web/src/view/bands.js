// Whole redraws of a page's ink drawn on workers, one horizontal band each.
//
// Drawing a page full of pressure strokes is hundreds of thousands of
// separately stroked pieces, which no single thread draws within a frame or
// two. The page is cut into bands of rows holding about the same amount of
// ink; each worker draws every item that can reach its band on a canvas of
// the whole page's size with the page's matrix (inkbands.js), so its pixels
// are exactly those a drawing on the ink canvas gives, and the band's rows
// of all the pictures make up the page. Sorting the items into bands and
// packing them is done in slices on the page's thread, so that input and
// frames go on meanwhile.
//
// Without workers or OffscreenCanvas, or once a worker has failed, drawBands
// answers null and the caller draws on the page's own thread.
import { paintBox } from '../core/ink.js';
import { packedSize, packOne, stringTable } from '../core/inkpack.js';
import { reachPx, baseBox } from '../core/rects.js';
import { nextTask } from '../ui/tasks.js';

// At most this many workers, one band each. Each leaves some megabytes of
// the renderer's memory in use for a few seconds after it ends (what its
// thread allocated), while a seventh and eighth band shorten a redraw of a
// full page by about a tenth.
export const BAND_WORKERS = 6;
export const HAND_MS = 6;        // main-thread work per slice of a hand-out
export const BAND_PIXELS = 24e6; // pixels of the page canvases the workers of a hand-out may hold together
const ROW_BUCKET = 8;            // rows per step of the split into bands
const SHARED = 0.8;              // a band holding more of the ink than this draws it all alone
const STEP = 255;                // items between looks at the clock, less one (a power of two)

let broken = false;

export const bandsPossible = () => !broken && typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined';

// A worker failed: from now on the page draws on its own thread.
export function bandsBroken() {
  broken = true;
}

// Workers live for one band: each is ended as soon as its picture is in (or
// the hand-out is given up), so no drawing surface, packed points or heap
// of a worker outlives the redraw it served. Fewer workers for a large
// canvas: each holds a canvas of the page's pixel size while drawing.
// At most `most` workers, `spare` cores left to the page, and page canvases
// of W x H pixels holding no more than `pixels` together.
export function workersFor(most, pixels, W, H, spare = 1) {
  const cpus = Math.max(1, (navigator.hardwareConcurrency || 2) - spare);
  return Math.max(1, Math.min(most, cpus, Math.floor(pixels / Math.max(1, W * H))));
}

// A redraw of ink on screen (a zoom, an undo), or of a blank page coming
// into sight, leaves the page's thread idle once the bands are handed out,
// so on a machine of two cores both draw a band. Otherwise, and with more
// cores, one core stays free for the page: a PDF page coming into sight
// has its picture to render.
function bandSpare(fresh) {
  if ((navigator.hardwareConcurrency || 2) > 2) return 1;
  return fresh === true ? 1 : 0;
}
const workerCount = (W, H, fresh) => workersFor(BAND_WORKERS, BAND_PIXELS, W, H, bandSpare(fresh));

function startWorkers(n) {
  const ws = [];
  try {
    for (let i = 0; i < n; i++) ws.push(new Worker('inkbands.js'));
  } catch (e) {
    broken = true;
    for (const w of ws) w.terminate();
    return null;
  }
  return ws;
}

// Runs `fn(i)` for i in [0, n), in slices of HAND_MS between which the page
// handles input and paints frames; false once `alive()` says the work is no
// longer wanted. Work done one after the other in the same task shares one
// budget through `clock` ({ t0 }: when the task's slice began).
export async function sliced(n, alive, fn, clock = { t0: performance.now() }) {
  for (let i = 0; i < n; i++) {
    if ((i & STEP) === STEP && performance.now() - clock.t0 > HAND_MS) {
      await nextTask();
      if (!alive()) return false;
      clock.t0 = performance.now();
    }
    fn(i);
  }
  return true;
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
    w.onmessage = (e) => {
      w.terminate();
      if (e.data.bm) ok(e.data.bm); else fail(new Error('band'));
    };
    w.onerror = () => { broken = true; w.terminate(); fail(new Error('band worker')); };
    w.postMessage(msg, transfer);
  });
}

// Draws the first n items of `list` on a W x H canvas under matrix m (is:
// pixels per base unit): a promise of the bands [{ bm, y0, y1 }], bm being
// the picture of rows [y0, y1) of the page; [] when `alive()` turned false
// meanwhile; rejected when a worker fails; null when there are no workers
// to draw on. The list is sorted into bands and packed in slices; the
// workers start meanwhile. `fresh`: the page is coming into sight (true),
// a blank one ('blank'), or is on screen already (false).
export function drawBands(W, H, m, is, list, n, alive, fresh = false) {
  if (!bandsPossible()) return null;
  const ws = startWorkers(workerCount(W, H, fresh));
  if (!ws) return null;
  const endAll = () => { for (const w of ws) w.terminate(); };
  return handOut(ws, W, H, m, is, list, n, alive).then((parts) => {
    if (!parts) endAll();
    return parts || [];
  }, (err) => { endAll(); throw err; });
}

async function handOut(ws, W, H, m, is, list, n, alive) {
  const rows = new Float64Array(n * 2), weights = new Float64Array(n), sizes = new Float64Array(n), p = [0, 0, 0, 0];
  if (!await sliced(n, alive, (i) => {
    const it = list[i], b = paintBox(it);
    if (!b) return;
    reachPx(m, b, p);
    rows[2 * i] = Math.max(0, p[1]);
    rows[2 * i + 1] = Math.min(H, p[3]);
    weights[i] = it.t === 's' ? it.p.length / it.d : 4;
    sizes[i] = packedSize(it);
  })) return null;
  let bands = cutBands(rows, weights, H, ws.length);
  // The bands an item reaches are a run [first, last]; each band's pack
  // holds, in list order, every item that reaches it.
  let total = new Float64Array(bands.length);
  const forBands = (i, f) => {
    const r0 = rows[2 * i], r1 = rows[2 * i + 1];
    if (r1 <= r0 || !sizes[i]) return;
    for (let k = 0; k < bands.length && bands[k][0] < r1; k++) if (bands[k][1] > r0) f(k);
  };
  if (!await sliced(n, alive, (i) => forBands(i, (k) => { total[k] += sizes[i]; }))) return null;
  // Ink that reaches every band (a few strokes across the whole page) is
  // drawn by each: bands that do not share the work out only compete for
  // the cores. Then one band draws it all.
  if (bands.length > 1 && Math.max(...total) > SHARED * sizes.reduce((a, b) => a + b, 0)) {
    bands = [[0, H]];
    total = new Float64Array([sizes.reduce((a, b) => a + b, 0)]);
  }
  const bufs = bands.map((b, k) => new Float64Array(total[k])), at = new Float64Array(bands.length), t = stringTable();
  if (!await sliced(n, alive, (i) => forBands(i, (k) => { at[k] = packOne(bufs[k], at[k], list[i], t); }))) return null;
  for (const w of ws.splice(bands.length)) w.terminate();
  return Promise.all(bands.map(([y0, y1], k) => {
    const within = [baseBox(m, [0, y0, W, y1], 1 / is)];
    return ask(ws[k], { W, H, m, y0, y1, within, buf: bufs[k], strs: t.strs }, [bufs[k].buffer]).then((bm) => ({ bm, y0, y1 }));
  }));
}

// Lets go of the pictures of bands that will not be used.
export function dropBands(parts) {
  for (const q of parts || []) if (q && q.bm) q.bm.close();
}
