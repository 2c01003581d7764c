// The settings record S, the settings and notes files, the save indicator,
// the recent list and the page's start-up.
import { debounce, r2 } from './util.js';
import { $, el } from './dom.js';
import { api, post, K } from './api.js';
import { D, openPath, openRecent, showWelcome } from './doc.js';
import { cur } from './view.js';
import { applySet } from './settings.js';
import { wire, syncMenu } from './menu.js';
import { setTool, setColor } from './tools.js';
import { syncUndo } from './history.js';

export const RECENT_MAX = 8;

export const S = {
  tool: 'pen',
  color: '#111111',
  custom: '#7a3cff',
  shape: 'line',
  eraser: 'stroke',
  w: { pen: 2.4, hl: 16, pc: 1.3, er: 26, shape: 2.4, text: 18, laser: 6 },
  set: {
    penOnly: false, multi: false, perf: false, night: false,
    bottom: false, pressure: true, hideInk: false, autoCopy: true,
  },
  recent: [],
  last: null,
  boards: 0,
};

const isObj = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);

function stateBody() {
  return JSON.stringify({
    v: 2, tool: S.tool, color: S.color, custom: S.custom, shape: S.shape,
    eraser: S.eraser, w: S.w, set: S.set, recent: S.recent, last: S.last, boards: S.boards,
  });
}

// A failed settings write is not worth a message: the next change rewrites
// the whole file anyway.
export const saveState = debounce(
  () => post('state', stateBody()).then(() => {}, () => {}), 500);

export let saveSeq = 0;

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
  syncUndo();
}

export function touchRecent() {
  if (!D) return;
  const e = {
    id: D.id, path: D.path, name: D.name, page: cur,
    zoom: D.fit ? 0 : r2(D.zoom), fit: D.fit, t: Date.now(),
  };
  S.recent = [e].concat(S.recent.filter((r) => !r || r.id !== D.id)).slice(0, RECENT_MAX);
  S.last = D.id;
  saveState();
}

export const touchRecentSoon = debounce(touchRecent, 900);

// The browser control may unload the page without a close handshake; a
// beacon is the one request that survives unloading. It cannot carry
// headers, so the token rides in the query.
export function beacon() {
  if (!D) return;
  try {
    navigator.sendBeacon('/api/notes?id=' + D.id + '&k=' + encodeURIComponent(K), notesBody());
  } catch (e) { /* the regular saves stand */ }
}

// Step 3 of boot: stored values are taken as they are; only `recent` must
// be a list, and the two records are merged key by key.
function restore(st) {
  for (const k of ['tool', 'color', 'custom', 'shape', 'eraser', 'last', 'boards']) {
    if (st[k] !== null && st[k] !== undefined) S[k] = st[k];
  }
  for (const k of ['w', 'set']) {
    if (!isObj(st[k])) continue;
    for (const [n, v] of Object.entries(st[k])) {
      if (n !== '__proto__') S[k][n] = v;
    }
  }
  if (Array.isArray(st.recent)) S.recent = st.recent;
}

// Weak and middling machines start with the visual effects off; a value the
// browser does not report counts as weak.
export function weakMachine(nav = navigator) {
  const mem = typeof nav.deviceMemory === 'number' ? nav.deviceMemory : 4;
  const cpu = typeof nav.hardwareConcurrency === 'number' ? nav.hardwareConcurrency : 4;
  return mem <= 4 || cpu <= 4;
}

async function bootReply() {
  try {
    const j = await (await api('boot')).json();
    return isObj(j) ? j : {};
  } catch (e) {
    return {};
  }
}

export async function boot() {
  try { window.pdfjsLib.GlobalWorkerOptions.workerSrc = 'lib/pdf.worker.min.js'; } catch (e) { /* opening reports it */ }
  const rep = await bootReply();
  const st = isObj(rep.state) ? rep.state : null;
  if (st) restore(st);
  if (!st || st.v !== 2) S.set.perf = weakMachine();
  // A fault in one piece of the interface must not keep the document from
  // opening, so each step stands on its own.
  for (const step of [
    applySet, wire,
    () => setTool(S.tool === 'laser' ? 'pen' : S.tool),
    () => setColor(S.color),
    syncUndo, syncMenu,
  ]) {
    try { step(); } catch (e) { /* the rest of the page still works */ }
  }
  const L = isObj(rep.launch) ? rep.launch : {};
  const entry = S.last !== null && Array.isArray(S.recent)
    ? S.recent.find((r) => isObj(r) && r.id === S.last) : null;
  if (typeof L.path === 'string' && L.path) await openPath(L.path, L.name);
  else if (entry) await openRecent(entry);
  else showWelcome();
}
