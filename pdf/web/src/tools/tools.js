// Tool bar: tools, widths, colours, and the eraser-mode / shape-kind segment.
import { WR, sliderToW, wToSlider, dotLook } from '../core/widths.js';
import { TOOL_KEYS } from '../core/tooltable.js';
import { $, $$, el } from '../ui/dom.js';
import { svg } from '../ui/icons.js';
import { S, V } from '../records.js';
import { saveState } from '../persist/state.js';
import { commitText, ted } from '../text/text.js';
import { readyRegions } from '../view/regions.js';

// Keys 1 to 8 select the tools in this order.
export { TOOL_KEYS };

export const COLORS = [
  ['#111111', 'Siyah'], ['#ff3030', 'Kırmızı'], ['#00c060', 'Yeşil'],
  ['#38b6ff', 'Mavi'], ['#ffde4d', 'Sarı'], ['#ffffff', 'Beyaz'],
];
const CUSTOM_TITLE = 'Özel renk';

const ERASER_MODES = [['stroke', 'Çizgiyi sil'], ['fine', 'Hassas sil']];
const SHAPE_KINDS = [['line', 'Çizgi'], ['arrow', 'Ok'], ['rect', 'Dikdörtgen'], ['ell', 'Elips']];

// True once the custom swatch shows a colour of its own instead of the rainbow.
let picked = false;

function dotEl() {
  const box = $('#wdot');
  if (!box) return null;
  return box.firstElementChild || box.appendChild(el('i'));
}

export function syncDot() {
  const d = dotEl();
  if (!d || !WR[S.tool]) return;
  const k = dotLook(S.tool, S.w, S.color);
  d.style.width = d.style.height = k.size + 'px';
  d.style.background = k.fill;
  d.style.boxShadow = k.ring;
  d.style.opacity = String(k.opacity);
}

// A segmented control; choosing stores the value and rebuilds the bar.
function segment(options, value, icons, onPick) {
  const g = el('div', 'seg');
  for (const [v, label] of options) {
    const b = el('button', v === value ? 'on' : '');
    b.type = 'button';
    b.title = label;
    b.dataset.v = v;
    if (icons) b.innerHTML = svg(v);
    else b.textContent = label;
    b.addEventListener('click', () => onPick(v));
    g.appendChild(b);
  }
  return g;
}

function fillContext(t) {
  const box = $('#ctx');
  if (!box) return;
  box.textContent = '';
  if (t === 'er') {
    box.appendChild(segment(ERASER_MODES, S.eraser, false, (v) => {
      S.eraser = v;
      setTool(t);
      saveState();
    }));
  } else if (t === 'shape') {
    box.appendChild(segment(SHAPE_KINDS, S.shape, true, (v) => {
      S.shape = v;
      setTool(t);
      saveState();
    }));
  }
}

export function setTool(t) {
  commitText();
  S.tool = t;
  document.body.dataset.tool = t;
  $$('.tool').forEach((b) => {
    b.classList.toggle('on', b.dataset.t === t);
    b.setAttribute('aria-pressed', String(b.dataset.t === t));
  });
  const wbox = $('#wbox'), wr = $('#wr');
  if (wbox) wbox.hidden = !WR[t]; // the style sheet keeps its room in the bar
  if (WR[t]) {
    if (wr) wr.value = String(wToSlider(t, S.w[t]));
    syncDot();
  }
  fillContext(t);
  // The eraser's first region on a page full of ink need not wait for the
  // workers that draw it to start.
  if (t === 'er') for (const v of V) if (v && v.vis) readyRegions(v);
  saveState();
}

export function setColor(c) {
  S.color = c;
  markSwatches();
  syncDot();
  if (ted) {
    ted.c = c;
    if (ted.t) ted.t.style.color = c;
  }
  saveState();
}

function swatch(c, title, cls) {
  const b = el('button', cls);
  b.type = 'button';
  b.title = title;
  b.dataset.c = c;
  const dot = el('i');
  b.appendChild(dot);
  return b;
}

function paintCustom(b) {
  b.dataset.c = S.custom;
  b.firstElementChild.style.background = picked ? S.custom : '';
}

export function buildSwatches() {
  const row = $('#swatches');
  if (!row) return;
  row.textContent = '';
  for (const [c, name] of COLORS) {
    const b = swatch(c, name, 'sw');
    b.firstElementChild.style.background = c;
    b.addEventListener('click', () => setColor(c));
    row.appendChild(b);
  }
  // Saved settings whose colour is the custom one count as picked.
  if (S.color === S.custom) picked = true;
  const cb = swatch(S.custom, CUSTOM_TITLE, 'sw custom');
  paintCustom(cb);
  cb.addEventListener('click', () => {
    if (picked && S.color !== S.custom) setColor(S.custom);
    else {
      const cp = $('#cpick');
      if (cp) cp.click();
    }
  });
  row.appendChild(cb);
  markSwatches();
}

function markSwatches() {
  $$('#swatches .sw').forEach((b) => {
    b.classList.toggle('on', b.dataset.c === S.color);
    b.setAttribute('aria-pressed', String(b.dataset.c === S.color));
  });
}

function onPick(e) {
  S.custom = e.target.value;
  picked = true;
  const cb = $('#swatches .sw.custom');
  if (cb) paintCustom(cb);
  setColor(S.custom);
}

function onSlider(e) {
  const t = S.tool;
  if (!WR[t]) return;
  S.w[t] = sliderToW(t, Number(e.target.value));
  syncDot();
  saveState();
}

let wired = false;

export function wireTools() {
  if (wired) return;
  wired = true;
  if (!$('#swatches .sw')) buildSwatches();
  $$('.tool').forEach((b) => b.addEventListener('click', () => setTool(b.dataset.t)));
  const wr = $('#wr');
  if (wr) wr.addEventListener('input', onSlider);
  const cp = $('#cpick');
  if (cp) cp.addEventListener('input', onPick);
}
