// The open document D, its pages, and opening, starting and closing.
import { enc, hash, clamp, isObj } from '../core/util.js';
import { pageOrder } from '../core/order.js';
import { docNotes } from '../core/notesfile.js';
import { snapshot } from '../core/merge.js';
import { $, el } from '../ui/dom.js';
import { api } from '../ui/api.js';
import { loadPdfjs, openDocument, warmPdfWorker } from '../ui/pdfjs.js';
import { readEnds, rangeTransport } from '../ui/pdfbytes.js';
import { toast, busy } from '../ui/notices.js';
import { svg } from '../ui/icons.js';
import { S, D, K, cur, setDoc, setCur, newDoc } from '../records.js';
import { tell } from '../news.js';
import { saveState, touchRecent, listable, entryName, RECENT_MAX } from '../persist/state.js';
import { saveNotes, setSaved, notesFailed } from '../persist/notes.js';
import { untilSaved } from '../persist/unsaved.js';
import { readNotes } from '../persist/worker.js';
import { followNotes, tellFollowed } from './moved.js';
import { buildPages, dropViews, fitZoom, setZoom, goPage, pump, pumpAt, syncPage } from '../view/view.js';
import { SYNC_POINTS } from '../view/paint.js';
import { commitText } from '../text/text.js';
import { findReset } from '../search/search.js';
import { syncUndo } from '../history/history.js';
import { resetInput } from '../input/pointer.js';

export const MSG_PASSWORD = 'Bu PDF parola korumalı; parolalı dosyalar açılamıyor.';
export const MSG_BROKEN = 'Bu dosya açılamadı. Dosya taşınmış ya da bozulmuş olabilir.';
export const MSG_NOT_PDF = 'Bu dosya açılamadı: PDF değil.';
export const MSG_UNREADABLE = 'Bu dosya açılamadı: okunamadı (erişim izni yok).';
export const MSG_PICK = 'Dosya seçilemedi.';
export const MSG_NOTES_UNREAD = 'Çizimler okunamadı; belge açılmadı. Yeniden açmayı deneyin.';
// Reads of a document's notes before its open gives up (see loadNotes).
const NOTES_TRIES = 3;
export const RANGE_CHUNK = 131072;
export const WELCOME_MAX = 5;

const LIB_CMAPS = new URL('lib/cmaps/', location.href).href;
const LIB_FONTS = new URL('lib/standard_fonts/', location.href).href;

const FITS = ['auto', 'width', 'page'];

// Every open takes a ticket; an open that finds a newer ticket after one of
// its awaits gives up, so two quick clicks never leave two documents half open.
let ticket = 0;

// Once the window closes, the document on screen stays to the end: the close
// writes its notes and its copy, which a switch that completes meanwhile (a
// dialog answered, a file still loading) would take away.
let windowClosing = false;
export function holdForClose() {
  windowClosing = true;
  ticket++;
}

export const lastPart = (p) => String(p).split(/[\\/]/).pop();

// Where file names tell case apart (the host says so at boot), "Ders.pdf"
// and "ders.pdf" are two documents, and a PDF's id hashes its exact path.
// Earlier versions hashed the lower-cased path everywhere, so that id's
// notes are still read while the exact one has none; the next save then
// writes under the exact id.
let exactCase = false;
export function useExactCase(on) { exactCase = on === true; }

function pdfIds(path) {
  const lower = 'f' + hash(path.toLowerCase());
  if (!exactCase) return { id: lower, old: null };
  const id = 'f' + hash(path);
  return { id, old: id === lower ? null : lower };
}

// A recent entry of this path kept under the older id becomes its own (a
// duplicate of one it has already is dropped), so that it reopens at its
// page and is listed once.
function adoptRecent(path, id, old) {
  const mine = (r) => isObj(r) && r.id === old && r.path === path;
  if (!S.recent.some(mine)) return;
  const has = S.recent.some((r) => isObj(r) && r.id === id);
  S.recent = has ? S.recent.filter((r) => !mine(r)) : S.recent.map((r) => (mine(r) ? { ...r, id } : r));
  if (S.last === old) S.last = id;
}

// The notes of document `id` and the kept pictures of its pages' ink near
// the page it opens at. A read that broke off knows no revision (rev '') and
// holds only part of the file: it is made again, and when none comes whole
// the document is not opened (NotesUnread). Opened from such a part it
// would lack the file's page record, its pages and blank pages, and the
// first save's merge (the page order is the last writer's) would leave the
// file's pages out of its order.
export async function loadNotes(id) {
  const e = recentEntry(id);
  for (let i = 1; ; i++) {
    const got = await readNotes(id, SYNC_POINTS, e ? e.page : 0);
    if (got.rev !== '') return got;
    if (i >= NOTES_TRIES) throw new NotesUnread();
  }
}

class NotesUnread extends Error {}

// The notes of a PDF, from its older id when its own id has none. Writes go
// to its own id whatever was read: they are based on that file's revision,
// and nothing of it was seen (`foreign`).
async function pdfNotes(path, id, old) {
  if (old) adoptRecent(path, id, old);
  const got = await loadNotes(id);
  if (!old || Object.keys(got.notes).length) return got;
  return { ...(await loadNotes(old)), rev: got.rev, foreign: true };
}

export async function closeDoc() {
  // An open text box becomes an item first, so it is saved with the rest.
  commitText();
  const d = D;
  if (d) {
    try { await saveNotes.flush(); } catch (e) { /* the indicator shows it */ }
    // Unsaved drawings are not dropped unasked: the next document waits
    // until they are written or the user lets them go. The failed write may
    // be long past (the disk freed since), so one more is tried first.
    if (D === d && notesFailed(d) && !(await saveNotes.now())) await untilSaved(d, 'switch');
    // A later open may have closed this document and opened its own while
    // the save was in flight: that one is not ours to close. Nor is the
    // document of a window that is closing.
    if (D !== d || windowClosing) return;
    findReset();
    touchRecent();
    const pdf = D.pdf;
    setDoc(null);
    dropViews();
    if (pdf) pdf.destroy().catch(() => {});
  }
  resetInput();
}

// What a failed open says: the cause, where it can be told.
async function whyNot(e, path) {
  // Only a file asked for on the command line can be another kind of file.
  if (!/\.pdf$/i.test(String(path))) return MSG_NOT_PDF;
  if (e && e.name === 'PasswordException') return MSG_PASSWORD;
  if (e && e.name === 'UnexpectedResponseException' && e.status === 403) return MSG_UNREADABLE;
  if (e && e.name === 'InvalidPDFException') {
    // A PDF's header lies within its first 1024 bytes.
    try {
      const r = await api('file?path=' + enc(path), { headers: { Range: 'bytes=0-1023' } });
      if (r.ok && !(await r.text()).includes('%PDF-')) return MSG_NOT_PDF;
    } catch (err) { /* the general message stands */ }
  }
  return MSG_BROKEN;
}

// A PDF is opened before the document on screen is let go: a file that
// cannot be opened leaves the teacher where they were, with a notice.
// Resolves to that notice's text, or '' once opened (or overtaken).
export async function openPath(path, name) {
  if (windowClosing) return;
  const my = ++ticket;
  busy('Açılıyor…');
  let task = null;
  // Both ends of the file are asked for first, while PDF.js may still be
  // loading and beside the notes' look-ups.
  const bytes = readEnds('/api/file?path=' + enc(path) + '&k=' + enc(K));
  try {
    const lib = await loadPdfjs();
    if (my !== ticket) { bytes.abort(); return ''; }
    const { id, old } = pdfIds(path);
    // The notes are read while PDF.js reads the file; those of the document
    // on screen only once its last save is in. A moved file's notes are
    // taken over first, so they are read as its own.
    let followed = {};
    const readNotesOf = () => followNotes(path, id, old).then((f) => { followed = f; return pdfNotes(path, id, old); });
    const again = D && D.id === id;
    let notesP = again ? null : readNotesOf();
    // Awaited only once the PDF is read; a failure meanwhile is not lost.
    if (notesP) notesP.catch(() => {});
    const ends = await bytes.ends;
    if (my !== ticket) return '';
    const src = rangeTransport(lib, ends);
    task = await openDocument(lib, {
      range: src.transport,
      // Absolute: PDF.js fetches these from its worker, and a relative
      // address would be taken from the worker script's folder.
      cMapUrl: LIB_CMAPS,
      cMapPacked: true,
      standardFontDataUrl: LIB_FONTS,
      disableAutoFetch: true,
      disableStream: true,
      rangeChunkSize: RANGE_CHUNK,
      isEvalSupported: false,
    });
    if (my !== ticket) { task.destroy().catch(() => {}); return ''; }
    const pdf = await Promise.race([task.promise, src.failed]);
    const p1 = await Promise.race([pdf.getPage(1), src.failed]);
    src.opened();
    if (my !== ticket) { task.destroy().catch(() => {}); return ''; }
    await closeDoc();
    if (my !== ticket) { task.destroy().catch(() => {}); return ''; }
    if (!notesP) notesP = readNotesOf();
    const { notes, pics, rev, foreign } = await notesP;
    const vp = p1.getViewport({ scale: 1 });
    if (my !== ticket) { task.destroy().catch(() => {}); return ''; }
    startDoc({ id, path, name: name || lastPart(path), pdf, pics, rev, foreign, fp: followed.fp }, notes, pdf.numPages, vp.width, vp.height);
    tellFollowed(followed);
    return '';
  } catch (e) {
    bytes.abort();
    if (task) task.destroy().catch(() => {});
    if (my !== ticket) return '';
    const msg = e instanceof NotesUnread ? MSG_NOTES_UNREAD : await whyNot(e, path);
    if (my !== ticket) return '';
    toast(msg);
    // The file itself opened: it stays on the list, to be tried again.
    if (!(e instanceof NotesUnread)) S.recent = S.recent.filter((r) => !isObj(r) || r.path !== path);
    saveState();
    if (!D) showWelcome();
    return msg;
  } finally {
    if (my === ticket) busy();
  }
}

export async function openBoard(id, name) {
  if (windowClosing) return;
  const my = ++ticket;
  // A PDF open that this board overtakes leaves its busy overlay to us.
  busy();
  await closeDoc();
  if (my !== ticket) return;
  if (!id) {
    id = 'b' + Date.now().toString(36);
    S.boards = (Number(S.boards) || 0) + 1;
    name = 'Tahta ' + S.boards;
  }
  let got;
  try {
    got = await loadNotes(id);
  } catch (e) {
    if (my !== ticket) return;
    toast(MSG_NOTES_UNREAD);
    if (!D) showWelcome();
    return;
  }
  const { notes, pics, rev } = got;
  if (my !== ticket) return;
  const nm = name || docNotes(notes).name || 'Tahta';
  startDoc({ id, path: null, name: nm, pdf: null, pics, rev }, notes, 0, 0, 0);
  saveNotes();
}

export function openRecent(entry) {
  return entry.path ? openPath(entry.path, entry.name) : openBoard(entry.id, entry.name);
}

export async function pick() {
  // The PDF.js worker starts while the dialog is open (a board has none).
  warmPdfWorker();
  let r;
  try {
    const res = await api('pick');
    if (!res.ok) throw new Error('HTTP ' + res.status);
    r = await res.json();
  } catch (e) {
    toast(MSG_PICK);
    return;
  }
  if (isObj(r) && typeof r.path === 'string' && r.path) await openPath(r.path, r.name);
}

// A file the teacher opened that is not shown: it comes first in the recent
// list (where it was listed already, with its page and zoom).
function listRecent(path, name) {
  const { id } = pdfIds(path);
  const had = recentEntry(id);
  const e = had ? { ...had, t: Date.now() } : { id, path, name: name || lastPart(path), page: 0, zoom: 0, fit: 'auto', t: Date.now() };
  S.recent = [e].concat(S.recent.filter((r) => !isObj(r) || r.id !== id)).slice(0, RECENT_MAX);
  saveState();
}

// The files of later starts that came while this page was starting (the
// host kept them): the last one opens, the others go to the recent list.
// From now on the host hands later files over at once.
export async function takeHandedOver() {
  let files = [];
  try {
    const r = await api('handoffs');
    const j = r.ok ? await r.json() : null;
    if (isObj(j) && Array.isArray(j.files)) files = j.files.filter((f) => isObj(f) && typeof f.path === 'string' && f.path);
  } catch (e) { /* nothing was kept */ }
  if (!files.length) return;
  // Those not shown go to the recent list, but not a file that was not
  // there (no size): it would stand there only to fail.
  for (const f of files.slice(0, -1)) if (typeof f.size === 'number') listRecent(f.path, f.name);
  const last = files[files.length - 1];
  await openPath(last.path, last.name);
}

function recentEntry(id) {
  return Array.isArray(S.recent) ? S.recent.find((r) => isObj(r) && r.id === id) : undefined;
}

function startZoom(e) {
  const z = e ? Number(e.zoom) : 0;
  if (Number.isFinite(z) && z > 0) {
    D.fit = null;
    return z;
  }
  D.fit = e && FITS.includes(e.fit) ? e.fit : 'auto';
  return fitZoom(D.fit);
}

// `doc.rev`: the revision of the notes file read ('' when unknown: the first
// write then reads it again and merges); `doc.foreign`: the notes came from
// another file than the one written.
export function startDoc(doc, notes, n, w, h) {
  const { blanks, ann, rot, order } = docNotes(notes);
  setDoc(newDoc({
    id: doc.id, path: doc.path, name: doc.name, pdf: doc.pdf, pics: doc.pics || {},
    fp: doc.fp,
    ann,
    rev: typeof doc.rev === 'string' ? doc.rev : '',
    synced: doc.foreign ? snapshot({}) : snapshot(ann),
    blanks,
    rot,
    pages: pageOrder(order, blanks, n, w, h, Date.now()),
  }));
  const e = recentEntry(D.id);
  setCur(e ? clamp(Math.floor(Number(e.page)) || 0, 0, D.pages.length - 1) : 0);
  $('#welcome').classList.remove('open');
  document.body.classList.remove('nodoc');
  $('#saved').style.visibility = '';
  $('#fname').textContent = D.name;
  document.title = D.name + ' — Zenvar PDF';
  // The zoom is set while the page list is still empty: reading the viewer's
  // size then lays out nothing, where a full list costs a layout each time.
  setZoom(startZoom(e), undefined, undefined, true);
  buildPages();
  pumpAt(cur);
  const d = D;
  requestAnimationFrame(() => {
    if (D !== d) return;
    if (cur) goPage(cur);
    else pump();
    syncPage();
  });
  setSaved(true);
  syncUndo();
  touchRecent();
  tell('docShown');
}

function dateText(t) {
  if (typeof t !== 'number' && typeof t !== 'string') return '';
  const d = new Date(Number(t));
  if (!Number.isFinite(d.getTime())) return '';
  return d.toLocaleDateString('tr-TR', { day: 'numeric', month: 'short' });
}

export function showWelcome() {
  $('#welcome').classList.add('open');
  document.body.classList.add('nodoc');
  $('#saved').style.visibility = 'hidden';
  $('#fname').textContent = 'Belge yok';
  document.title = 'Zenvar PDF';
  $('#pg').value = 0;
  $('#pgn').textContent = '/ 0';
  const box = $('#recent');
  box.textContent = '';
  const list = Array.isArray(S.recent) ? S.recent.filter(listable) : [];
  if (list.length) box.appendChild(el('h3', 'rh', 'Son açılanlar'));
  for (const r of list.slice(0, WELCOME_MAX)) {
    const b = el('button', 'rc');
    b.type = 'button';
    b.innerHTML = svg(r.path ? 'file' : 'board');
    b.appendChild(el('span', 'n', entryName(r)));
    b.appendChild(el('span', 'd', dateText(r.t)));
    b.addEventListener('click', () => openRecent(r));
    box.appendChild(b);
  }
  syncUndo();
  tell('docShown');
}
