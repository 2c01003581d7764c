// Path text of ink items for the annotated PDF copy. Pure: no DOM, no PDF
// library. Paths are absolute SVG commands (M L Q C Z) with every x as it is
// and every y negated, as SVG's y axis points down; they are written into
// the page under a y flip (pdfops.js), which lands them on base coordinates
// under the page's base-to-PDF matrix. The geometry is that of the canvas
// drawing in ink.js: the pieces of stroke.js.
import { TOOLS, arrowHead, wellFormed, LINE_H, TEXT_TOP } from './ink.js';
import { pressureDrawn, firstWidth, eachPiece } from './stroke.js';
import { valuesOf } from './points.js';

// Control-point factor of a quarter ellipse drawn as one cubic curve.
export const ELL_Q = 0.5523;

// Length of the line that round caps turn into the dot of a one-point stroke.
export const DOT_LEN = 0.01;

// Path numbers carry at most two decimals, which keeps content streams small.
// toFixed rounds halves away from zero, so f(-v) is always -f(v); adding 0
// turns a negative zero into 0.
export const f = (v) => Number(v.toFixed(2)) + 0;

const X = (p, d, k) => f(p[k * d]);
const Y = (p, d, k) => f(-p[k * d + 1]);

// A piece g of stroke.js as path text, starting with its move when `start`.
function pieceText(g, curve, start) {
  const to = curve ? `Q ${f(g[2])} ${f(-g[3])} ${f(g[4])} ${f(-g[5])}` : `L ${f(g[4])} ${f(-g[5])}`;
  return start ? `M ${f(g[0])} ${f(-g[1])} ${to}` : to;
}

// The whole stroke as one path: the geometry of pathUniform.
export function uniformPath(p, d) {
  const out = [];
  eachPiece(p, d, 0, false, (g, curve) => out.push(pieceText(g, curve, out.length === 0)));
  return out.join(' ');
}

// A pressure stroke as one path per piece, each with its smoothed width:
// the pieces whose outline the canvas fills. Returns [path, width] pairs.
export function pressurePieces(p, w) {
  const out = [];
  eachPiece(p, 3, w, true, (g, curve, cw) => out.push([pieceText(g, curve, true), cw]));
  return out;
}

// Opacity and blending of a stroke in the copy. Pressure pieces are opaque
// and normal, like the canvas pieces they copy.
export function strokeLook(it) {
  const a = TOOLS[it.tool];
  if (pressureDrawn(it)) return { opacity: 1, multiply: false };
  return { opacity: a, multiply: it.tool === 'hl' };
}

// A stroke item as path text: its paths with their widths, the opacity and
// whether it multiplies. The copy writes only the dot of a one-point stroke
// from it; longer strokes go straight from their points to operators
// (strokeops.js), with the same geometry.
export function strokePaths(it) {
  const { d, w } = it;
  const p = valuesOf(it.p);
  const n = p.length / d;
  const look = strokeLook(it);
  if (n === 1) {
    const dot = `M ${X(p, d, 0)} ${Y(p, d, 0)} L ${f(p[0] + DOT_LEN)} ${Y(p, d, 0)}`;
    return { paths: [[dot, firstWidth(w, p, d)]], ...look };
  }
  if (!pressureDrawn(it)) return { paths: [[uniformPath(p, d), w]], ...look };
  return { paths: pressurePieces(p, w), ...look };
}

function ellipsePath(x1, y1, x2, y2) {
  const cx = (x1 + x2) / 2, cy = -(y1 + y2) / 2;
  const rx = Math.abs(x2 - x1) / 2, ry = Math.abs(y2 - y1) / 2;
  const qx = ELL_Q * rx, qy = ELL_Q * ry;
  const pt = (x, y) => `${f(x)} ${f(y)}`;
  return [
    'M', pt(cx + rx, cy),
    'C', pt(cx + rx, cy + qy), pt(cx + qx, cy + ry), pt(cx, cy + ry),
    'C', pt(cx - qx, cy + ry), pt(cx - rx, cy + qy), pt(cx - rx, cy),
    'C', pt(cx - rx, cy - qy), pt(cx - qx, cy - ry), pt(cx, cy - ry),
    'C', pt(cx + qx, cy - ry), pt(cx + rx, cy - qy), pt(cx + rx, cy),
    'Z',
  ].join(' ');
}

// Path of a shape of kind k over corners a, drawn with width w (the arrow
// head grows with it).
export function shapePathText(k, a, w) {
  const [x1, y1, x2, y2] = a;
  if (k === 'rect') {
    return `M ${f(x1)} ${f(-y1)} L ${f(x2)} ${f(-y1)} L ${f(x2)} ${f(-y2)} L ${f(x1)} ${f(-y2)} Z`;
  }
  if (k === 'ell') return ellipsePath(x1, y1, x2, y2);
  let s = `M ${f(x1)} ${f(-y1)} L ${f(x2)} ${f(-y2)}`;
  if (k === 'arrow') {
    const h = arrowHead(a, w);
    s += ` M ${f(h[0])} ${f(-h[1])} L ${f(x2)} ${f(-y2)} L ${f(h[2])} ${f(-h[3])}`;
  }
  return s;
}

// The paths of a stroke or shape item (text items are pictures), or null
// for an item that the page cannot draw either.
export function itemPaths(it) {
  if (!wellFormed(it)) return null;
  if (it.t === 's') return strokePaths(it);
  if (it.t === 'sh') return { paths: [[shapePathText(it.k, it.a, it.w), it.w]], opacity: 1, multiply: false };
  return null;
}

// Inverse of a PDF.js viewport transform [a, b, c, d, e, f]: the matrix that
// takes base coordinates back to the page's PDF user space.
export function invertTransform(t) {
  const [a, b, c, d, e, g] = t;
  const det = a * d - b * c;
  return [d / det, -b / det, -c / det, a / det, (c * g - d * e) / det, (b * e - a * g) / det];
}

// A blank page's base-to-PDF matrix: base y runs down from the top edge.
export const blankMatrix = (h) => [1, 0, 0, -1, 0, h];

// Bottom margin of a text picture, per unit of font size.
export const TEXT_PAD = 0.2;

// Size in base units of the picture of a text item whose lines measure
// `widths` at font size s, and the top of line j in it: the layout of the
// text on screen.
export function textBox(widths, s) {
  return {
    w: Math.ceil(Math.max(0, ...widths) + 2),
    h: Math.ceil(widths.length * s * LINE_H + s * TEXT_PAD),
  };
}

export const lineTop = (j, s) => j * LINE_H * s + TEXT_TOP * s;
