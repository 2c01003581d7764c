// The notes file of the open document, the save indicator, and `changed()`,
// which every edit of the document ends with.
import { debounce, now, isObj } from '../core/util.js';
import { prepareList, textsOnce } from '../core/notestext.js';
import { changesSince, mergeNotes, snapshot } from '../core/merge.js';
import { docNotes, notesFile, notesHead, notesRecord, revOf } from '../core/notesfile.js';
import { $, el } from '../ui/dom.js';
import { api, post, failText, failedReply } from '../ui/api.js';
import { toast } from '../ui/notices.js';
import { D, K, active } from '../records.js';
import { tell } from '../news.js';

let saveSeq = 0;

// Notes writes run one after another: each starts once the one before has
// settled, so an older body can never land on disk after a newer one even
// though the host does not order concurrent writes to the same file.
let notesChain = Promise.resolve();

export const WARM_SLICE_MS = 8;   // encoding of runs per slice before a write
export const WARM_PAUSE_MS = 40;  // a slice waiting for a pointer operation looks again after this

// Encodes the runs of items not yet kept, a slice at a time
// with the page free to paint and take input in between, so that the body
// is then assembled at once from kept pieces. The file is still written whole.
// No slice runs while a pointer operation is under way: a stroke begun right
// after an eraser drag would otherwise share its frames with the encoding of
// the drag's runs.
export async function warmList(l) {
  for (;;) {
    while (active.size) await sleep(WARM_PAUSE_MS);
    const t0 = now();
    if (prepareList(l, () => now() - t0 < WARM_SLICE_MS)) return;
    await new Promise((r) => setTimeout(r, 0));
  }
}

// Every list, until a pass finds nothing left to make: a change made while
// the slices ran would otherwise leave its runs to the assembly.
async function warm(d) {
  const lists = () => Object.values(d.ann).filter(Array.isArray);
  do {
    for (const l of lists()) await warmList(l);
  } while (!lists().every((l) => prepareList(l, () => false)));
}

// The documents whose latest write failed, each with the status of that
// failure (held weakly: a closed document must not stay in memory for it).
// Writes are chained, so the one that settles last is the latest.
const failed = new WeakMap();

// True when the latest write of document d failed: leaving d now would lose
// what the file lacks.
export const notesFailed = (d) => !!d && failed.has(d);

// What the latest failed write of d says the user can do, or ''.
export const notesFailText = (d) => (d && failed.has(d) ? failText(failed.get(d)) : '');

export const MSG_NOT_SAVED = 'Çizimler kaydedilemedi. ';

// A failure of a kind the user can act on (a full disk, say) is told once,
// until a write succeeds or the kind changes: every change tries again.
function noteFailure(d, status) {
  const before = failed.get(d);
  failed.set(d, status);
  if (failText(status) && status !== before && D === d) toast(MSG_NOT_SAVED + failText(status));
}

export const MERGE_TRIES = 5;   // reads and merges before a write counts as failed

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The notes file of d as it is now, merged into d's lists: another view of
// the same document wrote it since d last read or wrote it (core/merge.js).
// A read that fails throws; a file that cannot be read as notes changes
// none of d's lists, only the revision the next write is based on.
async function mergeFile(d) {
  // A pointer operation under way ends with a list made from the one it
  // began on; the merge waits for it rather than be undone by it.
  while (active.size) await sleep(50);
  const r = await api('notes?id=' + d.id);
  if (!r.ok) throw new Error('HTTP ' + r.status);
  const text = await r.text();
  const rev = revOf(r);
  const j = notesRecord(text);
  if (j) {
    const { changes, synced } = mergeNotes(d.ann, d.synced, docNotes(j).ann, textsOnce());
    d.synced = synced;
    if (Object.keys(changes).length) {
      d.exportDirty = true;
      if (D === d) tell('notesMerged', changes);
      else Object.assign(d.ann, changes);
    }
  }
  d.rev = rev;
}

// One write of d's notes, based on the revision d last read or wrote. When
// the file changed meanwhile (409), it is read again and merged, and the
// merged lists are written, based on the revision just read.
async function writeBased(d) {
  for (let tries = 0; ; tries++) {
    await warm(d);
    const synced = snapshot(d.ann);
    const r = await post('notes?id=' + d.id + '&rev=' + encodeURIComponent(d.rev), notesFile(d));
    if (r.status === 409 && tries < MERGE_TRIES) {
      await mergeFile(d);
      continue;
    }
    if (!r.ok) throw failedReply(r);
    d.rev = revOf(r);
    d.synced = synced;
    return r;
  }
}

// Resolves true once the file is written, false when the write failed.
function writeNotes() {
  if (!D) return undefined;
  const seq = ++saveSeq;
  const d = D;
  const done = notesChain.then(() => writeBased(d)).then(async (r) => {
    failed.delete(d);
    tellKept(await r.json().catch(() => null));
    if (seq === saveSeq) setSaved(true);
    tell('notesSaved', d);
    return true;
  }).catch((e) => {
    noteFailure(d, e && e.status);
    setSaved(false, 'Kaydedilemedi', notesFailText(d));
    return false;
  });
  notesChain = done;
  return done;
}

export const MSG_KEPT = 'Not dosyası okunamadı; eski hâli saklandı: ';

// The host keeps a notes file it could not read before the first write over
// it, and names the copy in its answer.
function tellKept(reply) {
  if (isObj(reply) && typeof reply.kept === 'string') toast(MSG_KEPT + reply.kept);
}

const later = debounce(writeNotes, 350);

// The debounced write. Its flush also waits for a write already under way,
// so whoever flushes before closing finds the file written; `now()` writes
// the current body at once, after any write under way.
export const saveNotes = Object.assign(() => later(), {
  flush: () => later.flush() || notesChain,
  pending: () => later.pending(),
  now: () => later.flush() || writeNotes() || Promise.resolve(false),
});

// The notes file's bytes for the open document (core/notesfile.js).
export function notesBody() {
  return notesFile(D);
}

// `detail`, with a failure: what the user can do, shown on pointing at it.
export function setSaved(ok, msg, detail) {
  const e = $('#saved');
  if (!e) return;
  e.classList.toggle('busy', !ok);
  e.title = !ok && msg ? detail || '' : '';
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
// headers, so the token rides in the query. A page going away cannot read
// the file again and merge when another view wrote it meanwhile, so the
// beacon carries only what changed since the last read or write, which the
// host merges into the file as it is (`beacon`); it is small, too, as a
// beacon must be. Nothing is sent when the file has it all.
export function beacon() {
  if (!D) return;
  try {
    const { add, erase } = changesSince(D.ann, D.synced);
    const none = !Object.keys(add).length && !Object.keys(erase).length;
    if (none && !later.pending() && !notesFailed(D)) return;
    navigator.sendBeacon('/api/beacon?id=' + D.id + '&k=' + encodeURIComponent(K),
      JSON.stringify({ fields: notesHead(D), add, erase }));
  } catch (e) { /* the regular saves stand */ }
}
