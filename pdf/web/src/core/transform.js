// Base and view coordinates of a page, and the render-scale rules.
// Pure: the view rotation is passed in, the page view module supplies D.rot.
// Base coordinates are PDF points of the page as PDF.js shows it (its own
// /Rotate applied), origin top-left; the view rotation turns them clockwise.

export function viewSize(pg, rot) {
  return rot === 90 || rot === 270 ? { w: pg.h, h: pg.w } : { w: pg.w, h: pg.h };
}

export function b2v(pg, x, y, rot) {
  switch (rot) {
    case 90: return { x: pg.h - y, y: x };
    case 180: return { x: pg.w - x, y: pg.h - y };
    case 270: return { x: y, y: pg.w - x };
    default: return { x, y };
  }
}

export function v2b(pg, u, v, rot) {
  switch (rot) {
    case 90: return { x: v, y: pg.h - u };
    case 180: return { x: pg.w - u, y: pg.h - v };
    case 270: return { x: pg.w - v, y: u };
    default: return { x: u, y: v };
  }
}

// Canvas matrix [a, b, c, d, e, f] that maps base coordinates onto a canvas
// of the view size times s.
export function baseMatrix(pg, s, rot) {
  switch (rot) {
    case 90: return [0, s, -s, 0, pg.h * s, 0];
    case 180: return [-s, 0, 0, -s, pg.w * s, pg.h * s];
    case 270: return [0, -s, s, 0, 0, pg.w * s];
    default: return [s, 0, 0, s, 0, 0];
  }
}

export function setBase(ctx, pg, s, rot) {
  const m = baseMatrix(pg, s, rot);
  ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Canvas pixels per unit for a view of W x H units: zoom times device pixel
// ratio, shrunk so the canvas holds at most maxPx pixels.
export function renderScale(W, H, zoom, dpr, maxPx) {
  let z = zoom * dpr;
  const px = W * H * z * z;
  if (px <= maxPx) return Math.round(z * 1000) / 1000;
  z = Math.round(z * Math.sqrt(maxPx / px) * 1000);
  // Rounding to three decimals may round up past the cap; step down until
  // the canvas, whose sides are rounded down, fits.
  while (z > 1 && Math.floor(W * z / 1000) * Math.floor(H * z / 1000) > maxPx) z--;
  return z / 1000;
}

// Zoom that fits a view of W x H units into a viewer of cw x ch CSS pixels.
// `auto` fits the height but never below 150 %, and never wider than the width.
export function fitFor(mode, cw, ch, W, H) {
  const zw = (cw - 40) / W;
  const zh = (ch - 30) / H;
  if (mode === 'page') return Math.min(zw, zh);
  if (mode === 'width') return zw;
  return Math.min(zw, Math.max(zh, 1.5));
}

export const ZMIN = 0.15;
export const ZMAX = 6;
