// Ink item records, their geometry and drawing. Pure: no DOM; the drawing
// functions take a 2D canvas context whose transform the caller has set.
//
// Items (all coordinates in base units of the page):
//   stroke {t:'s', tool, c, w, d, p}   p flat: x, y[, pressure] per point
//                                      (Cents or Points of core/points.js once
//                                      stored: read through valuesOf)
//   shape  {t:'sh', k, a:[x1,y1,x2,y2], c, w}
//   text   {t:'t', x, y, s, c, tx}
// An item is never changed once stored, so per-item facts are cached by identity.
import { Cents, valuesOf } from './points.js';
import { TOOLS, isInkTool } from './tooltable.js';
import {
  pw, pressureDrawn, firstWidth, nextWidth, widest, pressurePiece, uniformPiece,
  RUN, runCount, runFirst, runLast, runOutline, runWidth,
} from './stroke.js';

export { TOOLS, pw };

export const SHAPES = ['line', 'arrow', 'rect', 'ell'];

// The version of how items are drawn. A kept picture of a page's ink is
// stamped with it and shown only while it is the same (core/picturefile.js),
// so a change of what the drawing puts on a canvas, with this raised, makes
// every page draw its ink anew from its items once, and keep that picture.
export const DRAWING_VERSION = 3;

const TAU = Math.PI * 2;
const ARROW_MIN = 9;        // shortest arrow head, base units
const ARROW_PER_W = 4.2;    // arrow head length per unit of line width
const ARROW_SPREAD = 0.45;  // half-angle of the head, radians
export const LINE_H = 1.25; // text line height per unit of font size
export const TEXT_TOP = 0.12; // text baseline offset per unit of font size
const CHAR_W = 0.56;        // estimated character width per unit of font size

export const TFONT = (s) => s + 'px "Segoe UI",system-ui,sans-serif';

// ---- well-formedness -------------------------------------------------------
// A notes file may hold items this version cannot draw (a newer tool, a
// damaged list). They are skipped by drawing, hit-testing and erasing and
// stay in the page list untouched, so they are written back as they came.

const COLOR = /^#[0-9a-f]{6}$/i;
const num = (v) => typeof v === 'number' && isFinite(v);

// Points may be an array or a typed array (stored strokes, items unpacked on a worker).
const isList = (a) => Array.isArray(a) || a instanceof Float64Array || a instanceof Float32Array || a instanceof Cents;

function allNums(a) {
  for (let i = 0; i < a.length; i++) if (!num(a[i])) return false;
  return true;
}

function check(it) {
  if (typeof it.c !== 'string' || !COLOR.test(it.c)) return false;
  switch (it.t) {
    case 's':
      return isInkTool(it.tool) && num(it.w) && it.w >= 0 &&
        (it.d === 2 || it.d === 3) && isList(it.p) && it.p.length >= it.d &&
        it.p.length % it.d === 0 && allNums(it.p);
    case 'sh':
      return SHAPES.indexOf(it.k) >= 0 && num(it.w) && it.w >= 0 &&
        Array.isArray(it.a) && it.a.length === 4 && allNums(it.a);
    case 't':
      return num(it.x) && num(it.y) && num(it.s) && it.s >= 0 &&
        typeof it.tx === 'string' && it.tx.length > 0;
  }
  return false;
}

// An item is checked once: a well-formed one is measured at once, and its
// entry in bbCache is the mark that it was found well-formed (one cache
// entry per item, not two, on pages of tens of thousands); the few
// malformed ones are kept apart. Items are not changed once made.
const malformed = new WeakSet();

export function wellFormed(it) {
  if (!it || typeof it !== 'object') return false;
  if (bbCache.has(it)) return true;
  if (malformed.has(it)) return false;
  if (!check(it)) { malformed.add(it); return false; }
  bbCache.set(it, measure(it));
  return true;
}

// What drawing an item costs, in points: a stroke's points, 4 for any other item.
export const itemWeight = (it) => (wellFormed(it) && it.t === 's' ? it.p.length / it.d : 4);

// The same for a list.
export function inkWeight(items) {
  let n = 0;
  for (const it of items) n += itemWeight(it);
  return n;
}

// ---- strokes ----------------------------------------------------------------
// The pieces of a stroke are those of stroke.js; here they become paths.

// Adds piece g to the current path (curve: a quadratic one, else a line),
// starting it there when `start`.
function trace(ctx, g, curve, start) {
  if (start) ctx.moveTo(g[0], g[1]);
  if (curve) ctx.quadraticCurveTo(g[2], g[3], g[4], g[5]);
  else ctx.lineTo(g[4], g[5]);
}

const G = [0, 0, 0, 0, 0, 0];

// The outline of stroke.js onto a canvas path.
let onto = null;
const CANVAS = {
  m: (x, y) => onto.moveTo(x, y),
  l: (x, y) => onto.lineTo(x, y),
  q: (cx, cy, x, y) => onto.quadraticCurveTo(cx, cy, x, y),
  a: (cx, cy, r, a0, a1) => onto.arc(cx, cy, r, a0, a1),
};

// Fills run j of a pressure stroke from the width cw at its start; returns
// the width at its end.
function fillRun(ctx, p, d, w, j, cw) {
  onto = ctx;
  ctx.beginPath();
  const out = runOutline(p, d, w, j, cw, CANVAS);
  ctx.fill();
  onto = null;
  return out;
}

// Strokes pressure piece k of a stroke with the width in st.cw.
function strokePiece(ctx, p, d, k, st) {
  ctx.lineWidth = st.cw;
  ctx.beginPath();
  trace(ctx, G, pressurePiece(p, d, k, G), true);
  ctx.stroke();
}

// Piece k of a stroke: ends at the midpoint before point k, stroked with the
// width smoothed up to point k (k = 0 only sets the first width): how a
// stroke without filled runs grows under the pen.
export function seg(ctx, p, d, k, st) {
  if (k === 0) { st.cw = firstWidth(st.w, p, d); return; }
  st.cw = nextWidth(st.cw, st.w, p, d, k);
  strokePiece(ctx, p, d, k, st);
}

// Closing piece of a stroke drawn with seg, or the dot of a one-point stroke.
export function segEnd(ctx, p, d, st) {
  const n = p.length / d;
  if (n === 1) {
    ctx.beginPath();
    ctx.arc(p[0], p[1], st.cw / 2, 0, TAU);
    ctx.fill();
    return;
  }
  strokePiece(ctx, p, d, n, st);
}

// Uniform pieces k0 .. k1 - 1 of a stroke as one path (not stroked).
function uniformRun(ctx, p, d, k0, k1) {
  ctx.beginPath();
  for (let k = k0; k < k1; k++) trace(ctx, G, uniformPiece(p, d, k, G), k === k0);
}

// The whole stroke as one path (not stroked): one path does not darken where
// a translucent stroke crosses itself.
export function pathUniform(ctx, p, d) {
  const n = p.length / d;
  if (n === 1) {
    ctx.beginPath();
    ctx.moveTo(p[0], p[1]);
  } else uniformRun(ctx, p, d, 1, n);
}

// ---- shapes ----------------------------------------------------------------

export function arrowHead(a, w) {
  const an = Math.atan2(a[3] - a[1], a[2] - a[0]);
  const L = Math.max(ARROW_MIN, ARROW_PER_W * w);
  return [
    a[2] - L * Math.cos(an - ARROW_SPREAD), a[3] - L * Math.sin(an - ARROW_SPREAD),
    a[2] - L * Math.cos(an + ARROW_SPREAD), a[3] - L * Math.sin(an + ARROW_SPREAD),
  ];
}

// Path of a shape (not stroked); the arrow head follows the current line width.
export function shapePath(ctx, k, a) {
  const [x1, y1, x2, y2] = a;
  ctx.beginPath();
  if (k === 'rect') {
    ctx.rect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
  } else if (k === 'ell') {
    ctx.ellipse((x1 + x2) / 2, (y1 + y2) / 2, Math.abs(x2 - x1) / 2, Math.abs(y2 - y1) / 2, 0, 0, TAU);
  } else {
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    if (k === 'arrow') {
      const h = arrowHead(a, ctx.lineWidth);
      ctx.moveTo(h[0], h[1]);
      ctx.lineTo(x2, y2);
      ctx.lineTo(h[2], h[3]);
    }
  }
}

// ---- drawing ---------------------------------------------------------------

function drawStroke(ctx, it) {
  const { d, w } = it;
  const p = valuesOf(it.p);
  const a = TOOLS[it.tool];
  const n = p.length / d;
  ctx.globalAlpha = a;
  if (n === 1) {
    ctx.beginPath();
    ctx.arc(p[0], p[1], firstWidth(w, p, d) / 2, 0, TAU);
    ctx.fill();
  } else if (pressureDrawn(it)) {
    let cw = firstWidth(w, p, d);
    for (let j = 0, m = runCount(n); j < m; j++) cw = fillRun(ctx, p, d, w, j, cw);
  } else if (a === 1 && longStroke(it)) {
    const st = {};
    for (let j = 0, m = pieceCount(it); j < m; j++) drawPiece(ctx, it, j, st);
  } else {
    ctx.lineWidth = w;
    pathUniform(ctx, p, d);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
}

function drawText(ctx, it) {
  ctx.font = TFONT(it.s);
  ctx.textBaseline = 'top';
  const lines = it.tx.split('\n');
  for (let i = 0; i < lines.length; i++) {
    ctx.fillText(lines[i], it.x, it.y + i * LINE_H * it.s + TEXT_TOP * it.s);
  }
}

// Draws one item in the context's current transform; malformed items draw nothing.
export function drawItem(ctx, it) {
  if (!wellFormed(it)) return;
  ctx.globalAlpha = 1;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = it.c;
  ctx.fillStyle = it.c;
  if (it.t === 's') drawStroke(ctx, it);
  else if (it.t === 'sh') {
    ctx.lineWidth = it.w;
    shapePath(ctx, it.k, it.a);
    ctx.stroke();
  } else drawText(ctx, it);
}

// ---- long strokes ----------------------------------------------------------
// A stroke of many points stroked as one path costs the canvas far more than
// linear time when it crosses itself often, and a whole page's redraw must be
// able to stop between pieces. Strokes longer than LONG_PTS points are drawn
// in pieces: a pressure stroke in its filled runs, one run a piece, as it
// is always drawn; any other in pieces of PIECE_PTS curve segments each,
// along exactly the curve that pathUniform traces. A translucent long stroke is drawn at full
// opacity onto a scratch layer that the caller lays on at the tool's opacity,
// so its own crossings still do not darken. Shorter strokes, and all other
// items, are drawn by drawItem as one piece.

export const LONG_PTS = 2048;
export const PIECE_PTS = 16;

const longStroke = (it) => wellFormed(it) && it.t === 's' && it.p.length / it.d > LONG_PTS;

// How many pieces drawPiece draws the item in; 1 means: use drawItem.
export function pieceCount(it) {
  if (!longStroke(it)) return 1;
  const n = it.p.length / it.d;
  return pressureDrawn(it) ? runCount(n) : Math.ceil((n - 1) / PIECE_PTS);
}

// True when the item's pieces must go through a scratch layer.
export const needsScratch = (it) => longStroke(it) && TOOLS[it.tool] < 1;

// Draws piece j of a long stroke (0 <= j < pieceCount(it)), pieces in order;
// `st` is the running state carried from piece to piece ({} before piece 0).
// The opacity is left at 1: on a scratch layer for translucent tools.
export function drawPiece(ctx, it, j, st) {
  const { d, w } = it;
  const p = valuesOf(it.p);
  const n = p.length / d;
  const k0 = j * PIECE_PTS + 1, k1 = Math.min(n, k0 + PIECE_PTS);
  ctx.globalAlpha = 1;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = it.c;
  ctx.fillStyle = it.c;
  if (pressureDrawn(it)) {
    if (j === 0) st.cw = firstWidth(w, p, d);
    st.cw = fillRun(ctx, p, d, w, j, st.cw);
    return;
  }
  ctx.lineWidth = w;
  uniformRun(ctx, p, d, k0, k1);
  ctx.stroke();
}

// Draws the whole item: in pieces when it is a long stroke. `scratch` is
// asked for a cleared layer of the target's size with the same transform
// (scratch() returns its context); `layOn(sctx, alpha)` puts it on the target.
export function drawWhole(ctx, it, scratch, layOn) {
  const n = pieceCount(it);
  if (n === 1) { drawItem(ctx, it); return; }
  const into = needsScratch(it) ? scratch() : ctx;
  const st = {};
  for (let j = 0; j < n; j++) drawPiece(into, it, j, st);
  if (into !== ctx) layOn(into, TOOLS[it.tool]);
}

// ---- drawing within a region ----------------------------------------------
// A redraw of a region is clipped to it, so runs of a pressure stroke that
// lie wholly outside cannot change a pixel there: they are skipped, while
// the running width is carried through them exactly as a whole drawing
// carries it, and the runs drawn are the very fills of a whole drawing.
// Other items are drawn whole.

// The box of points a .. b of a stroke, into BOX (drawing a page asks for
// one per run: no new array each time).
const BOX = [0, 0, 0, 0];
function pointsBox(p, d, a, b) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (let k = a; k <= b; k++) {
    const x = p[k * d], y = p[k * d + 1];
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  BOX[0] = x0; BOX[1] = y0; BOX[2] = x1; BOX[3] = y1;
  return BOX;
}

// Every piece of a stroke lies within the hull of the points it runs past;
// true when that hull, grown by g, meets one of the boxes.
function hullMeets(p, d, k0, k1, g, boxes) {
  const h = pointsBox(p, d, k0, k1);
  for (const b of boxes) {
    if (h[0] - g <= b[2] && h[2] + g >= b[0] && h[1] - g <= b[3] && h[3] + g >= b[1]) return true;
  }
  return false;
}

const culled = (it) => wellFormed(it) && it.t === 's' && pressureDrawn(it);

// The points run j of a stroke of n points runs past: piece k is made from
// points k - 2 .. k.
const runFrom = (j) => Math.max(0, runFirst(j) - 2);
const runTo = (n, j) => Math.min(n - 1, runLast(n, j));

// Draws what of the item can reach the boxes (a list of [x0, y0, x1, y1]);
// `scratch` and `layOn` as for drawWhole.
export function drawWithin(ctx, it, boxes, scratch, layOn) {
  if (!culled(it)) { drawWhole(ctx, it, scratch, layOn); return; }
  const { d, w } = it;
  const p = valuesOf(it.p);
  const n = p.length / d, g = widest(w, d) / 2;
  ctx.globalAlpha = 1;
  ctx.fillStyle = it.c;
  let cw = firstWidth(w, p, d);
  for (let j = 0, m = runCount(n); j < m; j++) {
    const meets = hullMeets(p, d, runFrom(j), runTo(n, j), g, boxes);
    cw = meets ? fillRun(ctx, p, d, w, j, cw) : runWidth(p, d, w, j, cw);
  }
}

// ---- a pressure stroke under the pen ---------------------------------------
// The runs a stroke's points complete are final: they go onto the ink as a
// redraw draws them. The run under way changes with every point (its
// closing piece reaches the pen), so it is drawn on a layer of its own,
// cleared and drawn again; when the pen lifts, it goes onto the ink as it
// last stood. So a redraw gives the very pixels the pen left.
// st holds the stroke's w, d, p; liveRuns keeps its place in st.run, st.cw.

// Whether a stroke is drawn live in filled runs: an opaque pen stroke with
// pressure.
export const liveFilled = (tool, d) => d === 3 && TOOLS[tool] === 1;

// Draws onto ctx the runs that the points so far complete.
export function liveRuns(ctx, st) {
  const n = st.p.length / st.d;
  if (st.run === undefined) { st.run = 0; st.cw = firstWidth(st.w, st.p, st.d); }
  while ((st.run + 1) * RUN <= n - 1) {
    st.cw = fillRun(ctx, st.p, st.d, st.w, st.run, st.cw);
    st.run++;
  }
}

// Draws onto ctx the run under way (the dot of a one-point stroke).
export function liveOpen(ctx, st) {
  const { p, d, w } = st;
  if (p.length === d) {
    ctx.beginPath();
    ctx.arc(p[0], p[1], firstWidth(w, p, d) / 2, 0, TAU);
    ctx.fill();
  } else fillRun(ctx, p, d, w, st.run, st.cw);
}

// The box, in base units, that the run under way can paint.
export function liveOpenBox(st) {
  const { p, d } = st;
  const n = p.length / d, g = widest(st.w, d) / 2;
  const h = n === 1 ? pointsBox(p, d, 0, 0) : pointsBox(p, d, runFrom(st.run), runTo(n, st.run));
  return [h[0] - g, h[1] - g, h[2] + g, h[3] + g];
}

// ---- measuring and hit-testing --------------------------------------------

const bbCache = new WeakMap();

function measure(it) {
  if (it.t === 's') {
    const { d } = it;
    const p = valuesOf(it.p);
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let i = 0; i < p.length; i += d) {
      const x = p[i], y = p[i + 1];
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
    return [x0, y0, x1, y1];
  }
  if (it.t === 'sh') {
    const [ax, ay, bx, by] = it.a;
    return [Math.min(ax, bx), Math.min(ay, by), Math.max(ax, bx), Math.max(ay, by)];
  }
  const lines = it.tx.split('\n');
  let L = 0;
  for (const l of lines) if (l.length > L) L = l.length;
  return [it.x, it.y, it.x + L * it.s * CHAR_W, it.y + lines.length * it.s * LINE_H];
}

// [x0, y0, x1, y1] in base units (stroke width not included); null for a
// malformed item.
export function bbox(it) {
  return wellFormed(it) ? bbCache.get(it) : null;
}

// The box an item's paint can reach: its bbox grown by the widest line
// (pressure up to 1.6 w), the arrow head, or a generous text width, since
// text boxes are only estimates of the glyphs. Cached like bbox; null for a
// malformed item. Regions of the canvas are redrawn by these boxes.
const pbCache = new WeakMap();
const TEXT_SLACK = 2;       // glyphs may be this many times the estimated width

function reach(it, b) {
  if (it.t === 's') {
    const g = widest(it.w, it.d) / 2;
    return [b[0] - g, b[1] - g, b[2] + g, b[3] + g];
  }
  if (it.t === 'sh') {
    const g = it.w / 2 + (it.k === 'arrow' ? Math.max(ARROW_MIN, ARROW_PER_W * it.w) : 0);
    return [b[0] - g, b[1] - g, b[2] + g, b[3] + g];
  }
  const s = it.s;
  return [b[0] - s, b[1] - s, b[0] + (b[2] - b[0]) * TEXT_SLACK + s, b[3] + s];
}

export function paintBox(it) {
  const b = bbox(it);
  if (!b) return null;
  let r = pbCache.get(it);
  if (!r) { r = reach(it, b); pbCache.set(it, r); }
  return r;
}

// The paint of an item as a few boxes along it: a stroke of many points is
// thin and may wander over the whole page, so a redraw of where it was
// covers runs of CHUNK_PTS points rather than its whole box. The curve near
// point k lies within the box of points k-1 .. k+1, so runs overlap by one.
export const CHUNK_PTS = 4;
export const ONE_BOX_PTS = 64;  // strokes up to this long are one box
const pbsCache = new WeakMap();

function strokeChunks(it, g) {
  const { d } = it;
  const p = valuesOf(it.p);
  const n = p.length / d, out = [];
  for (let a = 0; a < n - 1; a += CHUNK_PTS) {
    const b = Math.min(n - 1, a + CHUNK_PTS + 1);
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let k = Math.max(0, a - 1); k <= b; k++) {
      const x = p[k * d], y = p[k * d + 1];
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
    out.push([x0 - g, y0 - g, x1 + g, y1 + g]);
  }
  return out;
}

export function paintBoxes(it) {
  const b = paintBox(it);
  if (!b) return [];
  if (it.t !== 's' || it.p.length / it.d <= ONE_BOX_PTS) return [b];
  let r = pbsCache.get(it);
  if (!r) { r = strokeChunks(it, b[2] - bbox(it)[2]); pbsCache.set(it, r); }
  return r;
}

// Union of boxes ([x0, y0, x1, y1]; nulls skipped), or null for none.
export function unionBox(boxes) {
  let u = null;
  for (const b of boxes) {
    if (!b) continue;
    if (!u) u = b.slice();
    else {
      if (b[0] < u[0]) u[0] = b[0];
      if (b[1] < u[1]) u[1] = b[1];
      if (b[2] > u[2]) u[2] = b[2];
      if (b[3] > u[3]) u[3] = b[3];
    }
  }
  return u;
}

export function dSeg2(px, py, ax, ay, bx, by) {
  const ex = bx - ax, ey = by - ay;
  const l2 = ex * ex + ey * ey;
  let t = l2 === 0 ? 0 : ((px - ax) * ex + (py - ay) * ey) / l2;
  if (t < 0) t = 0; else if (t > 1) t = 1;
  const qx = ax + t * ex - px, qy = ay + t * ey - py;
  return qx * qx + qy * qy;
}

function hitStroke(it, x, y, m2) {
  const { d } = it;
  const p = valuesOf(it.p);
  if (p.length === d) {
    const dx = p[0] - x, dy = p[1] - y;
    return dx * dx + dy * dy <= m2;
  }
  for (let i = d; i < p.length; i += d) {
    if (dSeg2(x, y, p[i - d], p[i - d + 1], p[i], p[i + 1]) <= m2) return true;
  }
  return false;
}

// True when a circle of radius r at (x, y) touches the item (both eraser modes).
export function hit(it, x, y, r) {
  const b = bbox(it);
  if (!b) return false;
  const m = r + (it.t === 't' ? 0 : it.w / 2);
  if (x < b[0] - m || x > b[2] + m || y < b[1] - m || y > b[3] + m) return false;
  if (it.t === 't') return true;
  if (it.t === 's') return hitStroke(it, x, y, m * m);
  if (it.k === 'line' || it.k === 'arrow') {
    return dSeg2(x, y, it.a[0], it.a[1], it.a[2], it.a[3]) <= m * m;
  }
  if (it.k === 'rect') {
    // A band of width 2m along the outline; a rectangle under 2m is hit anywhere.
    return !(x > b[0] + m && x < b[2] - m && y > b[1] + m && y < b[3] - m);
  }
  const rx = (b[2] - b[0]) / 2 || 1, ry = (b[3] - b[1]) / 2 || 1;
  const cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
  const q = Math.sqrt(((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2);
  return Math.abs(q - 1) * Math.min(rx, ry) <= m;
}

// The fine eraser's cut: the strokes that remain of `it` when the circle
// removes what it touches, or null when it touches nothing. Points within the
// circle are dropped; a segment crossing it is cut without losing a point.
export function splitStroke(it, x, y, r) {
  if (!wellFormed(it) || it.t !== 's') return null;
  const { d } = it;
  const p = valuesOf(it.p);
  const m = r + it.w / 2, m2 = m * m;
  const pieces = [];
  let cur = [];
  let touched = false;
  for (let i = 0; i < p.length; i += d) {
    const dx = p[i] - x, dy = p[i + 1] - y;
    if (dx * dx + dy * dy <= m2) {
      touched = true;
      if (cur.length) pieces.push(cur);
      cur = [];
      continue;
    }
    if (cur.length && dSeg2(x, y, p[i - d], p[i - d + 1], p[i], p[i + 1]) <= m2) {
      touched = true;
      pieces.push(cur);
      cur = [];
    }
    for (let j = 0; j < d; j++) cur.push(p[i + j]);
  }
  if (cur.length) pieces.push(cur);
  if (!touched) return null;
  // Spread keeps the field order (and any field this version does not know).
  return pieces.map((q) => ({ ...it, p: q }));
}
