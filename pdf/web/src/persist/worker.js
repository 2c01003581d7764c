// Reading the notes file, and the kept pictures of pages' ink, on a worker.
//
// A page full of pressure strokes makes a notes file of many megabytes, and
// parsing it in one piece blocks the page. The worker fetches and parses it
// and hands the record over in parts (a page list in runs of items), each
// its own small task for the page. It also fetches the kept picture of
// every page holding much ink and keeps those that still fit: a picture
// carries a hash of the page list it was drawn from, and
// is handed over only when the list read now is the same.
//
// Pictures are written the same way: the page hands over a copy of its ink
// canvas and the list's text as a Blob; the worker hashes the text, encodes
// the PNG and posts it, so the page's own thread only takes the copy.
//
// A picture file is one line of JSON (the stamp: v, W, H, m, h) and the PNG.
// The worker is started with the page, so that it is ready by the time the
// document to show is known.
// Without workers the notes are read on the page's thread and no picture
// is kept.
import { isObj } from '../core/util.js';
import { cutDeep, NOTES_DEPTH } from '../core/depth.js';
import { ownPoints, ownPointsAll } from '../core/points.js';
import { api } from '../ui/api.js';
import { K } from '../records.js';

export const PART_ITEMS = 1000;   // items per part of a page list handed over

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
const cutDeep = ${cutDeep};
const revOf = ${revOf};

// A 53-bit hash of a JSON value's structure: its types, numbers (all 64
// bits), texts, lengths and key order, so two lists that hash alike draw
// alike. Walking the parsed list costs far less than making its text.
const f64 = new Float64Array(1);
const u32 = new Uint32Array(f64.buffer);
let h1 = 0, h2 = 0;

function mix(w) {
  h1 = Math.imul(h1 ^ w, 2654435761);
  h2 = Math.imul(h2 ^ w, 1597334677);
}

function text(t) {
  mix(t.length);
  for (let i = 0; i < t.length; i++) mix(t.charCodeAt(i));
}

function walk(v) {
  if (typeof v === 'number') { f64[0] = v; mix(1); mix(u32[0]); mix(u32[1]); return; }
  if (typeof v === 'string') { mix(2); text(v); return; }
  if (v === null || typeof v !== 'object') { mix(v === true ? 3 : v === false ? 4 : 5); return; }
  if (Array.isArray(v)) {
    mix(6);
    mix(v.length);
    // Numbers, most of a list, are mixed right here: a fresh worker runs
    // this loop long before anything else of it is optimised.
    for (let i = 0; i < v.length; i++) {
      const e = v[i];
      if (typeof e !== 'number') { walk(e); continue; }
      f64[0] = e;
      h1 = Math.imul(h1 ^ u32[0], 2654435761);
      h2 = Math.imul(h2 ^ u32[1], 1597334677);
    }
    return;
  }
  const ks = Object.keys(v);
  mix(7);
  mix(ks.length);
  for (const k of ks) { text(k); walk(v[k]); }
}

function valueHash(x) {
  h1 = 0xdeadbeef;
  h2 = 0x41c6ce57;
  walk(x);
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return String(4294967296 * (2097151 & h2) + (h1 >>> 0));
}

function points(list) {
  let n = 0;
  for (const it of list) n += it && it.t === 's' && Array.isArray(it.p) && it.d > 0 ? it.p.length / it.d : 4;
  return n;
}

const isMap = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);

const numbered = (it) => it !== null && typeof it === 'object' && it.t === 's' && Array.isArray(it.p) &&
  it.p.every((x) => typeof x === 'number');

// A run of a page list as handed over: each stroke whose points are all
// numbers is a copy whose points are a view into one Float64Array for the
// run, which is transferred rather than cloned number by number (the page
// makes them its own, core/points.js). The parsed list stays as it was:
// its hash is taken after.
function handed(items) {
  const ok = items.map(numbered);
  let n = 0;
  for (let i = 0; i < items.length; i++) if (ok[i]) n += items[i].p.length;
  const buf = new Float64Array(n);
  let o = 0;
  const part = items.map((it, i) => {
    if (!ok[i]) return it;
    buf.set(it.p, o);
    const c = { ...it, p: buf.subarray(o, o + it.p.length) };
    o += it.p.length;
    return c;
  });
  return { part, buf };
}

// The kept picture of page k as fetched: a Blob, or null.
const fetchPicture = (q, k) => fetch(q.base + 'inkpic?id=' + q.id + '&p=' + k, { headers: { 'X-ZV': q.token } })
  .then((r) => (r.ok ? r.blob() : null));

// The picture in Blob b when it was kept for exactly this list (hash h of its
// text): { stamp, png }, or null.
async function fitting(b, h) {
  if (!b) return null;
  const head = new Uint8Array(await b.slice(0, 1024).arrayBuffer());
  const nl = head.indexOf(10);
  if (nl < 0) return null;
  const stamp = JSON.parse(new TextDecoder().decode(head.subarray(0, nl)));
  if (!isMap(stamp) || stamp.v !== 1 || stamp.h !== h) return null;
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
  try { await readParts(q); } catch (e) { /* the end below stands */ }
  postMessage({ seq: q.seq, end: true });
}

async function readParts(q) {
  let j = null;
  try {
    const r = await fetch(q.base + 'notes?id=' + q.id, { headers: { 'X-ZV': q.token } });
    if (r.ok) {
      postMessage({ seq: q.seq, rev: revOf(r) });
      j = JSON.parse(await r.text());
    }
  } catch (e) { j = null; }
  if (!isMap(j)) return;
  // Handing over and hashing walk the record recursively.
  cutDeep(j, DEPTH);
  const ann = j.ann;
  const head = { ...j };
  delete head.ann;
  const keys = isMap(ann) ? Object.keys(ann) : null;
  if (!keys) head.ann = ann;
  postMessage({ seq: q.seq, head, map: !!keys });
  if (!keys) return;
  // The pictures are fetched while the record is handed over and the lists'
  // texts are hashed.
  const near = nearKeys(j, q.near);
  const want = keys.filter((k) => near.has(k) && KEY.test(k) && Array.isArray(ann[k]) && points(ann[k]) >= q.heavy);
  const got = want.map((k) => fetchPicture(q, k).catch(() => null));
  for (const k of keys) {
    const v = ann[k];
    if (!Array.isArray(v)) { postMessage({ seq: q.seq, k, v }); continue; }
    for (let a = 0; a === 0 || a < v.length; a += PART) {
      const { part, buf } = handed(v.slice(a, a + PART));
      postMessage({ seq: q.seq, k, part, first: a === 0 }, [buf.buffer]);
    }
  }
  for (let i = 0; i < want.length; i++) {
    const h = valueHash(ann[want[i]]);
    const pic = await fitting(await got[i], h).catch(() => null);
    if (pic) postMessage({ seq: q.seq, k: want[i], pic });
  }
}

async function store(q) {
  try {
    const h = valueHash(JSON.parse(await q.list.text()));
    const c = new OffscreenCanvas(q.bm.width, q.bm.height);
    c.getContext('2d').drawImage(q.bm, 0, 0);
    q.bm.close();
    const png = await c.convertToBlob({ type: 'image/png' });
    const body = new Blob([JSON.stringify({ ...q.stamp, v: 1, h }) + '\\n', png]);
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
// worker holding the text and the value parsed from it, as much memory as
// the page's own copy of the ink, until its heap is next collected, which an
// idle worker may not do for long. So once idle it is ended and a fresh one
// takes its place.
function renew() {
  spent = false;
  worker.terminate();
  worker = start();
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
    let notes = {};
    let rev = '';
    const pics = {};
    const on = (m) => {
      if (m.rev !== undefined) rev = m.rev;
      else if (m.head) { notes = m.head; if (m.map) notes.ann = {}; }
      else if (m.pic) pics[m.k] = { ...m.pic, bm: decodeFitting(m.pic.png, m.pic.stamp) };
      else if (m.part) {
        ownPoints(m.part);
        if (m.first) put(notes.ann, m.k, m.part);
        else for (const it of m.part) notes.ann[m.k].push(it);
      } else if (m.k !== undefined) put(notes.ann, m.k, m.v);
      if (m.end) resolve({ notes: isObj(notes) ? notes : {}, pics, rev });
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
