// Kept pictures of pages' ink. A page holding much ink takes long to draw,
// so a picture of its finished ink canvas is kept beside the notes and shown
// at the next opening instead of drawing every stroke again: as the page's
// ink itself when the page is laid out at the same pixel size and matrix,
// or stretched, as a stand-in until the new drawing is complete, when only
// the scale differs. The worker that reads the notes hands over only
// pictures drawn from exactly the page list read (persist/worker.js).
//
// Pictures are written a while after the ink stops changing (after a save
// of the notes, after a whole redraw), from the finished canvases of the
// pages on screen, and only where something changed since the last one.
import { debounce } from '../core/util.js';
import { listBlob } from '../core/notestext.js';
import { D, V, active } from '../records.js';
import { hear } from '../news.js';
import { storePicture } from '../persist/worker.js';
import { saveNotes, warmList } from '../persist/notes.js';
import { baseMatrix } from './geom.js';

export const PIC_WAIT_MS = 1500;   // quiet time before pictures are written

// Where a picture fits: the canvas size and the base matrix it was drawn with.
export const stampOf = (pg, W, H, is) => ({ W, H, m: baseMatrix(pg, is) });

const fine = (st) => st && Number.isFinite(st.W) && Number.isFinite(st.H) && st.W > 0 && st.H > 0 &&
  Array.isArray(st.m) && st.m.length === 6 && st.m.every(Number.isFinite);

const same = (a, b) => a.W === b.W && a.H === b.H && a.m.every((x, j) => x === b.m[j]);

// The same turn and shape at another scale: it may stand in, stretched.
function alike(a, b) {
  for (let j = 0; j < 4; j++) if (Math.sign(a.m[j]) !== Math.sign(b.m[j])) return false;
  return Math.abs(a.W / a.H - b.W / b.H) < 0.02 * (b.W / b.H);
}

const letGo = (p) => p.bm.then((bm) => bm && bm.close());

// The picture kept for page k from the opening, for a canvas that `want`
// describes: { bm, exact } (bm: a promise of the decoded picture or null),
// or null. Each is offered once; later redraws draw.
export function pictureFor(k, want) {
  const p = D && D.pics && D.pics[k];
  if (!p) return null;
  delete D.pics[k];
  const exact = fine(p.stamp) && same(p.stamp, want);
  if (exact || (fine(p.stamp) && alike(p.stamp, want))) return { bm: p.bm, exact };
  letGo(p);
  return null;
}

// Page k's ink changed: a picture from the opening no longer shows it.
export function dropPicture(k) {
  if (D && D.pics && D.pics[k]) { letGo(D.pics[k]); delete D.pics[k]; }
}

function dropAll() {
  if (!D || !D.pics) return;
  for (const p of Object.values(D.pics)) letGo(p);
  D.pics = {};
}

// ---- writing ---------------------------------------------------------------

let settled = () => false;
let heavy = () => false;

// `isSettled(v)`: view v's ink canvas is complete; `isHeavy(list)`: a page
// list worth a picture.
export function watchPictures(isSettled, isHeavy) {
  settled = isSettled;
  heavy = isHeavy;
}

let edits = 0;                  // edits of the open document so far
let chain = Promise.resolve();  // picture writes, one after another

hear('edited', () => {
  edits++;
  dropAll();
});

const fresh = (was, list, st) => was && was.list === list && was.n === list.length && was.edits === edits && same(was, st);

const signature = (list, st) => ({ list, n: list.length, edits, ...st });

// View v shows its page's kept picture as it is: nothing to write for it.
export function pictureLaid(v) {
  const pg = D.pages[v.i];
  const list = D.ann[pg.k];
  if (!Array.isArray(list)) return;
  D.picDone[pg.k] = signature(list, stampOf(pg, v.inkC.width, v.inkC.height, v.is));
}

// One view's picture, when it has changed since the last written.
async function writeView(d, v) {
  const pg = d.pages[v.i];
  const list = pg ? d.ann[pg.k] : null;
  if (!Array.isArray(list) || !heavy(list)) return true;
  const done = d.picDone;
  if (fresh(done[pg.k], list, stampOf(pg, v.inkC.width, v.inkC.height, v.is))) return true;
  await warmList(list);
  if (D !== d || active.size || V[v.i] !== v || !v.inkC || !settled(v)) return false;
  // The copy of the canvas and the list's text are taken in one task.
  const st = stampOf(pg, v.inkC.width, v.inkC.height, v.is);
  const sig = signature(list, st);
  const text = listBlob(list);
  const bm = await createImageBitmap(v.inkC);
  done[pg.k] = sig;
  chain = chain.then(() => storePicture(d.id, pg.k, bm, text, st)).then((ok) => {
    if (!ok && done[pg.k] === sig) delete done[pg.k];
  });
  return true;
}

async function writeAll() {
  const d = D;
  if (!d || !d.id) return;
  if (active.size || saveNotes.pending()) { later(); return; }
  for (const v of V.slice()) {
    if (D !== d) return;
    if (!v || !v.vis || !v.inkC || !settled(v)) continue;
    if (!(await writeView(d, v))) { later(); return; }
  }
}

const later = debounce(writeAll, PIC_WAIT_MS);

hear('notesSaved', (d) => { if (d === D) later(); });

// A whole redraw finished: its picture is written once things are quiet.
export const pictureWanted = () => later();

// Writes what is due now, after the notes: resolves once every picture
// has reached the host (or failed to). The close waits for it.
export async function picturesWritten() {
  try { await saveNotes.flush(); } catch (e) { /* the indicator shows it */ }
  await (later.flush() || writeAll());
  await chain;
}
