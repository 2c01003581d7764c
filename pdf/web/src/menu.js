// Wiring of the tool bar, the welcome card and the menu.
import { debounce } from './util.js';
import { $, $$, el } from './dom.js';
import { S, saveState, beacon } from './state.js';
import { D, pick, openBoard, openRecent } from './doc.js';
import { V, cur, goPage, syncPage, setZoom, applyFit, fitZoom, onScroll, buildPages, pump, pageFromField } from './view.js';
import { applySet } from './settings.js';
import { svg, closePops } from './ui.js';
import { fillIcons } from './icons.js';
import { wireTools } from './tools.js';
import { wireInput } from './input.js';
import { undo, redo } from './history.js';

export const ZOOM_STEP = 1.2;
export const MENU_RECENT_MAX = 4;

const on = (sel, ev, fn, opt) => { const e = $(sel); if (e) e.addEventListener(ev, fn, opt); };

function zoomBy(k) {
  if (!D) return;
  D.fit = null;
  setZoom(D.zoom * k);
}

function wirePageField() {
  const f = $('#pg');
  if (!f) return;
  f.addEventListener('change', () => {
    goPage(pageFromField(f.value));
    f.blur();
    syncPage();
  });
  f.addEventListener('focus', () => f.select());
}

export function wire() {
  fillIcons(document);
  const wo = $('#wOpen');
  if (wo) { wo.innerHTML = svg('open'); wo.appendChild(el('span', '', 'PDF aç')); }
  const wb = $('#wBoard');
  if (wb) { wb.innerHTML = svg('board'); wb.appendChild(el('span', '', 'Boş tahta')); }
  wireTools();
  on('#bOpen', 'click', () => pick());
  on('#wOpen', 'click', () => pick());
  on('#wBoard', 'click', () => openBoard());
  on('#bUndo', 'click', () => undo());
  on('#bRedo', 'click', () => redo());
  on('#bMenu', 'click', (e) => {
    e.stopPropagation();
    const m = $('#menu');
    if (m.classList.contains('open')) m.classList.remove('open');
    else { syncMenu(); m.classList.add('open'); }
  });
  on('#bPrev', 'click', () => goPage(cur - 1));
  on('#bNext', 'click', () => goPage(cur + 1));
  wirePageField();
  on('#bZi', 'click', () => zoomBy(ZOOM_STEP));
  on('#bZo', 'click', () => zoomBy(1 / ZOOM_STEP));
  on('#zl', 'click', () => { if (D) applyFit(D.fit === 'width' ? 'page' : 'width'); });
  document.addEventListener('pointerdown', (e) => {
    const m = $('#menu');
    if (!m || !m.classList.contains('open')) return;
    if (m.contains(e.target) || $('#bMenu').contains(e.target)) return;
    m.classList.remove('open');
  });
  const refit = debounce(() => { if (D && D.fit) applyFit(D.fit); }, 150);
  window.addEventListener('resize', refit);
  on('#viewer', 'scroll', onScroll, { passive: true });
  wireInput();
  window.addEventListener('pagehide', beacon);
}

// The menu's switches: setting key, label, and what must follow the toggle.
const SWITCHES = [
  ['Dokunmatik ve kalem', [
    ['penOnly', 'Yalnızca kalem çizsin, parmak kaydırsın'],
    ['multi', 'Çoklu dokunma: birkaç kişi aynı anda yazsın'],
    ['pressure', 'Basınç duyarlılığı'],
    ['bottom', 'Araç çubuğu altta'],
  ]],
  ['Görünüm', [
    ['hideInk', 'Çizimleri gizle'],
    ['night', 'Gece modu'],
    ['perf', 'Performans modu (eski bilgisayarlar)', relayout],
  ]],
  ['Kayıt', [
    ['autoCopy', 'Kapatırken çizimli PDF kopyası yaz'],
  ]],
];

// Performance mode changes the render limits and the observer margin.
function relayout() {
  if (!D) return;
  for (const v of V) v.rz = 0;
  const z = D.zoom;
  buildPages();
  setZoom(D.fit ? fitZoom(D.fit) : z, undefined, undefined, true);
  goPage(cur);
  pump();
}

function item(icon, label, run, hint) {
  const b = el('button', 'mi');
  b.type = 'button';
  b.innerHTML = svg(icon);
  b.appendChild(el('span', '', label));
  if (hint) b.appendChild(el('small', '', hint));
  b.addEventListener('click', () => { closePops(); $('#menu').classList.remove('open'); run(); });
  return b;
}

function toggle(key, label, after) {
  const b = el('button', 'mi tg' + (S.set[key] ? ' on' : ''));
  b.type = 'button';
  b.appendChild(el('span', '', label));
  b.appendChild(el('i', 'knob'));
  b.addEventListener('click', () => {
    S.set[key] = !S.set[key];
    b.classList.toggle('on', !!S.set[key]);
    applySet();
    saveState();
    if (after) after();
  });
  return b;
}

export function syncMenu() {
  const m = $('#menu');
  if (!m) return;
  m.textContent = '';
  m.appendChild(el('div', 'mh', 'Belge'));
  m.appendChild(item('open', 'PDF aç', () => pick(), 'Ctrl+O'));
  m.appendChild(item('board', 'Yeni boş tahta', () => openBoard()));
  for (const [head, rows] of SWITCHES) {
    m.appendChild(el('div', 'mh', head));
    for (const [key, label, after] of rows) m.appendChild(toggle(key, label, after));
  }
  const rec = (Array.isArray(S.recent) ? S.recent : [])
    .filter((r) => r && typeof r === 'object' && (!D || r.id !== D.id))
    .slice(0, MENU_RECENT_MAX);
  if (rec.length) {
    m.appendChild(el('div', 'mh', 'Son açılanlar'));
    for (const r of rec) m.appendChild(item(r.path ? 'file' : 'board', String(r.name ?? ''), () => openRecent(r)));
  }
  m.appendChild(el('div', 'ml'));
}
