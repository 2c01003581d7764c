// Text boxes: a tap of the text tool opens one editable box on the page;
// committing it turns its text into a text item of that page.
import { r2 } from '../core/util.js';
import { drawItem } from '../core/ink.js';
import { S, D, V } from '../records.js';
import { toBase, setBase } from '../view/view.js';
import { addItem } from '../edit/items.js';

const MIN_W = 60;       // px: the narrowest box
const PAD_W = 8;        // px added to the text's own width

// The one open box, or null: { t: element, v: page view, x, y, s, c }.
export let ted = null;

function grow(t) {
  t.style.height = 'auto';
  t.style.height = t.scrollHeight + 'px';
  t.style.width = 'auto';
  t.style.width = Math.max(MIN_W, t.scrollWidth + PAD_W) + 'px';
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
  t.addEventListener('input', () => grow(t));
  t.addEventListener('keydown', onKey);
  t.addEventListener('pointerdown', (e) => e.stopPropagation());
  return t;
}

export function openText(st) {
  if (ted) commitText();
  const b = toBase(st, st.lx, st.ly);
  const t = box(st);
  st.v.el.appendChild(t);
  ted = { t, v: st.v, x: r2(b.x), y: r2(b.y), s: S.w.text, c: S.color };
  grow(t);
  setTimeout(() => { if (ted && ted.t === t) t.focus(); }, 0);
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
