// Opening a PDF by dropping it on the window: the host keeps a copy in the
// app data folder and the page opens that copy.
import { isObj } from '../core/util.js';
import { $ } from '../ui/dom.js';
import { post, withFailure } from '../ui/api.js';
import { toast, busy } from '../ui/notices.js';
import { openPath } from '../doc/doc.js';

export const MSG_NOT_PDF = 'Yalnızca PDF dosyası bırakılabilir.';
export const MSG_FAILED = 'Dosya açılamadı.';

// Drag-enter events not yet matched by a drag-leave: the pointer crossing
// child elements sends one of each, so only the count tells when the drag
// has really left the window.
export let dragN = 0;

const overlay = (on) => { const d = $('#drop'); if (d) d.classList.toggle('open', on); };

function onEnter(e) {
  e.preventDefault();
  dragN++;
  overlay(true);
}

function onLeave() {
  dragN--;
  if (dragN <= 0) {
    dragN = 0;
    overlay(false);
  }
}

export async function importFile(f) {
  if (!f || !/\.pdf$/i.test(f.name)) { toast(MSG_NOT_PDF); return; }
  busy('Açılıyor…');
  try {
    const r = await post('import?name=' + encodeURIComponent(f.name), f);
    const j = r.ok ? await r.json() : null;
    if (isObj(j) && typeof j.path === 'string' && j.path) await openPath(j.path, f.name);
    else toast(withFailure(MSG_FAILED, r.status));
  } catch (e) {
    toast(MSG_FAILED);
  } finally {
    busy();
  }
}

function onDrop(e) {
  e.preventDefault();
  dragN = 0;
  overlay(false);
  const files = e.dataTransfer ? e.dataTransfer.files : null;
  importFile(files && files.length ? files[0] : null);
}

export function wireDrop() {
  window.addEventListener('dragenter', onEnter);
  window.addEventListener('dragleave', onLeave);
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', onDrop);
}
