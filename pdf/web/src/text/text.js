// Text boxes: a tap of the text tool opens one editable box on the page;
// committing it turns its text into a text item of that page.
import { r2 } from '../core/util.js';
import { drawItem } from '../core/ink.js';
import { S, D, V } from '../records.js';
import { $ } from '../ui/dom.js';
import { toBase } from '../view/view.js';
import { v2b, setBase } from '../view/geom.js';
import { addItem } from '../edit/items.js';

const MIN_W = 60;       // px: the narrowest box
const PAD_W = 8;        // px added to the text's own width

// The one open box, or null: { t: element, v: page view, x, y, s, c }, and
// where it may lie: `at`, the tap's point on the page and the zoom then, in
// CSS px, and `lo`, `hi`, the part of the page in sight then.
export let ted = null;

// Left edge, in px, for a box `w` px wide that starts at the tap (`want`)
// unless that would carry it past `hi`: then it moves left until its right
// edge is at `hi`, but not past `lo` (nor past the tap, when the tap lay
// left of it).
const boxLeft = (want, w, lo, hi) => Math.max(Math.min(lo, want), Math.min(want, hi - w));

// Grows the box with its text and keeps it on the page and in sight, so the
// text never runs past the page's right edge, where the page would clip it
// and the copy lose it, and so the caret never leaves the view, which would
// scroll it sideways under the user.
function grow(ed) {
  const { t, at } = ed;
  t.style.height = 'auto';
  t.style.height = t.scrollHeight + 'px';
  t.style.width = 'auto';
  const w = Math.max(MIN_W, t.scrollWidth + PAD_W);
  const left = boxLeft(at.left, w, ed.lo, ed.hi);
  // A line wider than the whole page is cut at its edge rather than widen it.
  t.style.width = Math.min(w, at.pageW - left) + 'px';
  if (left !== parseFloat(t.style.left)) {
    t.style.left = left + 'px';
    const b = left === at.left ? at.base : v2b(D.pages[ed.v.i], left / at.z, at.top / at.z);
    ed.x = r2(b.x);
    ed.y = r2(b.y);
  }
}

// The part of the page's width in sight in #viewer at the tap, in px from
// the page's left edge.
function inSight(r) {
  const vw = $('#viewer');
  const vr = vw.getBoundingClientRect();
  const from = vr.left + vw.clientLeft;
  return { lo: Math.max(0, from - r.left), hi: Math.min(r.width, from + vw.clientWidth - r.left) };
}

function onKey(e) {
  e.stopPropagation();
  if (e.key === 'Escape') {
    e.preventDefault();
    e.target.value = '';
    commitText();
  } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    commitText();
  }
}

function box(st) {
  const t = document.createElement('textarea');
  t.className = 'ted';
  t.rows = 1;
  t.spellcheck = false;
  t.setAttribute('aria-label', 'Metin kutusu');
  t.style.left = (st.lx - st.r.left) + 'px';
  t.style.top = (st.ly - st.r.top) + 'px';
  t.style.fontSize = (S.w.text * st.z) + 'px';
  t.style.color = S.color;
  t.addEventListener('input', () => { if (ted && ted.t === t) grow(ted); });
  t.addEventListener('keydown', onKey);
  t.addEventListener('pointerdown', (e) => e.stopPropagation());
  return t;
}

export function openText(st) {
  if (ted) commitText();
  const b = toBase(st, st.lx, st.ly);
  const t = box(st);
  st.v.el.appendChild(t);
  const at = { left: st.lx - st.r.left, top: st.ly - st.r.top, z: st.z, pageW: st.r.width, base: b };
  ted = { t, v: st.v, x: r2(b.x), y: r2(b.y), s: S.w.text, c: S.color, at, ...inSight(st.r) };
  grow(ted);
  // The box is already in sight; focusing must not scroll the view to it.
  setTimeout(() => { if (ted && ted.t === t) t.focus({ preventScroll: true }); }, 0);
}

export function commitText() {
  if (!ted) return;
  const { t, v, x, y, s, c } = ted;
  ted = null;
  const tx = t.value.replace(/\s+$/, '');
  t.remove();
  if (!tx || !D || V[v.i] !== v) return;
  const it = { t: 't', x, y, s, c, tx };
  if (v.ictx) {
    setBase(v.ictx, D.pages[v.i], v.is);
    drawItem(v.ictx, it);
  }
  addItem(v, it);
}
