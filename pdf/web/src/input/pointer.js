// Pointer input on the page area: which contact draws, erases, pans or is
// ignored (the pen beats the resting palm; touch modes), and the handlers.
import { now } from '../core/util.js';
import { $ } from '../ui/dom.js';
import { closePops } from '../ui/notices.js';
import { S, D, V, active } from '../records.js';
import { setZoom } from '../view/view.js';
import { hideRing } from '../edit/erase.js';
import { commitText } from '../text/text.js';
import { begin, step, finish } from './ops.js';
import { G, gestureOn, gAdd, gMove, gEnd, stopGlide } from './gesture.js';

const PALM_MS = 600;         // touches this soon after a pen are a resting hand
const QUICK_MS = 240;        // a second finger this soon turns a stroke into a gesture...
const QUICK_PX = 16;         // ...if the first finger has not yet travelled this far
const WHEEL_ZOOM = 1.1;
const ERASER_BITS = 32;      // `buttons` bit of the pen's eraser end
const ERASER_BUTTON = 5;

export let penDown = 0;
export let lastPen = -1e9;

let viewer = null;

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
  gestureOn(viewer);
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
