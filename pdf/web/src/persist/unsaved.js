// Leaving a document whose notes could not be written (a full disk, a host
// that does not answer). Closing the window or opening another document
// would throw away what the file lacks, so the page asks first: try again,
// or go on without saving. Writes are retried meanwhile, and the first one
// that succeeds lets the leaving go ahead as if nothing had happened.
import { modal, closeModal, busy } from '../ui/notices.js';
import { saveNotes, notesFailed, notesFailText } from './notes.js';

export const RETRY_MS = 5000;    // between writes tried while the dialog waits
export const ACK_MS = 30000;     // between signs of life to the host while closing

export const MSG_TITLE = 'Çizimler kaydedilemedi';
export const MSG_RETRY = 'Yeniden dene';
const TEXTS = {
  close: {
    text: 'Son çizimler diske yazılamadı; kaydetmeden kapatırsan kaybolurlar. ' +
      'Kayıt birkaç saniyede bir yeniden deneniyor; kaydedilince pencere kendiliğinden kapanır.',
    drop: 'Kaydetmeden kapat',
  },
  switch: {
    text: 'Son çizimler diske yazılamadı; kaydetmeden devam edersen kaybolurlar. ' +
      'Kayıt birkaç saniyede bir yeniden deneniyor; kaydedilince diğer belge açılır.',
    drop: 'Kaydetmeden devam et',
  },
};

// The one wait under way: { d, kind, done, promise, retry, alive, trying, why }.
// A close that comes while a switch waits takes the wait over, so both end
// together.
let wait = null;

function show(w) {
  const t = TEXTS[w.kind];
  // What the host said of the last failed write: a full disk, no right to
  // write there (the program's own texts, never the host's words).
  const why = w.why = notesFailText(w.d);
  // The busy overlay lies above dialogs and would take the buttons' clicks.
  busy();
  modal('<h2>' + MSG_TITLE + '</h2>' + (why ? '<p class="sub">' + why + '</p>' : '') +
    '<p class="sub">' + t.text + '</p>', [
    [MSG_RETRY, () => { show(w); attempt(w); }, true],
    [t.drop, () => finish(w, 'dropped')],
  ], { stay: true });
}

function finish(w, how) {
  if (wait !== w) return;
  wait = null;
  clearTimeout(w.retry);
  clearInterval(w.alive);
  closeModal();
  w.done(how);
}

async function attempt(w) {
  if (w.trying) return;
  clearTimeout(w.retry);
  w.trying = true;
  const ok = await saveNotes.now();
  w.trying = false;
  if (wait !== w) return;
  if (ok && !notesFailed(w.d)) { finish(w, 'saved'); return; }
  // The disk may have filled meanwhile, or a stick come back read-only.
  if (notesFailText(w.d) !== w.why) show(w);
  w.retry = setTimeout(() => attempt(w), RETRY_MS);
}

function beAlive(w, ack) {
  if (w.alive || !ack) return;
  w.alive = setInterval(ack, ACK_MS);
}

// Resolves 'saved' once the notes of the open document d are written, or
// 'dropped' when the user goes on without them. `kind`: 'close' (the window)
// or 'switch' (another document). `ack`, for a close, tells the host that
// the page still answers, so that it keeps the window while the user reads.
export function untilSaved(d, kind, ack) {
  if (wait && wait.d === d) {
    if (kind === 'close' && wait.kind !== 'close') {
      wait.kind = 'close';
      beAlive(wait, ack);
      show(wait);
    }
    return wait.promise;
  }
  if (wait) finish(wait, 'dropped');
  const w = { d, kind, retry: 0, alive: 0, trying: false };
  w.promise = new Promise((resolve) => { w.done = resolve; });
  wait = w;
  beAlive(w, kind === 'close' ? ack : null);
  show(w);
  w.retry = setTimeout(() => attempt(w), RETRY_MS);
  return w.promise;
}
