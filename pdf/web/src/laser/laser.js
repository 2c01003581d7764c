// Laser pointer: a glowing red trail in screen space over the pages that
// fades by itself. It leaves nothing in the document and no history step.
import { now } from '../core/util.js';
import { $ } from '../ui/dom.js';
import { S, active } from '../records.js';

export const LIFE = 900;            // ms a trail point lives
const GLOW = 'rgb(255,40,40)';
const CORE = 'rgb(255,60,50)';
const GLOW_ALPHA = 0.28;
const GLOW_W = 2.4;                 // glow width, times the laser width
const CORE_MIN = 0.4;               // the core thins to this share of the width
const HEAD_ALPHA = 0.3;
const HEAD_R = 1.8;                 // head glow radius, times the width
const HEAD_DOT = 0.45;              // white centre radius, times the width

export const laserPts = [];
let laserRaf = 0;
let canvas = null;
let ctx = null;

function surface() {
  if (!canvas) {
    canvas = $('#laser');
    if (!canvas) return null;
    ctx = canvas.getContext('2d');
  }
  return canvas;
}

export function laserAdd(e, start) {
  const c = surface();
  if (!c) return;
  const r = c.getBoundingClientRect();
  laserPts.push({ x: e.clientX - r.left, y: e.clientY - r.top, t: now(), s: !!start, id: e.pointerId });
  if (!laserRaf) laserRaf = requestAnimationFrame(laserTick);
}

const held = () => {
  for (const st of active.values()) if (st.kind === 'laser') return true;
  return false;
};

function fit(c) {
  if (c.width !== c.clientWidth) c.width = c.clientWidth;
  if (c.height !== c.clientHeight) c.height = c.clientHeight;
}

function line(a, b, style, alpha, w) {
  ctx.globalAlpha = alpha;
  ctx.strokeStyle = style;
  ctx.lineWidth = w;
  ctx.beginPath();
  ctx.moveTo(a.x, a.y);
  ctx.lineTo(b.x, b.y);
  ctx.stroke();
}

function disc(p, style, alpha, r) {
  ctx.globalAlpha = alpha;
  ctx.fillStyle = style;
  ctx.beginPath();
  ctx.arc(p.x, p.y, r, 0, Math.PI * 2);
  ctx.fill();
}

// Each point joins the one before it of the same contact, so contacts that
// move at the same time (multi-touch) keep trails of their own; no line
// joins two contacts.
function drawTrail(t, w) {
  const prev = new Map();
  for (const b of laserPts) {
    const a = prev.get(b.id);
    prev.set(b.id, b);
    if (b.s || !a) continue;
    const k = 1 - (t - b.t) / LIFE;
    line(a, b, GLOW, GLOW_ALPHA * k, GLOW_W * w);
    line(a, b, CORE, k, w * (CORE_MIN + (1 - CORE_MIN) * k));
  }
}

export function laserTick() {
  laserRaf = 0;
  const c = surface();
  if (!c) return;
  fit(c);
  const t = now();
  const hold = held();
  let n = 0;
  for (const p of laserPts) if (t - p.t < LIFE) laserPts[n++] = p;
  laserPts.length = n;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, c.width, c.height);
  ctx.lineCap = 'round';
  const w = Number(S.w.laser) || 6;
  drawTrail(t, w);
  if (laserPts.length && hold) {
    const head = laserPts[laserPts.length - 1];
    disc(head, GLOW, HEAD_ALPHA, HEAD_R * w);
    disc(head, '#fff', 1, HEAD_DOT * w);
    head.t = t; // the head does not age while the contact stays down
  }
  ctx.globalAlpha = 1;
  if (laserPts.length) laserRaf = requestAnimationFrame(laserTick);
  else ctx.clearRect(0, 0, c.width, c.height);
}
