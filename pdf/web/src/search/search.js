// Text search over the PDF's pages: Turkish lower case in composed form,
// through each page's text across its items, highlight boxes in base
// coordinates that follow the glyphs' widths, painted as positioned
// elements over each page.
import { foldMap, pageMatches, spanBox, evenAt } from '../core/find.js';
import { $ } from '../ui/dom.js';
import { D, V } from '../records.js';
import { hear } from '../news.js';
import { b2v, viewSize } from '../view/geom.js';

export const HIT_CAP = 3000;     // no page is begun once this many hits exist
export const YIELD_EVERY = 8;    // pages between progress and a pause
export const MIN_QUERY = 2;

let findSeq = 0;
export let hits = [];
export let hitAt = -1;

const counter = (t) => { const c = $('#fc'); if (c) c.textContent = t; };
const position = () => `${hitAt + 1} / ${hits.length}`;

export function findReset() {
  findSeq++;
  hits = [];
  hitAt = -1;
  counter('');
  for (const v of V) {
    const h = v.el.querySelector('.hits');
    if (h) h.remove();
  }
}

// Hits of one PDF page: { i, x, y, w, h, parts }, the box of its first part
// (where stepping scrolls to) and one part per text item it covers, each
// with the item (its combined matrix m, width, string and font) and the
// offsets of the occurrence in its string. Boxes start out with every
// character equally wide; painting measures them (see measured).
function pageHits(tc, vt, q, i) {
  const out = [];
  const recs = new Map();
  const rec = (k) => {
    if (!recs.has(k)) {
      const it = tc.items[k];
      const style = (tc.styles && tc.styles[it.fontName]) || {};
      recs.set(k, {
        m: window.pdfjsLib.Util.transform(vt, it.transform), iw: it.width || 0, str: it.str || '',
        font: it.fontName || '', family: style.fontFamily || 'sans-serif',
      });
    }
    return recs.get(k);
  };
  for (const spans of pageMatches(tc.items, q)) {
    const parts = spans.map(({ k, from, to }) => {
      const it = rec(k);
      return { it, from, to, ...spanBox(it.m, it.iw, evenAt(it.str, from), evenAt(it.str, to)) };
    });
    const { x, y, w, h } = parts[0];
    out.push({ i, x, y, w, h, parts });
  }
  return out;
}

const pause = () => new Promise((r) => setTimeout(r, 0));

async function searchPage(doc, seq, pg, q, i) {
  const page = await doc.pdf.getPage(pg.src);
  const tc = await page.getTextContent();
  if (seq !== findSeq || D !== doc) return null;
  const found = pageHits(tc, page.getViewport({ scale: 1 }).transform, q, i);
  page.cleanup();
  return found;
}

function addHits(found, i) {
  for (const h of found) hits.push(h);
  if (hitAt < 0) gotoHit(0);
  const v = V[i];
  if (v && v.vis) paintHits(v);
}

export async function runFind(q) {
  findReset();
  q = foldMap(String(q).trim()).text;
  if (!D || !D.pdf || q.length < MIN_QUERY) return;
  const seq = findSeq, doc = D;
  for (let i = 0; i < doc.pages.length && hits.length < HIT_CAP; i++) {
    const pg = doc.pages[i];
    if (pg.src) {
      let found;
      try { found = await searchPage(doc, seq, pg, q, i); } catch (e) { found = []; }
      if (!found) return;
      if (found.length) addHits(found, i);
    }
    if (i % YIELD_EVERY === 0) {
      counter(hits.length ? position() : `sayfa ${i + 1}…`);
      await pause();
      if (seq !== findSeq || D !== doc) return;
    }
  }
  counter(hits.length ? position() : 'Bulunamadı');
}

function layer(v) {
  let h = v.el.querySelector('.hits');
  if (!h) {
    h = document.createElement('div');
    h.className = 'hits';
    v.el.appendChild(h);
  }
  h.textContent = '';
  return h;
}

const pct = (a, b) => (a / b * 100) + '%';

// ---- measured boxes ------------------------------------------------------------
// PDF.js gives an item's width, not its glyphs' places. The page's own
// fonts, which PDF.js hands to the document as font faces named as the
// items' fonts once it has drawn the page, measure where an offset lies;
// a face whose measure of the whole string misses the item's width by
// more than FONT_TRUST (a font whose codes are not the text's letters) is
// not used, and the fallback family that PDF.js names for the font
// measures instead, scaled to the item's width as PDF.js's text layer does.
const FONT_TRUST = 0.1;
const MEASURE_PX = 100;
let mctx = null;

function loadedFaces() {
  const set = new Set();
  if (document.fonts) for (const f of document.fonts) if (f.status === 'loaded') set.add(f.family.replace(/^["']|["']$/g, ''));
  return set;
}

const widthIn = (font, s) => { mctx.font = `${MEASURE_PX}px ${font}`; return mctx.measureText(s).width; };

// Where offsets of an item's string lie, 0 to 1 along its width: a
// function of the offset, and whether the page's own font measured it.
function placer(it, faces) {
  if (!mctx) mctx = document.createElement('canvas').getContext('2d');
  const size = Math.hypot(it.m[0], it.m[1]);
  const own = faces.has(it.font) ? `"${it.font}"` : null;
  let font = own, whole = own ? widthIn(own, it.str) : 0;
  if (!own || !it.iw || Math.abs(whole / MEASURE_PX * size / it.iw - 1) > FONT_TRUST) {
    font = it.family;
    whole = widthIn(font, it.str);
  }
  if (!(whole > 0)) return { at: (o) => evenAt(it.str, o), exact: false };
  return { at: (o) => Math.min(1, widthIn(font, it.str.slice(0, o)) / whole), exact: font === own };
}

// The part's box from measured widths, kept once the page's own font
// measured it; until then (the page not drawn yet) the fallback's box.
function measured(p, faces) {
  if (p.exact) return p;
  const pl = placer(p.it, faces);
  const b = spanBox(p.it.m, p.it.iw, pl.at(p.from), pl.at(p.to));
  p.x = b.x; p.y = b.y; p.w = b.w; p.h = b.h;
  p.exact = pl.exact;
  return p;
}

export function paintHits(v) {
  if (!D) return;
  const mine = hits.filter((h) => h.i === v.i);
  if (!mine.length) {
    const h = v.el.querySelector('.hits');
    if (h) h.remove();
    return;
  }
  const box = layer(v);
  const pg = D.pages[v.i];
  const vs = viewSize(pg);
  const faces = loadedFaces();
  for (const h of mine) {
    for (const p of h.parts) {
      measured(p, faces);
      const a = b2v(pg, p.x, p.y), b = b2v(pg, p.x + p.w, p.y + p.h);
      const e = document.createElement('i');
      e.style.left = pct(Math.min(a.x, b.x), vs.w);
      e.style.top = pct(Math.min(a.y, b.y), vs.h);
      e.style.width = pct(Math.abs(b.x - a.x), vs.w);
      e.style.height = pct(Math.abs(b.y - a.y), vs.h);
      if (hits[hitAt] === h) e.className = 'cur';
      box.appendChild(e);
    }
  }
}

export function gotoHit(n) {
  if (!hits.length || !D) return;
  const was = hits[hitAt];
  hitAt = ((n % hits.length) + hits.length) % hits.length;
  const h = hits[hitAt];
  const v = V[h.i];
  if (v) {
    const vw = $('#viewer');
    const top = v.el.getBoundingClientRect().top - vw.getBoundingClientRect().top - vw.clientTop + vw.scrollTop;
    vw.scrollTop = top + b2v(D.pages[h.i], h.x, h.y).y * D.zoom - vw.clientHeight / 3;
  }
  counter(position());
  if (was && V[was.i] && was.i !== h.i) paintHits(V[was.i]);
  if (v) paintHits(v);
}

hear('viewDrawn', paintHits);
