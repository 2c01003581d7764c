// Wiring of the tool bar, the welcome card and the window's own events.
import { debounce } from '../core/util.js';
import { $, el } from '../ui/dom.js';
import { svg, fillIcons } from '../ui/icons.js';
import { D, cur } from '../records.js';
import { beacon } from '../persist/notes.js';
import { goPage, syncPage, setZoom, applyFit, onScroll, pageFromField } from '../view/view.js';
import { buildThumbs } from '../thumbs/thumbs.js';
import { undo, redo } from '../history/history.js';
import { wireInput } from '../input/pointer.js';
import { wireTools } from '../tools/tools.js';
import { wireFind } from '../search/findbox.js';
import { pick, openBoard } from '../doc/doc.js';
import { exportPdf } from '../copies/save.js';
import { syncMenu } from './menu.js';
import { fullscreen } from './screen.js';
import { wireKeys } from './keys.js';
import { wireDrop } from './drop.js';
import { wireBar } from './bar.js';

export const ZOOM_STEP = 1.2;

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

function toggleThumbs() {
  const open = $('#thumbs').classList.toggle('open');
  const b = $('#bThumbs');
  b.classList.toggle('on', open);
  b.setAttribute('aria-pressed', String(open));
  if (D) buildThumbs();
}

export function wire() {
  fillIcons(document);
  const wo = $('#wOpen');
  if (wo) { wo.innerHTML = svg('open'); wo.appendChild(el('span', '', 'PDF aç')); }
  const wb = $('#wBoard');
  if (wb) { wb.innerHTML = svg('board'); wb.appendChild(el('span', '', 'Boş tahta')); }
  wireTools();
  wireBar();
  on('#bOpen', 'click', () => pick());
  on('#wOpen', 'click', () => pick());
  on('#wBoard', 'click', () => openBoard());
  on('#bSave', 'click', () => exportPdf());
  on('#bUndo', 'click', () => undo());
  on('#bRedo', 'click', () => redo());
  on('#bFull', 'click', () => fullscreen());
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
  // The toggle buttons tell assistive technology their state from the start.
  for (const id of ['#bThumbs', '#bFind', '#bFull']) $(id)?.setAttribute('aria-pressed', 'false');
  on('#bThumbs', 'click', toggleThumbs);
  wireFind();
  document.addEventListener('pointerdown', (e) => {
    const m = $('#menu');
    if (!m || !m.classList.contains('open')) return;
    if (m.contains(e.target) || $('#bMenu').contains(e.target)) return;
    m.classList.remove('open');
  });
  const refit = debounce(() => { if (D && D.fit) applyFit(D.fit); }, 150);
  window.addEventListener('resize', refit);
  wireKeys();
  wireDrop();
  on('#viewer', 'scroll', onScroll, { passive: true });
  wireInput();
  window.addEventListener('pagehide', beacon);
}
