// The notes file of the open document, the save indicator, and `changed()`,
// which every edit of the document ends with.
import { debounce } from '../core/util.js';
import { $, el } from '../ui/dom.js';
import { post } from '../ui/api.js';
import { D, K } from '../records.js';
import { tell } from '../news.js';

let saveSeq = 0;

// Notes writes run one after another: each starts once the one before has
// settled, so an older body can never land on disk after a newer one even
// though the host does not order concurrent writes to the same file.
let notesChain = Promise.resolve();

function writeNotes() {
  if (!D) return undefined;
  const seq = ++saveSeq;
  const id = D.id;
  const body = notesBody();
  const done = notesChain.then(() => post('notes?id=' + id, body)).then((r) => {
    if (!r.ok) throw new Error('HTTP ' + r.status);
    if (seq === saveSeq) setSaved(true);
  }).catch(() => setSaved(false, 'Kaydedilemedi'));
  notesChain = done;
  return done;
}

export const saveNotes = debounce(writeNotes, 350);

export function notesBody() {
  const listed = !D.path || D.pages.some((p) => !p.src);
  return JSON.stringify({
    v: 1, name: D.name, path: D.path, rot: D.rot,
    order: listed ? D.pages.map((p) => p.k) : null,
    blanks: D.blanks, ann: D.ann,
  });
}

export function setSaved(ok, msg) {
  const e = $('#saved');
  if (!e) return;
  e.classList.toggle('busy', !ok);
  let t = e.querySelector('span:last-of-type');
  if (!t) t = e.appendChild(el('span'));
  t.textContent = ok ? 'Kaydedildi' : (msg || 'Kaydediliyor…');
}

export function changed() {
  if (!D) return;
  D.exportDirty = true;
  setSaved(false);
  saveNotes();
  tell('edited');
}

// The browser control may unload the page without a close handshake; a
// beacon is the one request that survives unloading. It cannot carry
// headers, so the token rides in the query.
export function beacon() {
  if (!D) return;
  try {
    navigator.sendBeacon('/api/notes?id=' + D.id + '&k=' + encodeURIComponent(K), notesBody());
  } catch (e) { /* the regular saves stand */ }
}
