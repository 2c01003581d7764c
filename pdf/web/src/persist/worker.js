// The notes worker seen from the page: reading the notes file, and the
// kept pictures of pages' ink, on a worker of their own (notesworker.js,
// core/notesread.js), and keeping a page's picture (its PNG encoded there,
// so the page's own thread only takes a copy of the ink canvas).
// A picture kept for another list, another size or an older drawing is
// never shown: the page is drawn once from its items and its picture kept
// anew.
// Without workers the notes are read on the page's thread and no picture
// is kept.
import { notesRecord, revOf } from '../core/notesfile.js';
import { notesCollector } from '../core/notesread.js';
import { api } from '../ui/api.js';
import { K } from '../records.js';

let worker = null;
let broken = typeof Worker !== 'function';
let seq = 0;
let spent = false;        // the worker has done a job since it started
const jobs = new Map();   // seq -> { on(message), fail() }

function giveUp() {
  broken = true;
  if (worker) worker.terminate();
  worker = null;
  for (const j of jobs.values()) j.fail();
  jobs.clear();
}

function start() {
  const w = new Worker('notesworker.js');
  w.onmessage = (e) => {
    const j = jobs.get(e.data.seq);
    if (!j) return;
    if (e.data.end) {
      jobs.delete(e.data.seq);
      spent = true;
    }
    j.on(e.data);
    if (spent && !jobs.size && worker === w) renew();
  };
  w.onerror = giveUp;
  return w;
}

// Reading the notes, or hashing a page list to keep its picture, leaves the
// worker's heap grown by what it parsed and let go (tens of megabytes for a
// page full of ink, though never held at once), until its heap is next
// collected, which an idle worker may not do for long. So once idle it is
// ended; the next job starts a fresh one (an idle worker holds a few
// megabytes, and a save can wait the few milliseconds a start takes).
function renew() {
  spent = false;
  worker.terminate();
  worker = null;
}

function send(msg, on, fail, transfer = []) {
  if (!worker) worker = start();
  const n = ++seq;
  jobs.set(n, { on, fail });
  worker.postMessage({ ...msg, seq: n, base: location.origin + '/api/', token: K }, transfer);
}

// Starts the worker ahead of its first use.
export function warmWorker() {
  if (broken || worker) return;
  try { worker = start(); } catch (e) { giveUp(); }
}

// The notes record of document `id` read on the page's own thread, and the
// revision it was read at: { notes, rev }. As on the worker, a reply that
// breaks off gives no revision, and a whole one that cannot be read gives
// its own (core/notesread.js).
export async function readHere(id) {
  let rev = '';
  try {
    const r = await api('notes?id=' + id);
    if (!r.ok) return { notes: {}, rev };
    const text = await r.text();
    rev = revOf(r);
    return { notes: notesRecord(text) || {}, rev };
  } catch (e) {
    return { notes: {}, rev };
  }
}

// A kept picture's PNG decoded (off the page's thread) to exactly the
// pixels it was taken from; null when it cannot be.
export const decodePicture = (png) =>
  createImageBitmap(png, { premultiplyAlpha: 'default', colorSpaceConversion: 'none' }).catch(() => null);

// The decoded picture when it has the size its stamp gives; a picture of
// another size (a damaged or foreign file) would be laid on as the page's
// ink and show something else, so it is let go and the page is drawn from
// its items.
export const decodeFitting = (png, stamp) => decodePicture(png).then((bm) => {
  if (!bm || (bm.width === stamp.W && bm.height === stamp.H)) return bm;
  bm.close();
  return null;
});

// The notes record of document `id` ({} when there is none or it cannot be
// read), the revision it was read at ('' when unknown), and the kept
// pictures that fit it, by page key: { stamp, png, bm } (bm: the decoding
// under way): { notes, rev, pics }. Pictures are looked for on pages of at least
// `heavy` points next to display page `near`, the one the document opens at.
export function readNotes(id, heavy, near) {
  const here = () => readHere(id).then((r) => ({ ...r, pics: {} }));
  if (broken) return here();
  return new Promise((resolve) => {
    const got = notesCollector();
    const on = (m) => {
      got.on(m.pic ? { ...m, pic: { ...m.pic, bm: decodeFitting(m.pic.png, m.pic.stamp) } } : m);
      if (m.end) resolve(got.result());
    };
    try {
      send({ op: 'read', id, heavy, near: Math.max(0, Math.floor(Number(near)) || 0) }, on, () => here().then(resolve));
    } catch (e) {
      giveUp();
      here().then(resolve);
    }
  });
}

// Stores the picture `bm` (an ImageBitmap, handed over) of page `k` of
// document `id`, drawn from the list whose JSON text is the Blob `list`;
// `stamp` says where it fits ({ W, H, m }). Resolves true once written.
export function storePicture(id, k, bm, list, stamp) {
  if (broken) { bm.close(); return Promise.resolve(false); }
  return new Promise((resolve) => {
    try {
      send({ op: 'store', id, k, bm, list, stamp }, (m) => resolve(!!m.ok), () => resolve(false), [bm]);
    } catch (e) {
      giveUp();
      resolve(false);
    }
  });
}
