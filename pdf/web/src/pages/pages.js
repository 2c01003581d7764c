// Page commands: blank pages in and out of the page list, clearing a
// page's ink, and turning the view.
import { D, V, cur, setCur } from '../records.js';
import { toast, modal } from '../ui/notices.js';
import { changed } from '../persist/notes.js';
import { buildPages, sizePage, goPage, pump, fitZoom, setZoom } from '../view/view.js';
import { buildThumbs } from '../thumbs/thumbs.js';
import { findReset } from '../search/search.js';
import { pushUndo, itemsOf, replaceItems } from '../edit/items.js';
import { undo } from '../history/history.js';

export const MSG_NO_INK = 'Bu sayfada çizim yok.';
export const MSG_CLEARED = 'Sayfadaki çizimler silindi.';

// The page list changed: new views, no stale hits, and the page to show,
// moved to once the new boxes are laid out. The current index is set at
// once, so it never points past the shortened list meanwhile.
function relist(i) {
  setCur(i);
  buildPages();
  findReset();
  changed();
  const doc = D;
  requestAnimationFrame(() => { if (D === doc) goPage(i); });
}

export function addBlank() {
  if (!D || !D.pages[cur]) return;
  const { w, h } = D.pages[cur];
  let k = 'b' + Date.now().toString(36);
  // Two insertions in one millisecond must not share a key.
  while (D.blanks[k]) k += '0';
  D.blanks[k] = { w, h };
  const at = cur + 1;
  D.pages.splice(at, 0, { k, src: 0, w, h, sized: true });
  relist(at);
}

export const canDelBlank = () => !!D && D.pages.length > 1 && !!D.pages[cur] && !D.pages[cur].src;

function dropBlank(i) {
  const k = D.pages[i].k;
  delete D.ann[k];
  delete D.blanks[k];
  D.pages.splice(i, 1);
  D.undo = D.undo.filter((u) => u.k !== k);
  D.redo.length = 0;
  relist(Math.min(i, D.pages.length - 1));
}

export function delBlank() {
  if (!canDelBlank()) return;
  const i = cur, doc = D;
  modal('<h2>Bu boş sayfa silinsin mi?</h2><p class="sub">Sayfadaki çizimler de silinir ve geri alınamaz.</p>', [
    ['Vazgeç'],
    ['Sayfayı sil', () => { if (D === doc && D.pages[i] && !D.pages[i].src) dropBlank(i); }, true],
  ]);
}

export function clearPage() {
  if (!D || !D.pages[cur]) return;
  const i = cur, k = D.pages[i].k;
  const before = itemsOf(k);
  if (!before.length) { toast(MSG_NO_INK); return; }
  // Only the region of what went is redrawn; the thumbnail hears of it.
  replaceItems(k, []);
  pushUndo({ type: 'set', k, before, after: [] });
  toast(MSG_CLEARED, 'Geri al', undo);
}

export function rotate() {
  if (!D) return;
  D.rot = (D.rot + 90) % 360;
  for (const v of V) {
    sizePage(v);
    v.rz = 0;
  }
  buildThumbs();
  if (D.fit) setZoom(fitZoom(D.fit), undefined, undefined, true);
  findReset();
  changed();
  goPage(cur);
  pump();
}
