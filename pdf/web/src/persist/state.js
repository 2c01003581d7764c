// The settings file: writing S, the recent list, and reading stored
// settings back into S at start-up.
import { debounce, r2, isObj } from '../core/util.js';
import { NOTES_ID } from '../core/notesfile.js';
import { post } from '../ui/api.js';
import { S, D, cur } from '../records.js';

export const RECENT_MAX = 8;

// An entry whose id breaks the host's rule for the names of notes files
// would open a document that can never be saved.
const savable = (r) => !isObj(r) || (typeof r.id === 'string' && NOTES_ID.test(r.id));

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

// A recent entry fit to be listed: an object whose name, when it has one, is
// text or a number. A damaged entry (a hand-edited or corrupted state.json)
// is left out of the lists, which must not stop at it, but stays stored as
// it was.
export function listable(r) {
  if (!isObj(r)) return false;
  const n = r.name;
  return n === undefined || n === null || typeof n === 'string' || typeof n === 'number';
}

// An entry's name for the screen; listable entries only.
export const entryName = (r) => String(r.name ?? '');

// Stored values are taken as they are; only `recent` must be a list (its
// entries with an id the host refuses are dropped), and the two records are
// merged key by key.
export function restore(st) {
  for (const k of ['tool', 'color', 'custom', 'shape', 'eraser', 'last', 'boards']) {
    if (st[k] !== null && st[k] !== undefined) S[k] = st[k];
  }
  for (const k of ['w', 'set']) {
    if (!isObj(st[k])) continue;
    for (const [n, v] of Object.entries(st[k])) {
      if (n !== '__proto__') S[k][n] = v;
    }
  }
  if (Array.isArray(st.recent)) S.recent = st.recent.filter(savable);
}

// Weak and middling machines start with the visual effects off; a value the
// browser does not report counts as weak.
export function weakMachine(nav = navigator) {
  const mem = typeof nav.deviceMemory === 'number' ? nav.deviceMemory : 4;
  const cpu = typeof nav.hardwareConcurrency === 'number' ? nav.hardwareConcurrency : 4;
  return mem <= 4 || cpu <= 4;
}
