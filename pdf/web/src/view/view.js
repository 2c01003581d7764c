// The page view: one box per page in #pages, canvases only near the visible
// area, rendered one at a time nearest the current page first.
import { clamp, debounce, r2, now } from '../core/util.js';
import * as T from '../core/transform.js';
import { $, $$ } from '../ui/dom.js';
import { S, D, V, cur, setViews, setCur, active, newView } from '../records.js';
import { tell } from '../news.js';
import { touchRecentSoon } from '../persist/state.js';
import { viewSize, v2b, setBase, tScale } from './geom.js';
import { drawInk } from './ink.js';
import { dropInkJob } from './slices.js';

export const MARGIN_PX = 700;
export const MARGIN_PERF_PX = 120;
export const RZ_EPS = 0.002;
export const GOPAGE_GAP_PX = 6;
export const REF_LINE = 0.4;
export const RERENDER_MS = 160;

// Base point under client position (cx, cy) for a pointer operation, from
// its page rectangle and zoom taken at pointer-down.
export function toBase(st, cx, cy) {
  return v2b(st.pg, (cx - st.r.left) / st.z, (cy - st.r.top) / st.z);
}

export function sizePage(v) {
  const vs = viewSize(D.pages[v.i]);
  v.el.style.width = `calc(var(--z) * ${r2(vs.w)}px)`;
  v.el.style.height = `calc(var(--z) * ${r2(vs.h)}px)`;
}

const zero = (c) => { c.width = 0; c.height = 0; };

export function release(v) {
  if (v.task) {
    try { v.task.cancel(); } catch (e) { /* already settled */ }
    v.task = null;
  }
  for (const k of ['pdfC', 'inkC', 'liveC', 'penC']) {
    const c = v[k];
    if (!c) continue;
    zero(c);
    c.remove();
    v[k] = null;
  }
  dropInkJob(v);
  v.ictx = null;
  v.lctx = null;
  v.pctx = null;
  v.rz = 0;
  const h = v.el.querySelector('.hits');
  if (h) h.remove();
}

let obs = null;

function onVisible(entries) {
  for (const en of entries) {
    const v = V[Number(en.target.dataset.i)];
    if (!v || v.el !== en.target) continue;
    v.vis = en.isIntersecting;
    if (!v.vis) release(v);
  }
  pump();
  onScroll();
}

// Forgets every view: observer, canvases, elements.
export function dropViews() {
  if (obs) { obs.disconnect(); obs = null; }
  V.forEach(release);
  setViews([]);
  $('#pages').textContent = '';
}

export function buildPages() {
  dropViews();
  if (!D) return;
  const m = S.set.perf ? MARGIN_PERF_PX : MARGIN_PX;
  obs = new IntersectionObserver(onVisible, { root: $('#viewer'), rootMargin: `${m}px 0px ${m}px 0px` });
  const frag = document.createDocumentFragment();
  D.pages.forEach((pg, i) => {
    const e = document.createElement('div');
    e.className = 'page';
    e.dataset.i = String(i);
    const v = newView(i, e);
    V.push(v);
    sizePage(v);
    frag.appendChild(e);
  });
  $('#pages').appendChild(frag);
  for (const v of V) obs.observe(v.el);
  $('#pgn').textContent = '/ ' + D.pages.length;
  tell('pagesBuilt');
}

const stale = (v) => Math.abs(v.rz - tScale(D.pages[v.i])) > RZ_EPS;

let pumping = false;

// Drawing always has priority: the pump stops while any pointer operation
// runs and is started again when the last one ends.
export async function pump() {
  if (pumping || !D) return;
  pumping = true;
  try {
    for (;;) {
      if (!D || active.size) break;
      let best = null;
      for (const v of V) {
        if (!v.vis || !stale(v)) continue;
        if (!best || Math.abs(v.i - cur) < Math.abs(best.i - cur)) best = v;
      }
      if (!best) break;
      await renderView(best);
    }
  } catch (e) {
    /* a failed step ends this run; the next trigger starts over */
  } finally {
    pumping = false;
  }
}

// Draws the page a document opens at without waiting for the observer's
// first report, which comes only after the next frame: the viewer shows that
// page's box by the time the report is made.
export function pumpAt(i) {
  if (V[i]) V[i].vis = true;
  pump();
}

const stillShown = (doc, v) => D === doc && v.vis && V[v.i] === v;

// Renders the PDF layer into a fresh canvas and swaps it in only when done,
// so the old picture stays on screen until its replacement is complete.
async function paintPdf(doc, v, pg, s) {
  const page = await doc.pdf.getPage(pg.src);
  if (D !== doc) return -1;
  if (!pg.sized) {
    const vp1 = page.getViewport({ scale: 1 });
    pg.sized = true;
    if (Math.abs(vp1.width - pg.w) > 0.5 || Math.abs(vp1.height - pg.h) > 0.5) {
      pg.w = vp1.width;
      pg.h = vp1.height;
      sizePage(v);
      s = tScale(pg);
    }
  }
  const vp = page.getViewport({ scale: s, rotation: (page.rotate + doc.rot) % 360 });
  const c = document.createElement('canvas');
  c.className = 'pdf';
  c.width = Math.max(1, Math.floor(vp.width));
  c.height = Math.max(1, Math.floor(vp.height));
  const task = page.render({ canvasContext: c.getContext('2d', { alpha: false }), viewport: vp, background: '#fff' });
  v.task = task;
  try {
    await task.promise;
  } catch (e) {
    zero(c);
    throw Object.assign(e || new Error('render'), { s });
  } finally {
    if (v.task === task) v.task = null;
  }
  if (!stillShown(doc, v)) { zero(c); return -1; }
  if (v.pdfC) {
    v.el.replaceChild(c, v.pdfC);
    zero(v.pdfC);
  } else {
    v.el.insertBefore(c, v.el.firstChild);
  }
  v.pdfC = c;
  page.cleanup();
  return s;
}

export async function renderView(v) {
  const doc = D;
  const pg = doc.pages[v.i];
  let s = tScale(pg);
  if (pg.src) {
    try {
      s = await paintPdf(doc, v, pg, s);
      if (s < 0) return;
    } catch (e) {
      // A damaged page counts as rendered at this scale, so it is not retried
      // in a loop; the next change of scale tries again.
      if (!stillShown(doc, v)) return;
      if (e && typeof e.s === 'number') s = e.s;
      else s = tScale(pg);
    }
  }
  if (!stillShown(doc, v)) return;
  v.rz = s;
  drawInk(v);
  tell('viewDrawn', v);
}

// A layer over the ink canvas, of its pixel size, made when first asked for.
function layer(v) {
  if (!v.inkC) drawInk(v);
  const c = document.createElement('canvas');
  c.className = 'live';
  c.width = v.inkC.width;
  c.height = v.inkC.height;
  v.el.appendChild(c);
  return c;
}

export function live(v) {
  if (!v.liveC) {
    v.liveC = layer(v);
    v.lctx = v.liveC.getContext('2d');
  }
  setBase(v.lctx, D.pages[v.i], v.is);
  return v.lctx;
}

// The layer of the pressure strokes' runs under way (input/ops.js).
export function penLayer(v) {
  if (!v.penC) {
    v.penC = layer(v);
    v.pctx = v.penC.getContext('2d');
  }
  setBase(v.pctx, D.pages[v.i], v.is);
  return v.pctx;
}

export function clearLive(v) {
  if (!v.lctx) return;
  v.lctx.setTransform(1, 0, 0, 1, 0, 0);
  v.lctx.clearRect(0, 0, v.liveC.width, v.liveC.height);
}

export function fitZoom(mode) {
  const vw = $('#viewer');
  const pg = D.pages[cur] || D.pages[0];
  const vs = viewSize(pg);
  return T.fitFor(mode, vw.clientWidth, vw.clientHeight, vs.w, vs.h);
}

const rerender = debounce(pump, RERENDER_MS);
let lastStep = -Infinity;

// Pages are rendered afresh after a zoom step. Steps about a pointer (the
// wheel, a pinch) come in series, and the pages render once, RERENDER_MS
// after the last, rather than at every step of the series. A lone step about
// the default anchor (the zoom buttons and keys, fitting) renders at once:
// nothing follows it to wait for. One that follows another within that time
// (a held key) joins the series.
function rerenderAfter(series) {
  const t = now();
  const lone = !series && t - lastStep > RERENDER_MS && !rerender.pending();
  lastStep = t;
  if (lone) pump();
  else rerender();
}

export function setZoom(z, ax, ay, reset) {
  if (!D) return;
  z = clamp(z, T.ZMIN, T.ZMAX);
  let k = 1;
  if (!reset) {
    if (Math.abs(z - D.zoom) < 0.0001) return;
    k = z / D.zoom;
  }
  const vw = $('#viewer');
  let x = vw.clientWidth / 2;
  let y = vw.clientHeight / 3;
  const atPointer = typeof ax === 'number' && typeof ay === 'number';
  if (atPointer) {
    const r = vw.getBoundingClientRect();
    x = ax - r.left;
    y = ay - r.top;
  }
  const left = (vw.scrollLeft + x) * k - x;
  const top = (vw.scrollTop + y) * k - y;
  D.zoom = z;
  $('#pages').style.setProperty('--z', String(z));
  vw.scrollLeft = left;
  vw.scrollTop = top;
  $('#zl').textContent = Math.round(z * 100) + '%';
  rerenderAfter(atPointer);
  touchRecentSoon();
}

export function applyFit(mode) {
  if (!D) return;
  D.fit = mode;
  setZoom(fitZoom(mode));
  // The anchor keeps a point a third down the viewer in place, which would
  // leave a page fitted by its height straddling two pages: bring the
  // current page's top to the top instead. Pages of other sizes may make the
  // row wider than the viewer, so the fitted page is also centred across.
  if (mode === 'page') goPage(cur);
  centreAcross(cur);
}

function centreAcross(i) {
  const v = V[i];
  if (!v) return;
  const vw = $('#viewer');
  const r = v.el.getBoundingClientRect();
  const vr = vw.getBoundingClientRect();
  vw.scrollLeft += (r.left + r.width / 2) - (vr.left + vw.clientLeft + vw.clientWidth / 2);
}

let scrollQueued = false;

export function onScroll() {
  if (scrollQueued) return;
  scrollQueued = true;
  requestAnimationFrame(() => {
    scrollQueued = false;
    trackPage();
  });
}

// The current page is the one crossing a line at 40 % of the viewer's
// height, else the one nearest to it; the earlier page wins a tie. The boxes
// are read directly rather than through the observer's flags, which lag one
// report behind a jump and would let a page that has just left win.
function trackPage() {
  if (!D || !V.length) return;
  const vw = $('#viewer');
  const line = vw.getBoundingClientRect().top + vw.clientTop + vw.clientHeight * REF_LINE;
  // Boxes are stacked in index order: find the first whose bottom reaches the line.
  let lo = 0;
  let hi = V.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (V[mid].el.getBoundingClientRect().bottom < line) lo = mid + 1;
    else hi = mid;
  }
  let best = lo;
  const b = V[lo].el.getBoundingClientRect();
  if (lo > 0 && line < b.top) {
    const gapAbove = line - V[lo - 1].el.getBoundingClientRect().bottom;
    if (gapAbove <= b.top - line) best = lo - 1;
  }
  if (best !== cur) {
    setCur(best);
    syncPage();
    touchRecentSoon();
  }
}

export function syncPage() {
  const f = $('#pg');
  if (f && document.activeElement !== f) f.value = String(D ? cur + 1 : 0);
  const strip = $('#thumbs');
  const tiles = $$('#thumbs .th');
  tiles.forEach((t, i) => t.classList.toggle('cur', i === cur));
  if (tiles[cur] && strip.classList.contains('open')) nearest(strip, tiles[cur]);
}

// Scrolls the strip by the least amount that shows the whole tile. Done by
// hand: scrollIntoView would also move the strip's own ancestors.
function nearest(strip, tile) {
  const s = strip.getBoundingClientRect(), t = tile.getBoundingClientRect();
  if (t.top < s.top) strip.scrollTop -= s.top - t.top;
  else if (t.bottom > s.bottom) strip.scrollTop += Math.min(t.bottom - s.bottom, t.top - s.top);
}

export function goPage(i) {
  if (!D || !V.length) return;
  i = clamp(Math.floor(Number(i)) || 0, 0, V.length - 1);
  const vw = $('#viewer');
  const top = V[i].el.getBoundingClientRect().top - vw.getBoundingClientRect().top - vw.clientTop + vw.scrollTop;
  vw.scrollTop = top - GOPAGE_GAP_PX;
  setCur(i);
  syncPage();
  pump();
}

// The page field: the number the text begins with; none, or 0, is page 1.
export function pageFromField(text) {
  const n = parseInt(String(text), 10);
  return Number.isFinite(n) && n > 0 ? n - 1 : 0;
}
