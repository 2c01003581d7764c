// Text search over the PDF's pages: Turkish lower case in composed form,
// highlight boxes in base coordinates, painted as positioned elements over each page.
import { foldMap, matches, hitBox } from '../core/find.js';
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

// Hits of one PDF page, in base coordinates. Boxes count characters with
// their combining marks as one: a mark has no advance of its own, so
// counting it would push every box after it to the right.
function pageHits(tc, vt, q, i) {
  const out = [];
  for (const it of tc.items) {
    const f = foldMap(it.str || '');
    const found = matches(f, q);
    if (!found.length) continue;
    const m = window.pdfjsLib.Util.transform(vt, it.transform);
    for (const { c, n } of found) {
      const b = hitBox(m, it.width, c, n, f.n);
      out.push({ i, x: b.x, y: b.y, w: b.w, h: b.h });
    }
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
  for (const h of mine) {
    const a = b2v(pg, h.x, h.y), b = b2v(pg, h.x + h.w, h.y + h.h);
    const e = document.createElement('i');
    e.style.left = pct(Math.min(a.x, b.x), vs.w);
    e.style.top = pct(Math.min(a.y, b.y), vs.h);
    e.style.width = pct(Math.abs(b.x - a.x), vs.w);
    e.style.height = pct(Math.abs(b.y - a.y), vs.h);
    if (hits[hitAt] === h) e.className = 'cur';
    box.appendChild(e);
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
