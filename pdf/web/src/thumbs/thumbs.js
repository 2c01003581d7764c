// Thumbnail strip: one small picture per page with its ink, drawn lazily,
// one at a time, only for tiles near the strip's visible part.
import { now } from '../core/util.js';
import { $ } from '../ui/dom.js';
import { D } from '../records.js';
import { hear } from '../news.js';
import { goPage, syncPage } from '../view/view.js';
import { viewSize, setBase } from '../view/geom.js';
import { paintWhole } from '../view/paint.js';

export const TH_W = 132;          // px: frame and picture width
export const TH_MARGIN = 200;     // px above and below the strip's view
export const TH_SLICE_MS = 8;     // drawing time per slice of a picture's ink
const TH_CHECK = 32;              // items drawn between looks at the clock

let thQueue = [];
let thBusy = false;
let thIo = null;

const strip = () => $('#thumbs');
const tileAt = (i) => { const s = strip(); return s ? s.children[i] || null : null; };

function freeTile(tile) {
  const c = tile.querySelector('canvas');
  if (c) { c.width = 0; c.height = 0; c.remove(); }
  tile.done = false;
}

function onRange(entries) {
  for (const en of entries) {
    const tile = en.target;
    tile.inRange = en.isIntersecting;
    if (en.isIntersecting) {
      if (!tile.done) thQueue.push(tile.pageIndex);
    } else if (tile.done) freeTile(tile);
  }
  thPump();
}

function makeTile(i, pg) {
  const vs = viewSize(pg);
  const tile = document.createElement('div');
  tile.className = 'th';
  tile.pageIndex = i;
  tile.done = false;
  const frame = document.createElement('div');
  frame.style.height = Math.round(TH_W * vs.h / vs.w) + 'px';
  tile.appendChild(frame);
  tile.appendChild(document.createTextNode(String(i + 1)));
  tile.addEventListener('click', () => goPage(i));
  return tile;
}

export function buildThumbs() {
  if (thIo) { thIo.disconnect(); thIo = null; }
  const s = strip();
  if (!s) return;
  for (const c of s.querySelectorAll('canvas')) { c.width = 0; c.height = 0; }
  s.textContent = '';
  thQueue = [];
  thIo = new IntersectionObserver(onRange, { root: s, rootMargin: `${TH_MARGIN}px 0px ${TH_MARGIN}px 0px` });
  if (!s.classList.contains('open') || !D) return;
  const frag = document.createDocumentFragment();
  D.pages.forEach((pg, i) => frag.appendChild(makeTile(i, pg)));
  s.appendChild(frag);
  for (const t of s.children) thIo.observe(t);
  syncPage();
}

async function paintPdf(doc, pg, c, s) {
  try {
    const page = await doc.pdf.getPage(pg.src);
    const vp = page.getViewport({ scale: s, rotation: (page.rotate + doc.rot) % 360 });
    await page.render({ canvasContext: c.getContext('2d'), viewport: vp }).promise;
    page.cleanup();
  } catch (e) { /* the picture stays white */ }
}

// A page full of ink takes seconds to draw even this small: its items are
// drawn in slices with the page free in between (reading a pixel makes each
// slice draw what it recorded). False when the document closed meanwhile.
async function paintItems(doc, ctx, items) {
  let t0 = now();
  for (let j = 0; j < items.length; j++) {
    paintWhole(ctx, items[j]);
    if (j % TH_CHECK === TH_CHECK - 1 && now() - t0 > TH_SLICE_MS) {
      ctx.getImageData(0, 0, 1, 1);
      await new Promise((r) => setTimeout(r, 0));
      if (D !== doc) return false;
      t0 = now();
    }
  }
  return true;
}

async function drawOne(doc, i, tile) {
  const pg = doc.pages[i];
  const vs = viewSize(pg);
  const s = TH_W / vs.w;
  const c = document.createElement('canvas');
  c.width = TH_W;
  c.height = Math.round(vs.h * s);
  const ctx = c.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, c.width, c.height);
  if (pg.src && doc.pdf) await paintPdf(doc, pg, c, s);
  if (D !== doc) { c.width = 0; return false; }
  ctx.save();
  setBase(ctx, pg, s);
  const items = doc.ann[pg.k];
  if (Array.isArray(items) && !(await paintItems(doc, ctx, items))) { c.width = 0; return false; }
  ctx.restore();
  const frame = tile.firstElementChild;
  const old = frame.querySelector('canvas');
  if (old) { old.width = 0; old.height = 0; }
  frame.textContent = '';
  frame.appendChild(c);
  tile.done = true;
  // It may have left the range while it was being drawn.
  if (!tile.inRange) freeTile(tile);
  return true;
}

export async function thPump() {
  if (thBusy) return;
  thBusy = true;
  try {
    while (thQueue.length && D) {
      const i = thQueue.shift();
      const tile = tileAt(i);
      if (!tile || tile.done) continue;
      tile.drawing = true;
      tile.again = false;
      const ok = await drawOne(D, i, tile).finally(() => { tile.drawing = false; });
      if (!ok) break;
      if (tile.again && tile.done && tile.inRange) { tile.done = false; thQueue.push(i); }
    }
  } finally {
    thBusy = false;
  }
}

// A picture being drawn when its page changes is drawn again afterwards.
export function refreshThumb(i) {
  const tile = tileAt(i);
  if (!tile) return;
  if (tile.drawing) { tile.again = true; return; }
  if (!tile.done) return;
  tile.done = false;
  thQueue.push(i);
  thPump();
}

hear('inkChanged', refreshThumb);
hear('pagesBuilt', buildThumbs);
// Without a document the strip holds nothing.
hear('docShown', () => { if (!D) buildThumbs(); });
