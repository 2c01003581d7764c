// The geometry of a stroke, shared by the canvas drawing (ink.js) and the
// annotated copy (pdfpath.js, strokeops.js). Pure: no DOM.
//
// A stroke is drawn as quadratic curves through the midpoints m(k) of
// points k and k+1, with point k as control point; straight at both ends.
// It comes in pieces, each a line or one quadratic curve from the end of
// the one before:
// - A pressure stroke (pressurePiece) is stroked piece by piece, each
//   piece with its own width. Piece k (1 <= k < n) ends at the midpoint
//   before point k: piece 1 is the line from point 0 to m(0), piece k the
//   curve from m(k-2) through point k-1 to m(k-1); piece n, the closing
//   one, the line from m(n-2) to the last point.
// - Any other stroke is one path at its nominal width (uniform pieces):
//   piece 1 is the curve from point 0 through point 1 to m(1) (the line to
//   point 1 for two points), piece k the curve from m(k-1) through point k
//   to m(k), piece n-1 the line from m(n-2) to the last point.
// A piece is written into g = [ax, ay, qx, qy, bx, by] (q unused by a
// line); the piece functions answer true for a curve.
import { TOOLS } from './tooltable.js';

// The width a pen pressure pr (0 to 1) gives a stroke of nominal width w.
export const pw = (w, pr) => w * (0.4 + 1.2 * pr);

// Whether a stroke is drawn in pressure pieces: an opaque stroke of two or
// more points with pressure. (A one-point stroke is a dot.)
export const pressureDrawn = (it) => it.d === 3 && TOOLS[it.tool] === 1 && it.p.length > 3;

// Width smoothing: the first width is the first point's; each piece k
// moves half the way from the width before towards point k's. The closing
// piece keeps the last. Without pressure (d = 2) the width stays w.
export const firstWidth = (w, p, d) => (d === 3 ? pw(w, p[2]) : w);
export const nextWidth = (cw, w, p, d, k) => (d === 3 ? cw + (pw(w, p[k * d + 2]) - cw) * 0.5 : cw);

// The widest a stroke's pieces get, for the room its paint needs.
export const widest = (w, d) => (d === 3 ? pw(w, 1) : w);

const mid = (p, d, k, g, at) => {
  g[at] = (p[k * d] + p[(k + 1) * d]) / 2;
  g[at + 1] = (p[k * d + 1] + p[(k + 1) * d + 1]) / 2;
};
const pt = (p, d, k, g, at) => {
  g[at] = p[k * d];
  g[at + 1] = p[k * d + 1];
};

// Pressure piece k of a stroke of n points, 1 <= k <= n.
export function pressurePiece(p, d, k, g) {
  const n = p.length / d;
  if (k === 1) { pt(p, d, 0, g, 0); mid(p, d, 0, g, 4); return false; }
  if (k === n) { mid(p, d, n - 2, g, 0); pt(p, d, n - 1, g, 4); return false; }
  mid(p, d, k - 2, g, 0); pt(p, d, k - 1, g, 2); mid(p, d, k - 1, g, 4);
  return true;
}

// Uniform piece k of a stroke of n >= 2 points, 1 <= k <= n - 1.
export function uniformPiece(p, d, k, g) {
  const n = p.length / d;
  if (n === 2) { pt(p, d, 0, g, 0); pt(p, d, 1, g, 4); return false; }
  if (k === n - 1) { mid(p, d, n - 2, g, 0); pt(p, d, n - 1, g, 4); return false; }
  if (k === 1) pt(p, d, 0, g, 0); else mid(p, d, k - 1, g, 0);
  pt(p, d, k, g, 2); mid(p, d, k, g, 4);
  return true;
}

// Every piece of a stroke of two or more points in order, as
// fn(g, curve, width): pressure pieces with their smoothed widths when
// `pressure`, else the uniform pieces at width w. g is reused.
export function eachPiece(p, d, w, pressure, fn) {
  const n = p.length / d, g = [0, 0, 0, 0, 0, 0];
  if (!pressure) {
    for (let k = 1; k < n; k++) fn(g, uniformPiece(p, d, k, g), w);
    return;
  }
  let cw = firstWidth(w, p, d);
  for (let k = 1; k < n; k++) {
    cw = nextWidth(cw, w, p, d, k);
    fn(g, pressurePiece(p, d, k, g), cw);
  }
  fn(g, pressurePiece(p, d, n, g), cw);
}
