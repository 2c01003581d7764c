// Pointer operations: what one contact does on a page once the input rules
// have let it draw: ink strokes, erasing, shapes, the laser, text taps.
import { now, r2, debounce } from '../core/util.js';
import {
  TOOLS, seg, segEnd, shapePath, drawItem, paintBoxes, liveFilled, liveRuns, liveOpen, liveOpenBox,
} from '../core/ink.js';
import { isInkTool } from '../core/tooltable.js';
import { pointsOf } from '../core/points.js';
import { S, D, V, active } from '../records.js';
import { tell } from '../news.js';
import { toBase, live, clearLive, penLayer, pump } from '../view/view.js';
import { viewSize, setBase } from '../view/geom.js';
import { drawInk, repaint, flushRedraw } from '../view/ink.js';
import { keepInk, drawOnTop, keepBeforeStep, stepIs } from '../view/undopics.js';
import { readyRegions } from '../view/regions.js';
import { addItem, pushUndo, itemsOf } from '../edit/items.js';
import { eraseAt, eraseNow, hideRing } from '../edit/erase.js';
import { laserAdd } from '../laser/laser.js';
import { openText } from '../text/text.js';

const MIN_STEP2 = 0.4;       // squared CSS px: closer samples are dropped
const SHAPE_MIN_PX = 4;      // shapes need more travel than this
const TAP_PX = 12;           // a text contact travelling less is a tap

export function liveBusy(v, except) {
  for (const st of active.values()) {
    if (st !== except && st.v === v && ((st.kind === 'ink' && st.onLive) || st.kind === 'shape')) return true;
  }
  return false;
}

function releaseLive() {
  if (active.size) return;
  for (const v of V) {
    for (const [c, x] of [['liveC', 'lctx'], ['penC', 'pctx']]) {
      if (!v[c]) continue;
      v[c].width = v[c].height = 0;
      v[c].remove();
      v[c] = null;
      v[x] = null;
    }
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
  if (st.filled) { growFilled(st); return; }
  // Another operation on this page may have cleared and reset the live layer.
  if (st.onLive) setBase(st.ctx, st.pg, st.v.is);
  pen(st.ctx, st.c);
  seg(st.ctx, st.p, st.d, st.p.length / st.d - 1, st);
}

// The view may have been released or rebuilt while the contact was down
// (another finger scrolled it away): then there is no canvas to draw on.
const inPlace = (v) => V[v.i] === v;

// Clears a box of base units on a layer set to base coordinates, with a
// margin for the antialiased edge.
function clearBox(ctx, b) {
  const m = ctx.getTransform(), px = 2 / Math.max(1e-6, Math.hypot(m.a, m.b));
  ctx.clearRect(b[0] - px, b[1] - px, b[2] - b[0] + 2 * px, b[3] - b[1] + 2 * px);
}

// The pen layer of view v shows the runs under way of its pressure strokes:
// each is cleared where it was and drawn where it is now (several pens may
// write on one page).
function redrawPens(v) {
  const ctx = penLayer(v);
  for (const o of active.values()) if (o.v === v && o.filled && o.box) clearBox(ctx, o.box);
  for (const o of active.values()) {
    if (o.v !== v || !o.filled) continue;
    pen(ctx, o.c);
    liveOpen(ctx, o);
    o.box = liveOpenBox(o);
  }
}

// A pressure stroke grows in filled runs (core/ink.js): the runs its points
// complete onto the ink, the one under way on the pen layer.
function growFilled(st) {
  const { v } = st;
  if (!inPlace(v) || !v.ictx) return;
  setBase(v.ictx, st.pg, v.is);
  pen(v.ictx, st.c);
  liveRuns(v.ictx, st);
  redrawPens(v);
}

// Takes a pressure stroke off the pen layer: at its end, its last run onto
// the ink.
function endFilled(st, cancel) {
  const { v } = st;
  if (!inPlace(v) || !v.ictx) return;
  if (v.pctx && st.box) {
    setBase(v.pctx, st.pg, v.is);
    clearBox(v.pctx, st.box);
  }
  if (!cancel) {
    setBase(v.ictx, st.pg, v.is);
    pen(v.ictx, st.c);
    liveRuns(v.ictx, st);
    liveOpen(v.ictx, st);
  }
  if (v.penC) redrawPens(v);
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
  st.filled = liveFilled(tool, st.d);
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
    id: e.pointerId, kind: tool, doc: D, v, pg, r, z: r.width / viewSize(pg).w,
    touch: e.pointerType === 'touch', t0: now(), travel: 0, lx: e.clientX, ly: e.clientY,
  };
  if (!v.ictx) drawInk(v);
  if (isInkTool(tool) || tool === 'shape') keepInk(v);
  if (isInkTool(tool)) beginInk(st, e, tool);
  else if (tool === 'er') {
    keepBeforeStep(v, st);
    readyRegions(v);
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

const strokeOf = (st) => ({ t: 's', tool: st.tool, c: st.c, w: st.w, d: st.d, p: pointsOf(st.p) });

function finishInk(st, cancel) {
  const { v } = st;
  if (st.filled) endFilled(st, cancel);
  if (cancel) {
    if (st.onLive) { if (v.liveC && !liveBusy(v, st)) clearLive(v); }
    else if (inPlace(v) && v.ictx) repaint(v, paintBoxes(strokeOf(st)));
    return;
  }
  const it = strokeOf(st);
  if (inPlace(v) && v.ictx) {
    if (st.onLive) {
      if (v.liveC && !liveBusy(v, st)) clearLive(v);
      drawOnTop(v, it);
    } else if (!st.filled) {
      pen(v.ictx, st.c);
      segEnd(v.ictx, st.p, st.d, st);
    }
  }
  addItem(v, it);
}

function finishEraser(st) {
  hideRing();
  eraseNow(st);
  if (!st.dirty) return;
  if (inPlace(st.v) && st.v.vis) flushRedraw(st.v);
  const k = st.pg.k;
  const u = { type: 'set', k, before: st.before, after: itemsOf(k).slice() };
  pushUndo(u);
  if (inPlace(st.v)) stepIs(st.v, st, u);
  tell('inkChanged', st.v.i);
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
