// Pixel rectangles of an ink canvas and the base boxes of a page: which
// pixels a box can reach, the base box a rectangle of pixels covers, and the
// boxes a change of a page's ink is redrawn by. Pure: no DOM.
//
// A matrix m is [a, b, c, d, e, f] as canvas setTransform takes it, from
// base units to canvas pixels; every view rotation is a multiple of 90
// degrees. Boxes and rectangles are [x0, y0, x1, y1].
import { unionBox } from './ink.js';

export const AA_PX = 1;          // pixels around a box that antialiasing may touch

// The pixels base box b can reach under canvas matrix m, grown for
// antialiasing, into `out`. Opposite corners of the box land on opposite
// corners, so two of them are enough.
export function reachPx(m, b, out) {
  const ax = m[0] * b[0] + m[2] * b[1] + m[4], ay = m[1] * b[0] + m[3] * b[1] + m[5];
  const bx = m[0] * b[2] + m[2] * b[3] + m[4], by = m[1] * b[2] + m[3] * b[3] + m[5];
  out[0] = Math.floor(Math.min(ax, bx)) - AA_PX;
  out[1] = Math.floor(Math.min(ay, by)) - AA_PX;
  out[2] = Math.ceil(Math.max(ax, bx)) + AA_PX;
  out[3] = Math.ceil(Math.max(ay, by)) + AA_PX;
}

// The base box of the pixel rectangle r under canvas matrix m, grown by g.
export function baseBox(m, r, g) {
  const det = m[0] * m[3] - m[1] * m[2];
  const xs = [], ys = [];
  for (const [px, py] of [[r[0], r[1]], [r[2], r[1]], [r[0], r[3]], [r[2], r[3]]]) {
    const u = px - m[4], w = py - m[5];
    xs.push((m[3] * u - m[2] * w) / det);
    ys.push((m[0] * w - m[1] * u) / det);
  }
  return [Math.min(...xs) - g, Math.min(...ys) - g, Math.max(...xs) + g, Math.max(...ys) + g];
}

// The pixels of a W x H canvas under matrix m that base box b covers, grown
// for antialiasing and clipped to the canvas; null when nothing is left.
export function pixelRect(m, b, W, H) {
  const xs = [], ys = [];
  for (const [x, y] of [[b[0], b[1]], [b[2], b[1]], [b[0], b[3]], [b[2], b[3]]]) {
    xs.push(m[0] * x + m[2] * y + m[4]);
    ys.push(m[1] * x + m[3] * y + m[5]);
  }
  const x0 = Math.max(0, Math.floor(Math.min(...xs)) - AA_PX);
  const y0 = Math.max(0, Math.floor(Math.min(...ys)) - AA_PX);
  const x1 = Math.min(W, Math.ceil(Math.max(...xs)) + AA_PX);
  const y1 = Math.min(H, Math.ceil(Math.max(...ys)) + AA_PX);
  return x1 > x0 && y1 > y0 ? [x0, y0, x1, y1] : null;
}

// The pixels of a W x H canvas around rectangle r, as up to four rectangles.
export function around(r, W, H) {
  const [x0, y0, x1, y1] = r;
  return [[0, 0, W, y0], [0, y1, W, H], [0, y0, x0, y1], [x1, y0, W, y1]].filter((q) => q[2] > q[0] && q[3] > q[1]);
}

export const SEEN_SHARE = 0.5;  // a page showing less than this share of itself draws that part first

// The pixels of a W x H canvas covering a page box `page` (client
// coordinates: left, top, right, bottom, width, height) that lie within the
// viewer's inner box `seen` (left, top, width, height); null when that is
// none of the page or more than SEEN_SHARE of it.
export function seenPart(page, seen, W, H) {
  if (!(page.width > 0 && page.height > 0)) return null;
  const kx = W / page.width, ky = H / page.height;
  const x0 = Math.max(0, Math.floor((Math.max(seen.left, page.left) - page.left) * kx));
  const y0 = Math.max(0, Math.floor((Math.max(seen.top, page.top) - page.top) * ky));
  const x1 = Math.min(W, Math.ceil((Math.min(seen.left + seen.width, page.right) - page.left) * kx));
  const y1 = Math.min(H, Math.ceil((Math.min(seen.top + seen.height, page.bottom) - page.top) * ky));
  if (x1 <= x0 || y1 <= y0 || (x1 - x0) * (y1 - y0) > SEEN_SHARE * W * H) return null;
  return [x0, y0, x1, y1];
}

// ---- the region of a change ------------------------------------------------

export const MAX_REGIONS = 400;  // boxes beyond this are merged pairwise
export const WHOLE_SHARE = 1.5;  // boxes (summed) over this share of the page: the whole page
const MERGE_LOOK = 8;            // boxes looked back at for a merge

const area = (b) => (b[2] - b[0]) * (b[3] - b[1]);

// Boxes in order of their left edge, each merged into one of the few before
// it where their union covers no more than the two did apart: the many
// overlapping boxes of the strokes an eraser took become a few, which the
// index searches once each.
function mergeClose(boxes) {
  const out = [];
  for (const b of boxes.slice().sort((p, q) => p[0] - q[0])) {
    let j = out.length - 1;
    for (; j >= 0 && j >= out.length - MERGE_LOOK; j--) {
      const u = unionBox([out[j], b]);
      if (area(u) <= area(out[j]) + area(b)) { out[j] = u; break; }
    }
    if (j < 0 || j < out.length - MERGE_LOOK) out.push(b);
  }
  return out;
}

// Neighbours (in order of their left edge) merged two by two.
function halve(boxes) {
  const out = [];
  for (let i = 0; i < boxes.length; i += 2) out.push(boxes[i + 1] ? unionBox([boxes[i], boxes[i + 1]]) : boxes[i]);
  return out;
}

// A change's region on a page of w x h base units, a base box or a list of
// them (nulls skipped), as boxes to redraw; null for the whole page (no
// region, or boxes adding up to more than WHOLE_SHARE of the page).
export function regionBoxes(region, w, h) {
  if (!region) return null;
  let boxes = typeof region[0] === 'number' ? [region] : region.filter(Boolean);
  if (boxes.length > 1) boxes = mergeClose(boxes);
  while (boxes.length > MAX_REGIONS) boxes = halve(boxes);
  let sum = 0;
  for (const b of boxes) sum += area(b);
  return sum > WHOLE_SHARE * w * h ? null : boxes;
}
