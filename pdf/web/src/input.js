// Pointer input and gestures on the page area: which contact draws, erases,
// pans or is ignored; recording strokes; the two-finger pan, pinch and glide.
import { $ } from './dom.js';
import { now, r2, debounce } from './util.js';
import { D } from './doc.js';
import { S } from './state.js';
import { V, viewSize, v2b, setBase, drawInk, live, clearLive, setZoom, pump } from './view.js';
import { TOOLS, seg, segEnd, shapePath, drawItem } from './ink.js';
import { addItem, eraseAt, pushUndo, hideRing, itemsOf } from './history.js';
import { laserAdd } from './laser.js';
import { openText, commitText } from './text.js';
import { refreshThumb } from './thumbs.js';
import { closePops } from './ui.js';

const PALM_MS = 600;         // touches this soon after a pen are a resting hand
const QUICK_MS = 240;        // a second finger this soon turns a stroke into a gesture...
const QUICK_PX = 16;         // ...if the first finger has not yet travelled this far
const MIN_STEP2 = 0.4;       // squared CSS px: closer samples are dropped
const SHAPE_MIN_PX = 4;      // shapes need more travel than this
const TAP_PX = 12;           // a text contact travelling less is a tap
const PINCH_MIN_PX = 40;     // fingers closer than this at the start only pan
const ZOOM_STEP = 0.015;     // smaller pinch changes are not applied
const GLIDE_RECENT_MS = 60;  // a flick must end this soon after the last move
const GLIDE_START = 0.25;    // px/ms
const GLIDE_STOP = 0.03;     // px/ms
const GLIDE_DECAY = 0.996;   // per ms
const WHEEL_ZOOM = 1.1;
const ERASER_BITS = 32;      // `buttons` bit of the pen's eraser end
const ERASER_BUTTON = 5;

export const active = new Map();

export const G = { pts: new Map(), cx: 0, cy: 0, d0: 0, z0: 1, vx: 0, vy: 0, t: 0, raf: 0 };

export let penDown = 0;
export let lastPen = -1e9;

let viewer = null;

// ---- operations ---------------------------------------------------------------

export function toBase(st, cx, cy) {
  return v2b(st.pg, (cx - st.r.left) / st.z, (cy - st.r.top) / st.z);
}

export function liveBusy(v, except) {
  for (const st of active.values()) {
    if (st !== except && st.v === v && ((st.kind === 'ink' && st.onLive) || st.kind === 'shape')) return true;
  }
  return false;
}

function releaseLive() {
  if (active.size) return;
  for (const v of V) {
    if (!v.liveC) continue;
    v.liveC.width = v.liveC.height = 0;
    v.liveC.remove();
    v.liveC = null;
    v.lctx = null;
  }
}

export const freeLiveSoon = debounce(releaseLive, 2500);

function pen(ctx, c) {
  ctx.globalAlpha = 1;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = c;
  ctx.fillStyle = c;
}

export function inkPoint(st, e, force) {
  const x = e.clientX, y = e.clientY;
  if (!force) {
    const dx = x - st.lx, dy = y - st.ly, q = dx * dx + dy * dy;
    if (q < MIN_STEP2) return;
    st.travel += Math.sqrt(q);
  }
  st.lx = x;
  st.ly = y;
  const b = toBase(st, x, y);
  st.p.push(r2(b.x), r2(b.y));
  if (st.d === 3) st.p.push(r2(e.pressure || 0.5));
  // Another operation on this page may have cleared and reset the live layer.
  if (st.onLive) setBase(st.ctx, st.pg, st.v.is);
  pen(st.ctx, st.c);
  seg(st.ctx, st.p, st.d, st.p.length / st.d - 1, st);
}

// Pressure is recorded only when the pen reports a real first sample: 0 and 1
// are what pens without pressure send.
function beginInk(st, e, tool) {
  const { v } = st;
  st.kind = 'ink';
  st.tool = tool;
  st.c = S.color;
  st.w = st.cw = S.w[tool];
  st.p = [];
  st.d = tool === 'pen' && S.set.pressure && e.pointerType === 'pen' &&
    e.pressure > 0 && e.pressure < 1 ? 3 : 2;
  // Translucent tools grow at full opacity on the live layer, shown at the
  // tool's opacity, so their own overlaps do not darken.
  st.onLive = TOOLS[tool] < 1;
  if (st.onLive) {
    st.ctx = live(v);
    v.liveC.style.opacity = TOOLS[tool];
  } else st.ctx = v.ictx;
  inkPoint(st, e, true);
}

export function begin(e, v, tool) {
  const pg = D.pages[v.i];
  const r = v.el.getBoundingClientRect();
  const st = {
    id: e.pointerId, kind: tool, v, pg, r, z: r.width / viewSize(pg).w,
    touch: e.pointerType === 'touch', t0: now(), travel: 0, lx: e.clientX, ly: e.clientY,
  };
  if (!v.ictx) drawInk(v);
  if (tool === 'pen' || tool === 'hl' || tool === 'pc') beginInk(st, e, tool);
  else if (tool === 'er') {
    st.before = itemsOf(pg.k).slice();
    st.dirty = false;
    eraseAt(st, e);
  } else if (tool === 'shape') {
    const b = toBase(st, e.clientX, e.clientY);
    st.a = [r2(b.x), r2(b.y), r2(b.x), r2(b.y)];
    st.c = S.color;
    st.w = S.w.shape;
    st.ctx = live(v);
    v.liveC.style.opacity = 1;
  } else if (tool === 'laser') {
    laserAdd(e, true);
  }
  active.set(st.id, st);
  return st;
}

function moved(st, e) {
  st.travel += Math.hypot(e.clientX - st.lx, e.clientY - st.ly);
  st.lx = e.clientX;
  st.ly = e.clientY;
}

export function step(st, e) {
  switch (st.kind) {
    case 'ink': inkPoint(st, e, false); break;
    case 'er': eraseAt(st, e); break;
    case 'shape': {
      const b = toBase(st, e.clientX, e.clientY);
      st.a[2] = r2(b.x);
      st.a[3] = r2(b.y);
      moved(st, e);
      if (!st.v.inkC) break; // released while dragging: nothing to preview on
      clearLive(st.v);
      const ctx = st.ctx = live(st.v);
      pen(ctx, st.c);
      ctx.lineWidth = st.w;
      shapePath(ctx, S.shape, st.a);
      ctx.stroke();
      break;
    }
    case 'laser': laserAdd(e, false); break;
    case 'text': moved(st, e); break;
  }
}

// The view may have been released or rebuilt while the contact was down
// (another finger scrolled it away): then there is no canvas to draw on.
const inPlace = (v) => V[v.i] === v;

function finishInk(st, cancel) {
  const { v } = st;
  if (cancel) {
    if (st.onLive) { if (v.liveC && !liveBusy(v, st)) clearLive(v); }
    else if (inPlace(v) && v.ictx) drawInk(v);
    return;
  }
  const it = { t: 's', tool: st.tool, c: st.c, w: st.w, d: st.d, p: st.p };
  if (inPlace(v) && v.ictx) {
    if (st.onLive) {
      if (v.liveC && !liveBusy(v, st)) clearLive(v);
      setBase(v.ictx, st.pg, v.is);
      drawItem(v.ictx, it);
    } else {
      pen(v.ictx, st.c);
      segEnd(v.ictx, st.p, st.d, st);
    }
  }
  addItem(v, it);
}

function finishEraser(st) {
  hideRing();
  if (!st.dirty) return;
  if (inPlace(st.v) && st.v.vis) drawInk(st.v);
  const k = st.pg.k;
  pushUndo({ type: 'set', k, before: st.before, after: itemsOf(k).slice() });
  refreshThumb(st.v.i);
}

function finishShape(st, cancel) {
  const { v } = st;
  if (v.liveC && !liveBusy(v, st)) clearLive(v);
  if (cancel || st.travel <= SHAPE_MIN_PX) return;
  const it = { t: 'sh', k: S.shape, a: st.a, c: st.c, w: st.w };
  if (inPlace(v) && v.ictx) {
    setBase(v.ictx, st.pg, v.is);
    drawItem(v.ictx, it);
  }
  addItem(v, it);
}

export function finish(st, cancel) {
  active.delete(st.id);
  if (D) {
    if (st.kind === 'ink') finishInk(st, cancel);
    else if (st.kind === 'er') finishEraser(st);
    else if (st.kind === 'shape') finishShape(st, cancel);
    else if (st.kind === 'text' && !cancel && st.travel < TAP_PX) openText(st);
  }
  if (!active.size) {
    freeLiveSoon();
    pump();
  }
}

// ---- gesture ------------------------------------------------------------------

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

function stopGlide() {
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

// ---- handlers -----------------------------------------------------------------

function viewOf(pageEl) {
  const i = Number(pageEl.dataset.i);
  if (V[i] && V[i].el === pageEl) return V[i];
  return V.find((v) => v.el === pageEl) || null;
}

function touchOps() {
  const out = [];
  for (const st of active.values()) if (st.touch) out.push(st);
  return out;
}

// Decides what a touch does: 'draw', 'pan', or null to ignore it.
function touchMode(n) {
  if (penDown > 0 || n - lastPen < PALM_MS) return null;
  if (S.set.penOnly || G.pts.size) return 'pan';
  if (S.set.multi) return 'draw';
  const ts = touchOps();
  if (!ts.length) return 'draw';
  const f = ts[0];
  if (ts.length === 1 && n - f.t0 < QUICK_MS && f.travel < QUICK_PX) {
    finish(f, true);
    gAdd(f.id, f.lx, f.ly);
    return 'pan';
  }
  return null;
}

// A pen always wins over the hand resting on the screen: unfinished touch
// strokes are thrown away and a pan or pinch ends.
function penLands(n) {
  penDown++;
  lastPen = n;
  for (const st of touchOps()) finish(st, true);
  G.pts.clear();
}

export function onDown(e) {
  if (!D) return;
  if (e.pointerType === 'mouse' && e.button !== 0) return;
  const tgt = e.target && e.target.closest ? e.target : null;
  if (tgt && tgt.closest('.ted')) return;
  closePops();
  stopGlide();
  let tool = S.tool;
  let mode = 'draw';
  const n = now();
  if (e.pointerType === 'pen') {
    penLands(n);
    if ((e.buttons & ERASER_BITS) || e.button === ERASER_BUTTON) tool = 'er';
  }
  if (tool === 'hand') mode = 'pan';
  else if (e.pointerType === 'touch') {
    mode = touchMode(n);
    if (!mode) return;
  }
  try { viewer.setPointerCapture(e.pointerId); } catch (err) { /* used uncaptured */ }
  e.preventDefault();
  commitText();
  if (mode === 'pan') { gAdd(e.pointerId, e.clientX, e.clientY); return; }
  const pageEl = tgt && tgt.closest('.page');
  const v = pageEl && viewOf(pageEl);
  if (!v) {
    if (e.pointerType === 'touch') gAdd(e.pointerId, e.clientX, e.clientY);
    return;
  }
  begin(e, v, tool);
}

export function onMove(e) {
  const st = active.get(e.pointerId);
  if (st) {
    const list = e.getCoalescedEvents ? e.getCoalescedEvents() : null;
    if (list && list.length) {
      for (const c of list) step(st, c);
    } else step(st, e);
  } else if (G.pts.has(e.pointerId)) gMove(e);
}

export function onUp(e) {
  if (e.pointerType === 'pen') {
    penDown = Math.max(0, penDown - 1);
    lastPen = now();
  }
  const st = active.get(e.pointerId);
  if (st) {
    if (e.type === 'pointerup') step(st, e);
    finish(st, false);
  } else if (G.pts.has(e.pointerId)) gEnd(e.pointerId);
}

// Losing the window ends every contact: its pointerup will never arrive.
function onBlur() {
  for (const st of Array.from(active.values())) finish(st, false);
  G.pts.clear();
  penDown = 0;
}

function onWheel(e) {
  if (!e.ctrlKey || !D) return;
  e.preventDefault();
  D.fit = null;
  setZoom(e.deltaY < 0 ? D.zoom * WHEEL_ZOOM : D.zoom / WHEEL_ZOOM, e.clientX, e.clientY);
}

function inField(e) {
  let t = e.target;
  if (t && t.nodeType !== 1) t = t.parentElement;
  return !!(t && t.closest && t.closest('input,textarea'));
}

// Closing a document forgets every contact without finishing it.
export function resetInput() {
  active.clear();
  G.pts.clear();
  stopGlide();
  hideRing();
}

export function wireInput() {
  viewer = $('#viewer');
  viewer.addEventListener('pointerdown', onDown);
  viewer.addEventListener('pointermove', onMove);
  viewer.addEventListener('pointerup', onUp);
  viewer.addEventListener('pointercancel', onUp);
  viewer.addEventListener('wheel', onWheel, { passive: false });
  window.addEventListener('blur', onBlur);
  for (const type of ['contextmenu', 'dragstart', 'selectstart']) {
    document.addEventListener(type, (e) => { if (!inField(e)) e.preventDefault(); });
  }
}
