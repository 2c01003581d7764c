// The geometry of a stroke, shared by the canvas drawing (ink.js) and the
// annotated copy (pdfpath.js, strokeops.js). Pure: no DOM.
//
// A stroke is drawn as quadratic curves through the midpoints m(k) of
// points k and k+1, with point k as control point; straight at both ends.
// It comes in pieces, each a line or one quadratic curve from the end of
// the one before:
// - A pressure stroke (pressurePiece) has a width per piece; the canvas
//   fills the outline of its pieces (below), the copy strokes each piece
//   at its width. Piece k (1 <= k < n) ends at the midpoint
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

// ---- the outline of a pressure stroke --------------------------------------
// A pressure stroke is filled, not stroked: the pieces are taken in runs of
// RUN, and each run is one closed outline. Along a piece the width runs
// from the width its start joint has to the one its end joint has (joint 0
// is point 0 at firstWidth; the end of piece k has the width smoothed up to
// point k; the closing piece keeps the last), so a run is one shape whose
// edges are the pieces offset by half the width on either side, with a
// round cap at each end. Offsets of a quadratic piece are quadratic pieces
// whose control point lies where the offset tangents at the piece's ends
// meet; a piece that turns more than TURN_COS allows is halved until it
// does not. The pieces meet tangent to each other, so the edges run on
// without a corner; where they do not (a point repeated, a turn the halving
// could not smooth), both edges pass through the joint and a disc of the
// wider width rounds it. The outline runs clockwise on screen (forward
// along the left edge, back along the right), and so do the caps and discs:
// under the nonzero rule a run crossing itself stays filled.
//
// The outline goes to a sink: m(x, y) starts it, l(x, y) a line, q(cx, cy,
// x, y) a quadratic curve, a(cx, cy, r, a0, a1) a circular arc from angle
// a0 to a1 > a0 in the direction of growing angle (clockwise on screen,
// where y points down). Canvas drawing (ink.js) and the annotated copy
// (strokeops.js) both take it from here.

export const RUN = 32;

// How many runs a pressure stroke of n >= 2 points is filled in.
export const runCount = (n) => Math.ceil(n / RUN);

// The pieces of run j of a stroke of n points: runFirst(j) .. runLast(n, j),
// both included.
export const runFirst = (j) => j * RUN + 1;
export const runLast = (n, j) => Math.min(n, (j + 1) * RUN);

const TURN_COS = 0.7;      // cos of the most a piece's tangent may turn (about 45°)
const MAX_HALVING = 6;
const JOIN_COS = 0.9998;   // joints turning more than about 1° get a disc
const TINY = 1e-6;
const TAU = Math.PI * 2;

const right = [];          // the right edge, forward: [line?, sx, sy, cx, cy, ex, ey] per part
const discs = [];          // x, y, r per disc
const E = { on: false, x: 0, y: 0, nx: 0, ny: 0, h: 0, x0: 0, y0: 0, nx0: 0, ny0: 0, h0: 0, hmax: 0 };

// The start of a part at (ax, ay) with unit normal (nx, ny) and half width h.
function joint(sink, ax, ay, nx, ny, h) {
  if (!E.on) {
    E.on = true;
    E.x0 = ax; E.y0 = ay; E.nx0 = nx; E.ny0 = ny; E.h0 = h;
    sink.m(ax + nx * h, ay + ny * h);
    return;
  }
  if (E.nx * nx + E.ny * ny >= JOIN_COS) return;
  sink.l(ax, ay);
  sink.l(ax + nx * h, ay + ny * h);
  right.push(1, E.x - E.nx * E.h, E.y - E.ny * E.h, 0, 0, ax, ay);
  right.push(1, ax, ay, 0, 0, ax - nx * h, ay - ny * h);
  discs.push(ax, ay, Math.max(h, E.h));
}

// One part of the outline: the piece from a through control q to b (a line
// when `line`), half widths ha at a and hb at b.
function part(sink, ax, ay, qx, qy, bx, by, ha, hb, line, depth) {
  let tax = qx - ax, tay = qy - ay, tbx = bx - qx, tby = by - qy;
  let la = Math.hypot(tax, tay), lb = Math.hypot(tbx, tby);
  if (la < TINY && lb < TINY) return;
  if (la < TINY) { tax = tbx; tay = tby; la = lb; }
  if (lb < TINY) { tbx = tax; tby = tay; lb = la; }
  const turn = (tax * tbx + tay * tby) / (la * lb);
  if (!line && turn < TURN_COS) {
    const h = (ha + hb) / 2;
    if (depth < MAX_HALVING) {
      const ux = (ax + qx) / 2, uy = (ay + qy) / 2, vx = (qx + bx) / 2, vy = (qy + by) / 2;
      const mx = (ux + vx) / 2, my = (uy + vy) / 2;
      part(sink, ax, ay, ux, uy, mx, my, ha, h, false, depth + 1);
      part(sink, mx, my, vx, vy, bx, by, h, hb, false, depth + 1);
    } else {
      part(sink, ax, ay, (ax + qx) / 2, (ay + qy) / 2, qx, qy, ha, h, true, depth);
      part(sink, qx, qy, (qx + bx) / 2, (qy + by) / 2, bx, by, h, hb, true, depth);
    }
    return;
  }
  const nax = tay / la, nay = -tax / la, nbx = tby / lb, nby = -tbx / lb;
  joint(sink, ax, ay, nax, nay, ha);
  const lx = bx + nbx * hb, ly = by + nby * hb;
  if (line) {
    sink.l(lx, ly);
    right.push(1, ax - nax * ha, ay - nay * ha, 0, 0, bx - nbx * hb, by - nby * hb);
  } else {
    const k = (ha + hb) / 2 / (1 + nax * nbx + nay * nby);
    const cx = (nax + nbx) * k, cy = (nay + nby) * k;
    sink.q(qx + cx, qy + cy, lx, ly);
    right.push(0, ax - nax * ha, ay - nay * ha, qx - cx, qy - cy, bx - nbx * hb, by - nby * hb);
  }
  E.x = bx; E.y = by; E.nx = nbx; E.ny = nby; E.h = hb;
}

const disc = (sink, x, y, r) => {
  sink.m(x + r, y);
  sink.a(x, y, r, 0, TAU);
};

// Closes the outline: the end cap, the right edge back, the start cap, then
// the discs. A run none of whose pieces has a length is the disc of its
// widest width at point (x, y).
function close(sink, x, y) {
  if (!E.on) { disc(sink, x, y, E.hmax); return; }
  const ae = Math.atan2(E.ny, E.nx);
  sink.a(E.x, E.y, E.h, ae, ae + Math.PI);
  for (let i = right.length - 7; i >= 0; i -= 7) {
    if (right[i]) sink.l(right[i + 1], right[i + 2]);
    else sink.q(right[i + 3], right[i + 4], right[i + 1], right[i + 2]);
  }
  const as = Math.atan2(-E.ny0, -E.nx0);
  sink.a(E.x0, E.y0, E.h0, as, as + Math.PI);
  for (let i = 0; i < discs.length; i += 3) disc(sink, discs[i], discs[i + 1], discs[i + 2]);
}

const P = [0, 0, 0, 0, 0, 0];

// The width at the end of piece k, from the width cw at its start.
const widthAfter = (cw, w, p, d, k, n) => (k < n ? nextWidth(cw, w, p, d, k) : cw);

// The outline of run j of a pressure stroke (n >= 2 points) into the sink;
// cw is the width at the run's start joint. Returns the width at its end.
export function runOutline(p, d, w, j, cw, sink) {
  const n = p.length / d;
  const k0 = runFirst(j), k1 = runLast(n, j);
  E.on = false;
  E.hmax = 0;
  right.length = 0;
  discs.length = 0;
  for (let k = k0; k <= k1; k++) {
    const nw = widthAfter(cw, w, p, d, k, n);
    const curve = pressurePiece(p, d, k, P);
    E.hmax = Math.max(E.hmax, cw / 2, nw / 2);
    part(sink, P[0], P[1], curve ? P[2] : (P[0] + P[4]) / 2, curve ? P[3] : (P[1] + P[5]) / 2,
      P[4], P[5], cw / 2, nw / 2, !curve, 0);
    cw = nw;
  }
  close(sink, p[(k0 - 1) * d], p[(k0 - 1) * d + 1]);
  return cw;
}

// The width at the end of run j, from the width cw at its start, without
// the outline: for runs a redraw skips.
export function runWidth(p, d, w, j, cw) {
  const n = p.length / d;
  for (let k = runFirst(j), k1 = runLast(n, j); k <= k1; k++) cw = widthAfter(cw, w, p, d, k, n);
  return cw;
}
