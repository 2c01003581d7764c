// The menu: document rows, the setting switches and the recent documents.
// It is rebuilt whenever it opens and whenever the shown document changes.
import { $, el } from '../ui/dom.js';
import { svg } from '../ui/icons.js';
import { closePops } from '../ui/notices.js';
import { S, D, V, cur } from '../records.js';
import { hear } from '../news.js';
import { saveState, listable, entryName } from '../persist/state.js';
import { applySet } from '../view/display.js';
import { buildPages, setZoom, fitZoom, goPage, pump } from '../view/view.js';
import { pick, openBoard, openRecent } from '../doc/doc.js';
import { exportPdf, exportPng } from '../copies/save.js';
import { printDoc } from '../copies/print.js';
import { addBlank, delBlank, canDelBlank, clearPage, rotate } from '../pages/pages.js';
import { showFeatures } from './features.js';

export const MENU_RECENT_MAX = 4;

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
  b.setAttribute('role', 'switch');
  b.setAttribute('aria-checked', String(!!S.set[key]));
  b.appendChild(el('span', '', label));
  b.appendChild(el('i', 'knob'));
  b.addEventListener('click', () => {
    S.set[key] = !S.set[key];
    b.classList.toggle('on', !!S.set[key]);
    b.setAttribute('aria-checked', String(!!S.set[key]));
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
  if (D) docRows(m);
  for (const [head, rows] of SWITCHES) {
    m.appendChild(el('div', 'mh', head));
    for (const [key, label, after] of rows) m.appendChild(toggle(key, label, after));
  }
  const rec = (Array.isArray(S.recent) ? S.recent : [])
    .filter((r) => listable(r) && (!D || r.id !== D.id))
    .slice(0, MENU_RECENT_MAX);
  if (rec.length) {
    m.appendChild(el('div', 'mh', 'Son açılanlar'));
    for (const r of rec) m.appendChild(item(r.path ? 'file' : 'board', entryName(r), () => openRecent(r)));
  }
  m.appendChild(el('div', 'ml'));
  m.appendChild(item('info', 'Özellikler ve kısayollar', showFeatures));
}

// The rows that need an open document; the delete row only on a blank page
// of a document with more than one page.
function docRows(m) {
  m.appendChild(item('save', 'Çizimli PDF kaydet', () => exportPdf(), 'Ctrl+S'));
  m.appendChild(item('image', 'Bu sayfayı görüntü olarak kaydet', () => exportPng()));
  m.appendChild(item('print', 'Yazdır', () => printDoc()));
  m.appendChild(el('div', 'mh', 'Sayfa'));
  m.appendChild(item('pageplus', 'Sonrasına boş sayfa ekle', addBlank));
  if (canDelBlank()) m.appendChild(item('trash', 'Bu boş sayfayı sil', delBlank));
  m.appendChild(item('broom', 'Sayfadaki çizimleri temizle', clearPage));
  m.appendChild(item('rotate', 'Sağa döndür', rotate));
}

hear('docShown', syncMenu);
