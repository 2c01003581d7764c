// Drawing stored items onto a page view's ink canvases, and what every
// redraw of those canvases shares: the page list, the canvas helpers, and
// how much ink makes a page full of it.
//
// A translucent long stroke is drawn piece by piece at full opacity onto a
// scratch layer, laid on at the tool's opacity once its last piece is drawn
// (core/ink.js), so its own crossings do not darken. Whatever draws through
// paint() shares one scratch layer, cleared for each such stroke and freed
// by freeScratch once a run of drawing is done.
import { drawWhole, drawWithin, itemWeight } from '../core/ink.js';
import { D, active } from '../records.js';

export const SYNC_POINTS = 20000;    // a page with fewer points is redrawn at once
export const FLUSH_POINTS = 600;     // points drawn between measurements within a slice

// A page list this heavy is redrawn in slices (or on workers), and pictures
// of its canvas are kept (for undo, and with the notes).
// Counting stops as soon as it is: a page of 50,000 strokes is told at once.
export function heavy(list) {
  let n = 0;
  for (const it of list) {
    n += itemWeight(it);
    if (n >= SYNC_POINTS) return true;
  }
  return false;
}

// Page k's list as drawn: a notes file may hold something else under a page key.
export const itemsAt = (k) => (Array.isArray(D.ann[k]) ? D.ann[k] : []);

export const zero = (c) => { c.width = 0; c.height = 0; };

// A canvas for a view's ink of the size that geometry `g` gives.
export function newCanvas(g) {
  const c = document.createElement('canvas');
  c.className = 'ink';
  c.width = g.W;
  c.height = g.H;
  return c;
}

// The live layers follow the ink canvas's pixel size.
export function fitLive(v) {
  const c = v.inkC;
  for (const l of [v.liveC, v.penC]) {
    if (l && (l.width !== c.width || l.height !== c.height)) {
      l.width = c.width;
      l.height = c.height;
    }
  }
}

// A stroke or shape under way on the view draws onto its canvas (at once or
// when it ends).
export function drawingOn(v) {
  for (const st of active.values()) if (st.v === v && (st.kind === 'ink' || st.kind === 'shape')) return true;
  return false;
}

// ---- the scratch layer -----------------------------------------------------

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

// Lays a scratch layer onto ctx at opacity `alpha`, pixel for pixel.
export function layOnto(ctx) {
  return (sctx, alpha) => {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = alpha;
    ctx.drawImage(sctx.canvas, 0, 0);
    ctx.restore();
  };
}

export function freeScratch() {
  if (scratchC) { zero(scratchC); scratchC = null; }
}

// Draws an item whole, or only what of it can reach the base boxes `within`.
export function paint(ctx, it, within) {
  try {
    if (within) drawWithin(ctx, it, within, scratchOf(ctx), layOnto(ctx));
    else drawWhole(ctx, it, scratchOf(ctx), layOnto(ctx));
  } catch (e) { /* a malformed item is skipped, never dropped */ }
}

// A stored item drawn whole onto any context set to base coordinates (the
// thumbnails): long strokes in pieces, as on the page.
export const paintWhole = (ctx, it) => paint(ctx, it, null);
