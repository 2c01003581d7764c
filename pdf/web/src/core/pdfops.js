// PDF content-stream text for the ink of one page. Pure: no DOM, no PDF
// library. Shape paths and the dots of one-point strokes come as SVG path
// text (pdfpath.js) and are written as PDF path operators under a y flip;
// quadratic curves become the cubic curves that PDF knows (the same curve,
// its control points rounded like every other path number). Strokes of
// two or more points are written straight from their points
// (strokeops.js). This is what a PDF library's SVG path drawing does,
// without building an object per number and a graphics-state dictionary
// per path, which made the copy of a page full of pressure strokes slow
// and large.
import { f, itemPaths, strokeLook } from './pdfpath.js';
import { wellFormed } from './ink.js';
import { strokeBody, GRID } from './strokeops.js';

const num = (v) => String(f(v));

// Path-text numbers are written as whole hundredths of a unit relative to
// an origin, under a matching scale: the same two-decimal values as the
// path text, in fewer characters (no point, few digits).
export const HUNDREDTHS = 100;

const hund = (v) => Math.round(v * HUNDREDTHS);

// One SVG path text (absolute M L Q C Z, single spaces) as PDF path
// operators, in hundredths relative to (ox, oy), in hundredths too.
export function pathOps(d, ox, oy) {
  const t = d.split(' ');
  const out = [];
  let x = 0, y = 0, sx = 0, sy = 0;
  const X = (i) => hund(+t[i]) - ox;
  const Y = (i) => hund(+t[i]) - oy;
  for (let i = 0; i < t.length;) {
    const c = t[i++];
    if (c === 'M' || c === 'L') {
      x = X(i); y = Y(i + 1);
      out.push(x, y, c === 'M' ? 'm' : 'l');
      if (c === 'M') { sx = x; sy = y; }
      i += 2;
    } else if (c === 'Q') {
      const qx = X(i), qy = Y(i + 1), ex = X(i + 2), ey = Y(i + 3);
      out.push(Math.round(x + (qx - x) * 2 / 3), Math.round(y + (qy - y) * 2 / 3),
        Math.round(ex + (qx - ex) * 2 / 3), Math.round(ey + (qy - ey) * 2 / 3), ex, ey, 'c');
      x = ex; y = ey;
      i += 4;
    } else if (c === 'C') {
      out.push(X(i), Y(i + 1), X(i + 2), Y(i + 3), X(i + 4), Y(i + 5), 'c');
      x = X(i + 4); y = Y(i + 5);
      i += 6;
    } else if (c === 'Z') {
      out.push('h');
      x = sx; y = sy;
    } else {
      throw new Error('path command ' + c);
    }
  }
  return out.join(' ');
}

// The lowest x and y of the points of some path texts, in hundredths: the
// origin of an item, which leaves every number of its paths non-negative
// (curve control points lie within the points they are made from).
function origin(paths) {
  let ox = Infinity, oy = Infinity;
  for (const [d] of paths) {
    const t = d.split(' ');
    for (let i = 0; i < t.length;) {
      const n = t[i] === 'M' || t[i] === 'L' ? 2 : t[i] === 'Q' ? 4 : t[i] === 'C' ? 6 : 0;
      for (let k = 1; k < n; k += 2) {
        ox = Math.min(ox, hund(+t[i + k]));
        oy = Math.min(oy, hund(+t[i + k + 1]));
      }
      i += n + 1;
    }
  }
  return [ox, oy];
}

// Colour operand of an item: the three hex pairs over 255, four decimals.
export function rgbText(c) {
  const n = (i) => String(Math.round(parseInt(c.slice(i, i + 2), 16) / 255 * 1e4) / 1e4);
  return `${n(1)} ${n(3)} ${n(5)}`;
}

// An item's own graphics state: opacity and blending (a resource name),
// colour, round cap, and the scale to hundredths from its origin.
const head = (gs, c, ox, oy) =>
  `q /${gs} gs ${rgbText(c)} RG 1 J 0.01 0 0 -0.01 ${ox / HUNDREDTHS} ${-oy / HUNDREDTHS} cm`;

// An item from its path texts. The path text carries y negated, so the
// scale flips y back.
export function pathItemOps(it, gsName) {
  const r = itemPaths(it);
  if (!r) return '';
  const [ox, oy] = origin(r.paths);
  const out = [head(gsName(r.opacity, r.multiply), it.c, ox, oy)];
  let lw = -1;
  for (const [d, w] of r.paths) {
    if (hund(w) !== lw) out.push(hund(w), 'w');
    lw = hund(w);
    out.push(pathOps(d, ox, oy), 'S');
  }
  out.push('Q');
  return out.join(' ');
}

// A stroke of two or more points, written by strokeBody in tenths from the
// origin of its first path; a one-point stroke is the short line of its
// path text, which the round caps turn into its dot.
export function strokeOps(it, gsName) {
  const n = it.p.length / it.d;
  if (n === 1) return pathItemOps(it, gsName);
  const r = strokeLook(it);
  const { ox, oy, ops } = strokeBody(it);
  const at = `${1 / GRID} 0 0 ${1 / GRID} ${ox / GRID} ${oy / GRID} cm`;
  return `q /${gsName(r.opacity, r.multiply)} gs ${rgbText(it.c)} RG 1 J ${at}${ops} Q`;
}

// A stroke or shape item: its own graphics state with the colour, the
// round cap and the opacity and blending named by gsName(opacity,
// multiply); then each path stroked at its own width. Empty for an item
// the page cannot draw.
export function itemOps(it, gsName) {
  if (!wellFormed(it)) return '';
  return it.t === 's' ? strokeOps(it, gsName) : pathItemOps(it, gsName);
}

// A picture over the base rectangle from (x, y) to (x + w, y + h), upright.
export const pictureOps = (name, x, y, w, h) =>
  `q 1 0 0 -1 0 ${num(y + h)} cm ${num(w)} 0 0 ${num(h)} ${num(x)} 0 cm /${name} Do Q`;

// Around a page's ink: the base-to-PDF matrix M and round joins.
export const openInk = (m) => `q ${m.map((v) => String(Math.round(v * 1e6) / 1e6)).join(' ')} cm 1 j`;
export const CLOSE_INK = 'Q';
