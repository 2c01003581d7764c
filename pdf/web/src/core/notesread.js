// Reading a notes file and the kept pictures of its pages, as the notes
// worker does it (notesworker.js).
//
// A page full of pressure strokes makes a notes file of many megabytes, and
// parsing it in one piece blocks the page. The file is read as it arrives,
// a part of a page list at a time (core/notessplit.js), and the record is
// handed over in those parts, each its own small task for the page; so
// neither the worker nor the page ever holds the whole text or a second
// copy of the ink. The kept picture of every page holding much ink near the
// page the document opens at is fetched meanwhile, and handed over when it
// still fits (core/picturefile.js): a picture carries a hash of the text of
// the page list it was drawn from, which is hashed here as it arrives.
//
// The worker's surroundings are handed in, so that the reading runs under
// node as well:
//   io.fetch(p)          a Host API request of `p` (a fetch Response)
//   io.post(m, transfer) a message to the page
// Messages, in the order they come:
//   { again: true }                 forget what was handed over: the file is read again whole
//   { k, part, first }              items of page list k (their buffers transferred); first: its first part
//   { k, v }                        page key k holds v, not a list
//   { head, map, rev }              the members other than the page map (null
//                                   for a file that holds no object), whether
//                                   there was a page map, the revision read
//   { k, pic: { stamp, png } }      the kept picture of page k
//   { end: true }                   the reading is over, however it went
// No `rev` message comes of a read that did not come to its end (the reply
// cut short, anything thrown): the page then knows no revision, so no write
// can replace the file before it is read whole and merged. A file that came
// whole and cannot be read (damaged) gives its revision, so that the first
// write replaces it (the host keeps its bytes aside first).
import { isObj } from './util.js';
import { splitNotes, textHash } from './notessplit.js';
import { cutHead, cutPart, nearKeys, parseNotes, revOf, NOTES_ID } from './notesfile.js';
import { fitting } from './picturefile.js';
import { handedPart, ownPoints } from './points.js';
import { inkWeight } from './ink.js';

export const PART_ITEMS = 1000;   // items per part of a page list handed over, at most
export const PART_CHARS = 2 ** 17; // text of a part, at most about this long (a part is parsed at once)

/**
 * Reads the notes of document q.id and the pictures that fit them; whatever
 * goes wrong, the page hears the end and opens the document with what has
 * reached it.
 * @param {{id: string, heavy: number, near: number}} q  pictures are looked
 *   for on pages of at least `heavy` points (core/ink.js inkWeight) next to
 *   display page `near`
 * @param {{fetch: function(string): Promise<Response>, post: function(object, Transferable[]=)}} io
 */
export async function readNotesJob(q, io) {
  try {
    if (!(await readParts(q, io))) {
      io.post({ again: true });
      await readWhole(q, io);
    }
  } catch (e) { /* the end below stands */ }
  io.post({ end: true });
}

function handOver(io, k, items, first) {
  const { part, bufs } = handedPart(items);
  io.post({ k, part, first }, bufs);
}

const fetchPicture = (io, id, k) => io.fetch('inkpic?id=' + id + '&p=' + k).then((r) => (r.ok ? r.blob() : null));

// The file read as it arrives: true when it was of the usual shape and all
// of it has been handed over; false when the page is to forget what it was
// handed and the file is to be read whole (another shape, or a reply that
// broke off).
async function readParts(q, io) {
  const r = await io.fetch('notes?id=' + q.id);
  if (!r.ok) return true;
  const rev = revOf(r);
  const reader = r.body.pipeThrough(new TextDecoderStream()).getReader();
  const next = () => reader.read().then((c) => (c.done ? null : c.value));
  let near = null;
  const got = new Map(), hashes = new Map(), weight = new Map();
  const fetchNear = () => {
    for (const k of near) if (NOTES_ID.test(k) && !got.has(k)) got.set(k, fetchPicture(io, q.id, k).catch(() => null));
  };
  const sink = {
    annStart(head) {
      try { near = nearKeys(JSON.parse('{' + head + '}'), q.near); } catch (e) { return; }
      fetchNear();
    },
    part(k, items, first) {
      cutPart(items);
      // Only whether a page reaches `heavy` matters: counting stops there.
      const w = first ? 0 : weight.get(k);
      weight.set(k, w >= q.heavy ? w : w + inkWeight(items));
      handOver(io, k, items, first);
    },
    chars(k, s) {
      if (near && !near.has(k)) return;
      if (!hashes.has(k)) hashes.set(k, textHash());
      hashes.get(k).add(s);
    },
    value(k, v) {
      cutPart(v);
      io.post({ k, v });
    },
  };
  const rec = await splitNotes(next, sink, PART_ITEMS, PART_CHARS);
  if (!rec) {
    reader.cancel().catch(() => {});
    return false;
  }
  const { head } = rec;
  cutHead(head);
  if (!rec.ann) head.ann = undefined;
  io.post({ head, map: rec.ann, rev });
  if (!near) { near = nearKeys(head, q.near); fetchNear(); }
  for (const [k, h] of hashes) {
    if (!near.has(k) || !NOTES_ID.test(k) || !(weight.get(k) >= q.heavy)) continue;
    const pic = await fitting(await got.get(k), h.end()).catch(() => null);
    if (pic) io.post({ k, pic });
  }
  return true;
}

// The file read in one piece, for a record of any other shape; no picture
// is looked for. The lists go first and the record's other members last,
// with the revision, once everything is handed over.
async function readWhole(q, io) {
  const r = await io.fetch('notes?id=' + q.id);
  if (!r.ok) return;
  const text = await r.text();
  const rev = revOf(r);
  let j = null;
  try { j = parseNotes(text); } catch (e) { j = null; }
  if (!j) {
    io.post({ head: null, map: false, rev });
    return;
  }
  const ann = j.ann;
  const head = { ...j };
  delete head.ann;
  const keys = isObj(ann) ? Object.keys(ann) : null;
  if (!keys) head.ann = ann;
  for (const k of keys || []) {
    const v = ann[k];
    if (!Array.isArray(v)) { io.post({ k, v }); continue; }
    for (let a = 0; a === 0 || a < v.length; a += PART_ITEMS) handOver(io, k, v.slice(a, a + PART_ITEMS), a === 0);
  }
  io.post({ head, map: !!keys, rev });
}

// A key given as an own property even when it is "__proto__".
const put = (o, k, v) => Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });

/**
 * The page's side of a read: the record put together from readNotesJob's
 * messages as they come (the page lists may come before the rest of it),
 * the points of each part made the page's own.
 * @returns {{on: function(object), result: function(): {notes: object, rev: string, pics: object}}}
 *   `notes` is {} when the file held no object, `rev` '' when no read came
 *   to its end, `pics` the pictures handed over by page key
 */
export function notesCollector() {
  let head = null, map = false, ann = {}, rev = '';
  const pics = {};
  const on = (m) => {
    if (m.rev !== undefined) { head = m.head; map = m.map; rev = m.rev; }
    else if (m.again) { head = null; map = false; ann = {}; rev = ''; }
    else if (m.pic) pics[m.k] = m.pic;
    else if (m.part) {
      ownPoints(m.part);
      if (m.first) put(ann, m.k, m.part);
      else for (const it of m.part) ann[m.k].push(it);
    } else if (m.k !== undefined) put(ann, m.k, m.v);
  };
  const result = () => {
    const notes = isObj(head) ? head : {};
    if (map) notes.ann = ann;
    return { notes, rev, pics };
  };
  return { on, result };
}
