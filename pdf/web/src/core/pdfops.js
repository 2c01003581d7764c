// PDF content-stream text for the ink of one page. Pure: no DOM, no PDF
// library. Stroke and shape paths come as SVG path text (pdfpath.js) and
// are written as PDF path operators under a y flip; quadratic curves become
// the cubic curves that PDF knows (the same curve, its control points
// rounded like every other path number). This is what a PDF library's SVG
// path drawing does, without building an object per number and a
// graphics-state dictionary per path, which made the copy of a page full of
// pressure strokes slow and large.
import { f, itemPaths } from './pdfpath.js';
import { TOOLS, pw, wellFormed } from './ink.js';

const num = (v) => String(f(v));

// Path numbers are written as whole hundredths of a unit relative to an
// origin, under a matching scale: the same two-decimal values as the path
// text, in fewer characters (no point, few digits), which keeps the
// content streams of pages full of pressure strokes small and quick to
// compress.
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

// A stroke straight from its points: the same text as its path texts give
// through pathOps (the tests hold the two together), without writing the
// path text and reading it back, which is most of the work for a page full
// of pressure strokes.
export function strokeOps(it, gsName) {
  const { p, d, w } = it;
  const n = p.length / d;
  const a = TOOLS[it.tool];
  if (n === 1 || d === 2 || a < 1) return pathItemOps(it, gsName);
  const X = new Array(n), Y = new Array(n), MX = new Array(n - 1), MY = new Array(n - 1);
  let ox = Infinity, oy = Infinity;
  for (let k = 0; k < n; k++) {
    X[k] = hund(f(p[k * d]));
    Y[k] = hund(f(-p[k * d + 1]));
    if (X[k] < ox) ox = X[k];
    if (Y[k] < oy) oy = Y[k];
    if (k) {
      MX[k - 1] = hund(f((p[(k - 1) * d] + p[k * d]) / 2));
      MY[k - 1] = hund(f(-(p[(k - 1) * d + 1] + p[k * d + 1]) / 2));
    }
  }
  const out = [head(gsName(1, false), it.c, ox, oy)];
  const c3 = (from, q) => Math.round(from + (q - from) * 2 / 3);
  // The line width stays set from piece to piece: written only when it changes.
  let cw = pw(w, p[2]), lw = -1;
  const width = () => {
    const h = hund(cw);
    if (h === lw) return '';
    lw = h;
    return h + ' w ';
  };
  for (let k = 1; k < n; k++) {
    cw += (pw(w, p[k * d + 2]) - cw) * 0.5;
    if (k === 1) {
      out.push(`${width()}${X[0] - ox} ${Y[0] - oy} m ${MX[0] - ox} ${MY[0] - oy} l S`);
      continue;
    }
    const sx = MX[k - 2] - ox, sy = MY[k - 2] - oy, qx = X[k - 1] - ox, qy = Y[k - 1] - oy;
    const ex = MX[k - 1] - ox, ey = MY[k - 1] - oy;
    out.push(`${width()}${sx} ${sy} m ${c3(sx, qx)} ${c3(sy, qy)} ${c3(ex, qx)} ${c3(ey, qy)} ${ex} ${ey} c S`);
  }
  out.push(`${width()}${MX[n - 2] - ox} ${MY[n - 2] - oy} m ${X[n - 1] - ox} ${Y[n - 1] - oy} l S`, 'Q');
  return out.join(' ');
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
