// Reading the notes file, and the kept pictures of pages' ink, on a worker.
//
// A page full of pressure strokes makes a notes file of many megabytes, and
// parsing it in one piece blocks the page. The worker reads it as it
// arrives, a part of a page list at a time (core/notessplit.js), and hands
// the record over in those parts, each its own small task for the page; so
// neither the worker nor the page ever holds the whole text or a second
// copy of the ink. It also fetches the kept picture of every page holding
// much ink and keeps those that still fit: a picture carries a hash of the
// text of the page list it was drawn from (JSON.stringify's, as the notes
// file holds it), and is handed over only when the list read now is the same.
//
// Pictures are written the same way: the page hands over a copy of its ink
// canvas and the list's text as a Blob; the worker hashes the text, encodes
// the PNG and posts it, so the page's own thread only takes the copy.
// Stamps of version 1 carried a hash of another kind: such a picture never
// fits, and the page is drawn once and its picture kept anew.
//
// A picture file is one line of JSON (the stamp: v, W, H, m, h) and the PNG.
// The worker is started with the page, so that it is ready by the time the
// document to show is known.
// Without workers the notes are read on the page's thread and no picture
// is kept.
import { isObj } from '../core/util.js';
import { cutDeep, NOTES_DEPTH } from '../core/depth.js';
import { splitNotes, textHash } from '../core/notessplit.js';
import { inCents, ownPoints, ownPointsAll } from '../core/points.js';
import { api } from '../ui/api.js';
import { K } from '../records.js';

export const PART_ITEMS = 1000;   // items per part of a page list handed over, at most
export const PART_CHARS = 2 ** 17; // text of a part, at most about this long (a part is parsed at once)

// The revision of the notes file an answer of the host was made at: its
// ETag without the quotes; '' when it has none (an unknown revision, which
// no write can be based on). Self-contained: the worker runs its source.
export function revOf(r) {
  const t = r.headers.get('ETag') || '';
  return /^"[^"]*"$/.test(t) ? t.slice(1, -1) : '';
}

const WORKER = `
const PART = ${PART_ITEMS};
const KEY = /^[a-zA-Z0-9_-]{1,80}$/;
const DEPTH = ${NOTES_DEPTH};
const PART_CHARS = ${PART_CHARS};
const cutDeep = ${cutDeep};
const revOf = ${revOf};
const splitNotes = ${splitNotes};
const textHash = ${textHash};
const inCents = ${inCents};

function points(list) {
  let n = 0;
  for (const it of list) n += it && it.t === 's' && Array.isArray(it.p) && it.d > 0 ? it.p.length / it.d : 4;
  return n;
}

const isMap = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);

const numbered = (it) => it !== null && typeof it === 'object' && it.t === 's' && Array.isArray(it.p) &&
  it.p.every((x) => typeof x === 'number');

// A part of a page list as handed over: each stroke whose points are all
// numbers is a copy whose points are a view into one buffer for the part:
// an Int32Array of counts of hundredths where each number is one exactly
// (core/points.js), else a Float64Array.
function handed(items) {
  const kind = items.map((it) => (!numbered(it) ? 0 : inCents(it.p) ? 1 : 2));
  let nc = 0, nf = 0;
  for (let i = 0; i < items.length; i++) {
    if (kind[i] === 1) nc += items[i].p.length;
    else if (kind[i] === 2) nf += items[i].p.length;
  }
  const cents = new Int32Array(nc), buf = new Float64Array(nf);
  let oc = 0, of = 0;
  const part = items.map((it, i) => {
    if (!kind[i]) return it;
    const p = it.p, n = p.length;
    if (kind[i] === 1) {
      for (let j = 0; j < n; j++) cents[oc + j] = Math.round(p[j] * 100);
      oc += n;
      return { ...it, p: cents.subarray(oc - n, oc) };
    }
    buf.set(p, of);
    of += n;
    return { ...it, p: buf.subarray(of - n, of) };
  });
  return { part, bufs: [cents.buffer, buf.buffer] };
}

// The kept picture of page k as fetched: a Blob, or null.
const fetchPicture = (q, k) => fetch(q.base + 'inkpic?id=' + q.id + '&p=' + k, { headers: { 'X-ZV': q.token } })
  .then((r) => (r.ok ? r.blob() : null));

// The picture in Blob b when it was kept for exactly this list (hash h of its
// text, as textHash makes it): { stamp, png }, or null.
async function fitting(b, h) {
  if (!b) return null;
  const head = new Uint8Array(await b.slice(0, 1024).arrayBuffer());
  const nl = head.indexOf(10);
  if (nl < 0) return null;
  const stamp = JSON.parse(new TextDecoder().decode(head.subarray(0, nl)));
  if (!isMap(stamp) || stamp.v !== 2 || stamp.h !== h) return null;
  cutDeep(stamp, DEPTH);
  return { stamp, png: b.slice(nl + 1, b.size, 'image/png') };
}

// The keys that page \`near\` of the display order may have: the stored order
// lists every page when it holds any blank page, else pages are p1, p2, ...
function nearKeys(j, near) {
  const order = Array.isArray(j.order) ? j.order : [];
  const out = new Set();
  for (let i = Math.max(0, near - 1); i <= near + 1; i++) {
    if (typeof order[i] === 'string') out.add(order[i]);
    out.add('p' + (i + 1));
  }
  return out;
}

// Whatever goes wrong, the page hears the end of the reading and opens the
// document with what has reached it.
async function read(q) {
  try {
    if (!(await readParts(q))) {
      postMessage({ seq: q.seq, again: true });
      await readWhole(q);
    }
  } catch (e) { /* the end below stands */ }
  postMessage({ seq: q.seq, end: true });
}

// Hands over one part of a page list (handed); its buffers are
// transferred rather than cloned number by number (the page makes the
// points its own, core/points.js).
function handOver(q, k, items, first) {
  const { part, bufs } = handed(items);
  postMessage({ seq: q.seq, k, part, first }, bufs);
}

// The file read as it arrives (core/notessplit.js): true when it was of the
// usual shape, and all of it has been handed over; false when the page is
// to forget what it was handed and the file is to be read whole. The
// pictures are fetched while the lists are handed over and their texts hashed.
async function readParts(q) {
  const r = await fetch(q.base + 'notes?id=' + q.id, { headers: { 'X-ZV': q.token } });
  if (!r.ok) return true;
  postMessage({ seq: q.seq, rev: revOf(r) });
  const reader = r.body.pipeThrough(new TextDecoderStream()).getReader();
  const next = () => reader.read().then((c) => (c.done ? null : c.value));
  let near = null;
  const got = new Map(), hashes = new Map(), weight = new Map();
  const fetchNear = () => {
    for (const k of near) if (KEY.test(k) && !got.has(k)) got.set(k, fetchPicture(q, k).catch(() => null));
  };
  const sink = {
    annStart(head) {
      try { near = nearKeys(JSON.parse('{' + head + '}'), q.near); } catch (e) { return; }
      fetchNear();
    },
    part(k, items, first) {
      cutDeep(items, DEPTH - 2);
      weight.set(k, (first ? 0 : weight.get(k)) + points(items));
      handOver(q, k, items, first);
    },
    chars(k, s) {
      if (near && !near.has(k)) return;
      if (!hashes.has(k)) hashes.set(k, textHash());
      hashes.get(k).add(s);
    },
    value(k, v) {
      cutDeep(v, DEPTH - 2);
      postMessage({ seq: q.seq, k, v });
    },
  };
  const rec = await splitNotes(next, sink, PART, PART_CHARS);
  if (!rec) {
    reader.cancel().catch(() => {});
    return false;
  }
  const { head } = rec;
  cutDeep(head, DEPTH);
  if (!rec.ann) head.ann = undefined;
  postMessage({ seq: q.seq, head, map: rec.ann });
  if (!near) { near = nearKeys(head, q.near); fetchNear(); }
  for (const [k, h] of hashes) {
    if (!near.has(k) || !KEY.test(k) || !(weight.get(k) >= q.heavy)) continue;
    const pic = await fitting(await got.get(k), h.end()).catch(() => null);
    if (pic) postMessage({ seq: q.seq, k, pic });
  }
  return true;
}

// The file read in one piece, for a record of any other shape; no picture
// is looked for.
async function readWhole(q) {
  let j = null;
  try {
    const r = await fetch(q.base + 'notes?id=' + q.id, { headers: { 'X-ZV': q.token } });
    if (r.ok) {
      postMessage({ seq: q.seq, rev: revOf(r) });
      j = JSON.parse(await r.text());
    }
  } catch (e) { j = null; }
  if (!isMap(j)) return;
  // Handing over walks the record recursively.
  cutDeep(j, DEPTH);
  const ann = j.ann;
  const head = { ...j };
  delete head.ann;
  const keys = isMap(ann) ? Object.keys(ann) : null;
  if (!keys) head.ann = ann;
  postMessage({ seq: q.seq, head, map: !!keys });
  if (!keys) return;
  for (const k of keys) {
    const v = ann[k];
    if (!Array.isArray(v)) { postMessage({ seq: q.seq, k, v }); continue; }
    for (let a = 0; a === 0 || a < v.length; a += PART) handOver(q, k, v.slice(a, a + PART), a === 0);
  }
}

async function store(q) {
  try {
    // The list's text is hashed as it is read, never held whole.
    const hash = textHash();
    const reader = q.list.stream().pipeThrough(new TextDecoderStream()).getReader();
    for (let c = await reader.read(); !c.done; c = await reader.read()) hash.add(c.value);
    const h = hash.end();
    const c = new OffscreenCanvas(q.bm.width, q.bm.height);
    c.getContext('2d').drawImage(q.bm, 0, 0);
    q.bm.close();
    const png = await c.convertToBlob({ type: 'image/png' });
    const body = new Blob([JSON.stringify({ ...q.stamp, v: 2, h }) + '\\n', png]);
    const r = await fetch(q.base + 'inkpic?id=' + q.id + '&p=' + q.k, { method: 'POST', headers: { 'X-ZV': q.token }, body });
    postMessage({ seq: q.seq, end: true, ok: r.ok });
  } catch (e) {
    postMessage({ seq: q.seq, end: true, ok: false });
  }
}

onmessage = (e) => (e.data.op === 'read' ? read(e.data) : store(e.data));
`;

let worker = null;
let broken = typeof Worker !== 'function';
let seq = 0;
let src = null;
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
  if (!src) src = URL.createObjectURL(new Blob([WORKER], { type: 'text/javascript' }));
  const w = new Worker(src);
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

// A key given as an own property even when it is "__proto__".
const put = (o, k, v) => Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });

// The notes record of document `id` read on the page's own thread, and the
// revision it was read at: { notes, rev }.
export async function readHere(id) {
  let rev = '';
  try {
    const r = await api('notes?id=' + id);
    if (!r.ok) return { notes: {}, rev };
    rev = revOf(r);
    const j = JSON.parse(await r.text());
    if (!isObj(j)) return { notes: {}, rev };
    cutDeep(j, NOTES_DEPTH);
    ownPointsAll(j.ann);
    return { notes: j, rev };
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
    // The page lists may come before the rest of the record.
    let head = null;
    let map = false;
    let ann = {};
    let rev = '';
    const pics = {};
    const on = (m) => {
      if (m.rev !== undefined) rev = m.rev;
      else if (m.again) { head = null; map = false; ann = {}; }
      else if (m.head) { head = m.head; map = m.map; }
      else if (m.pic) pics[m.k] = { ...m.pic, bm: decodeFitting(m.pic.png, m.pic.stamp) };
      else if (m.part) {
        ownPoints(m.part);
        if (m.first) put(ann, m.k, m.part);
        else for (const it of m.part) ann[m.k].push(it);
      } else if (m.k !== undefined) put(ann, m.k, m.v);
      if (!m.end) return;
      const notes = isObj(head) ? head : {};
      if (map) notes.ann = ann;
      resolve({ notes, pics, rev });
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
