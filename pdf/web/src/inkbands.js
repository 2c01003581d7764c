// Entry point of the workers that draw a page's ink (bundled into
// inkbands.js): one band of a whole redraw (view/bands.js hands out the
// bands), or, on a worker kept for a while, parts of region redraws
// (view/regionwork.js hands them out).
//
// Either is drawn on a canvas of the whole page's pixel size with the
// page's own matrix, so every path lands on the very pixel grid of the ink
// canvas and antialiases exactly as there; only the items that can reach
// the band or the region are drawn, each limited to what can reach it, in
// list order. Only the band's rows, or the region's bounding rectangle, go
// back. A band's canvas is let go before its rows go back; a region
// worker's canvas stays for the next region, until the page ends the worker.
import { drawWithin } from './core/ink.js';
import { eachPacked } from './core/inkpack.js';

let scratch = null;

function layers(ctx) {
  const { width: W, height: H } = ctx.canvas;
  const scratchOf = () => {
    if (!scratch || scratch.width !== W || scratch.height !== H) scratch = new OffscreenCanvas(W, H);
    const s = scratch.getContext('2d');
    s.setTransform(1, 0, 0, 1, 0, 0);
    s.clearRect(0, 0, W, H);
    s.setTransform(ctx.getTransform());
    return s;
  };
  const layOn = (sctx, alpha) => {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = alpha;
    ctx.drawImage(sctx.canvas, 0, 0);
    ctx.restore();
  };
  return { scratchOf, layOn };
}

function dropScratch() {
  if (scratch) { scratch.width = 0; scratch.height = 0; scratch = null; }
}

async function band({ W, H, m, y0, y1, within, buf, strs }) {
  const c = new OffscreenCanvas(W, H);
  const ctx = c.getContext('2d');
  ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  const { scratchOf, layOn } = layers(ctx);
  eachPacked(buf, strs, (it) => {
    try { drawWithin(ctx, it, within, scratchOf, layOn); } catch (err) { /* skipped, as on the page */ }
  });
  dropScratch();
  const bm = await createImageBitmap(c, 0, y0, W, y1 - y0);
  c.width = 0;
  c.height = 0;
  return bm;
}

// A part of a region: the pixel rectangles `rects` are cleared and every
// packed item drawn within its own base boxes (`boxes`: per item, their
// count, then four numbers each), as the page's region sheet draws them.
let regionC = null;

function regionCanvas(W, H) {
  if (!regionC || regionC.width !== W || regionC.height !== H) regionC = new OffscreenCanvas(W, H);
  return regionC.getContext('2d');
}

async function region({ W, H, m, rects, buf, strs, boxes }) {
  const ctx = regionCanvas(W, H);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  let x0 = W, y0 = H, x1 = 0, y1 = 0;
  for (const r of rects) {
    ctx.clearRect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    x0 = Math.min(x0, r[0]); y0 = Math.min(y0, r[1]); x1 = Math.max(x1, r[2]); y1 = Math.max(y1, r[3]);
  }
  ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  const { scratchOf, layOn } = layers(ctx);
  let at = 0;
  eachPacked(buf, strs, (it) => {
    const within = [];
    for (let n = boxes[at++]; n > 0; n--, at += 4) within.push([boxes[at], boxes[at + 1], boxes[at + 2], boxes[at + 3]]);
    try { drawWithin(ctx, it, within, scratchOf, layOn); } catch (err) { /* skipped, as on the page */ }
  });
  dropScratch();
  return { bm: await createImageBitmap(regionC, x0, y0, x1 - x0, y1 - y0), x: x0, y: y0 };
}

async function answer(msg) {
  try {
    // A region worker made ahead of its first region: its canvas too.
    if (msg.kind === 'ready') { regionCanvas(msg.W, msg.H); return; }
    if (msg.kind === 'region') {
      const { bm, x, y } = await region(msg);
      self.postMessage({ id: msg.id, bm, x, y }, [bm]);
    } else {
      const bm = await band(msg);
      self.postMessage({ bm }, [bm]);
    }
  } catch (err) {
    self.postMessage({ id: msg.id, bm: null });
  }
}

// Several regions may come before the first is answered: each is drawn
// once the one before it is done, since they share one canvas.
let last = Promise.resolve();
self.onmessage = (e) => { last = last.then(() => answer(e.data)); };
