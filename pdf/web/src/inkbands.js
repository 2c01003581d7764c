// Entry point of the worker that draws one band of a page's ink (bundled
// into inkbands.js; view/bands.js hands out the bands).
//
// The band is drawn on a canvas of the whole page's pixel size with the
// page's own matrix, so every path lands on the very pixel grid of the ink
// canvas and antialiases exactly as there; only the items that can reach
// the band are drawn, each limited to what can reach it, in list order.
// Only the band's rows go back, and the canvas is let go before they do.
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

self.onmessage = async (e) => {
  const { W, H, m, y0, y1, within, buf, strs } = e.data;
  try {
    const c = new OffscreenCanvas(W, H);
    const ctx = c.getContext('2d');
    ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    const { scratchOf, layOn } = layers(ctx);
    eachPacked(buf, strs, (it) => {
      try { drawWithin(ctx, it, within, scratchOf, layOn); } catch (err) { /* skipped, as on the page */ }
    });
    if (scratch) { scratch.width = 0; scratch.height = 0; scratch = null; }
    const bm = await createImageBitmap(c, 0, y0, W, y1 - y0);
    c.width = 0;
    c.height = 0;
    self.postMessage({ bm }, [bm]);
  } catch (err) {
    self.postMessage({ bm: null });
  }
};
