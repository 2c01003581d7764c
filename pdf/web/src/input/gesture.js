// The two-finger gesture: pan, pinch zoom, and the glide after a flick.
import { now } from '../core/util.js';
import { D } from '../records.js';
import { setZoom } from '../view/view.js';

const PINCH_MIN_PX = 40;     // fingers closer than this at the start only pan
const ZOOM_STEP = 0.015;     // smaller pinch changes are not applied
const GLIDE_RECENT_MS = 60;  // a flick must end this soon after the last move
const GLIDE_START = 0.25;    // px/ms
const GLIDE_STOP = 0.03;     // px/ms
const GLIDE_DECAY = 0.996;   // per ms

// The gesture state: the pointers that move the view (pointer id -> last
// client position { x, y }, in the order they joined), their centroid at
// the last update, the distance of the first two and the zoom when the set
// of pointers last changed, the centroid's smoothed velocity (CSS px/ms),
// the time of the last update and a glide's pending animation frame.
export const G = { pts: new Map(), cx: 0, cy: 0, d0: 0, z0: 1, vx: 0, vy: 0, t: 0, raf: 0 };

// The scrolled element, #viewer, set when input is wired.
let viewer = null;
export function gestureOn(el) { viewer = el; }

function centroid() {
  let x = 0, y = 0;
  for (const p of G.pts.values()) { x += p.x; y += p.y; }
  const n = G.pts.size || 1;
  return { x: x / n, y: y / n };
}

function spread() {
  const it = G.pts.values();
  const a = it.next().value, b = it.next().value;
  return Math.hypot(b.x - a.x, b.y - a.y);
}

export function stopGlide() {
  if (G.raf) cancelAnimationFrame(G.raf);
  G.raf = 0;
}

// Scroll offsets snap to whole pixels; the remainder is carried so slow
// finger movements still move the view.
let restX = 0, restY = 0;
function scrollView(dx, dy) {
  const x0 = viewer.scrollLeft, y0 = viewer.scrollTop;
  const wx = dx + restX, wy = dy + restY;
  viewer.scrollLeft = x0 + wx;
  viewer.scrollTop = y0 + wy;
  restX = Math.max(-1, Math.min(1, wx - (viewer.scrollLeft - x0)));
  restY = Math.max(-1, Math.min(1, wy - (viewer.scrollTop - y0)));
}

export function gSet() {
  const c = centroid();
  G.cx = c.x;
  G.cy = c.y;
  if (G.pts.size >= 2) {
    G.d0 = spread();
    G.z0 = D ? D.zoom : 1;
  }
  G.vx = G.vy = 0;
  G.t = now();
  stopGlide();
}

export function gAdd(id, x, y) {
  G.pts.set(id, { x, y });
  gSet();
}

export function gMove(e) {
  G.pts.set(e.pointerId, { x: e.clientX, y: e.clientY });
  const { x, y } = centroid();
  const dx = x - G.cx, dy = y - G.cy;
  const t = now(), dt = Math.max(1, t - G.t);
  scrollView(-dx, -dy);
  G.vx = 0.6 * G.vx + 0.4 * dx / dt;
  G.vy = 0.6 * G.vy + 0.4 * dy / dt;
  G.cx = x;
  G.cy = y;
  G.t = t;
  if (G.pts.size >= 2 && G.d0 > PINCH_MIN_PX && D) {
    const z = G.z0 * spread() / G.d0;
    if (Math.abs(z / D.zoom - 1) > ZOOM_STEP) {
      D.fit = null;
      setZoom(z, x, y);
    }
  }
}

function glide() {
  let last = now();
  const tick = () => {
    const t = now(), dt = t - last;
    last = t;
    scrollView(-G.vx * dt, -G.vy * dt);
    const k = Math.pow(GLIDE_DECAY, dt);
    G.vx *= k;
    G.vy *= k;
    G.raf = Math.hypot(G.vx, G.vy) > GLIDE_STOP ? requestAnimationFrame(tick) : 0;
  };
  G.raf = requestAnimationFrame(tick);
}

export function gEnd(id) {
  const n = G.pts.size;
  G.pts.delete(id);
  if (G.pts.size) { gSet(); return; }
  if (n === 1 && now() - G.t < GLIDE_RECENT_MS && Math.hypot(G.vx, G.vy) > GLIDE_START) glide();
}
