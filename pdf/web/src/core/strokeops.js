// Content-stream text of a stroke of two or more points in the annotated
// copy. Pure: no DOM, no PDF library.
//
// The geometry is that of the canvas drawing (ink.js), the pieces of
// stroke.js: quadratic pieces through the midpoints of the points, straight
// at both ends; a pressure stroke is one piece per point, each with its
// smoothed width (the canvas fills their outline, whose width runs from one
// piece's width to the next's). Three rules
// keep the copy of a page full of pressure strokes small:
// - Numbers are whole tenths of a point under a matching scale. A tenth is
//   0.035 mm, under half a pixel at 300 dpi; every written point lies
//   within half a tenth of the screen's, in x and in y.
// - Every stroked path starts at its own origin, reached from the one
//   before by a translation, so its numbers are the short steps of the pen
//   rather than places on the page, and its first point is always `0 0`.
// - A piece whose curve stays within TOL of the line between its written
//   ends is written as that line; consecutive pieces of the same width
//   make one path (round joins cover what the round caps of separate
//   paths would).
// Widths stay the screen's, in hundredths of a point.
import { valuesOf } from './points.js';
import { pressureDrawn, eachPiece } from './stroke.js';

// Path units per point.
export const GRID = 10;

// How far, in x and in y, the written centre line may lie from the
// screen's, in points. Rounding to the grid alone moves a point by up to
// half a unit.
export const TOL = 0.05;

export const tenths = (v) => Math.round(v * GRID);

// A width in path units, from its whole hundredths of a point.
export const widthText = (w) => String(Math.round(w * 100) * GRID / 100);

// Largest |g(t)| on [0, 1] for g(t) = e0 + (e1 − e0 − 2c) t + 2c t².
function farthest(e0, e1, c) {
  let m = Math.max(Math.abs(e0), Math.abs(e1));
  if (c !== 0) {
    const t = (e0 - e1 + 2 * c) / (4 * c);
    if (t > 0 && t < 1) m = Math.max(m, Math.abs(e0 + (e1 - e0 - 2 * c) * t + 2 * c * t * t));
  }
  return m;
}

// One axis of `straight`. With e0 and e1 the rounding of the two ends, the
// line minus the curve at parameter t is (1 − t) e0 + t e1 − 2t(1 − t) c,
// c the control point's distance from the middle of the ends.
const straightAxis = (a, q, b) => farthest(tenths(a) / GRID - a, tenths(b) / GRID - b, q - (a + b) / 2) <= TOL;

// Whether the quadratic piece from a with control point q to b may be
// written as the line between its written ends: at every parameter the
// line lies within TOL of the curve in x and in y.
export const straight = (ax, ay, qx, qy, bx, by) =>
  straightAxis(ax, qx, bx) && straightAxis(ay, qy, by);

// Writes pieces in order. (ox, oy): the origin of the first path, in
// tenths, which the caller's opening transform puts in place.
function writer(ox, oy) {
  let fx = ox, fy = oy, lw = NaN, open = false, s = '';
  // Starts a piece at (ax, ay) of width cw: a new path, unless the open
  // one has the same width; the pieces join end to start.
  const start = (cw, ax, ay) => {
    const h = Math.round(cw * 100);
    if (open && h === lw) return;
    const x = tenths(ax), y = tenths(ay);
    if (open) s += ' S';
    if (x !== fx || y !== fy) s += ` 1 0 0 1 ${x - fx} ${y - fy} cm`;
    fx = x;
    fy = y;
    if (h !== lw) s += ' ' + widthText(cw) + ' w';
    lw = h;
    s += ' 0 0 m';
    open = true;
  };
  const at = (vx, vy) => `${tenths(vx) - fx} ${tenths(vy) - fy}`;
  return {
    line(cw, ax, ay, bx, by) {
      start(cw, ax, ay);
      s += ` ${at(bx, by)} l`;
    },
    // A quadratic piece, as the cubic of the same curve, or as its line.
    curve(cw, ax, ay, qx, qy, bx, by) {
      start(cw, ax, ay);
      if (straight(ax, ay, qx, qy, bx, by)) {
        s += ` ${at(bx, by)} l`;
        return;
      }
      const c1 = at(ax + (qx - ax) * 2 / 3, ay + (qy - ay) * 2 / 3);
      const c2 = at(bx + (qx - bx) * 2 / 3, by + (qy - by) * 2 / 3);
      s += ` ${c1} ${c2} ${at(bx, by)} c`;
    },
    end: () => s + ' S',
  };
}

// A stroke of two or more points: the origin of its first path (tenths) and
// the operators that follow the transform to it. A pressure stroke at
// full opacity is stroked piece by piece, each piece at the width its end
// has in the outline the canvas fills (stroke.js); any other stroke is the
// one path of pathUniform at its nominal width.
export function strokeBody(it) {
  const p = valuesOf(it.p);
  const ox = tenths(p[0]), oy = tenths(p[1]);
  const out = writer(ox, oy);
  eachPiece(p, it.d, it.w, pressureDrawn(it), (g, curve, cw) => {
    if (curve) out.curve(cw, g[0], g[1], g[2], g[3], g[4], g[5]);
    else out.line(cw, g[0], g[1], g[4], g[5]);
  });
  return { ox, oy, ops: out.end() };
}
