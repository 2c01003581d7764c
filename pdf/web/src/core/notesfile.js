// The notes file of a document, `notlar/<id>.json`: its members, its
// version, what a value read from it must be to be taken, and the one way
// every path reads it (the worker as the file arrives or whole, the page's
// own thread, the read before a merge). Pure: no DOM.
//
// The file is one JSON object, compact, its members in this order:
//   v       NOTES_VERSION
//   name    the document's display name (read back for boards only)
//   path    the PDF's absolute path, null for a board (for the record and
//           for the host, which finds moved files by it)
//   rot     the view rotation: 0, 90, 180 or 270
//   order   the page keys in display order when the document is a board or
//           has a blank page, else null (the PDF's own pages)
//   blanks  blank page key -> { w, h } in base units
//   fp      the PDF's fingerprint as the host gave it (none for a board);
//           before the items, where the host looks for it without reading them
//   ann     page key -> list of ink items in drawing order (core/ink.js)
// A member added to the file is added to notesHead and, when the page reads
// it back, to docNotes. The host reads `path` and `fp` (pdf/host/notesfile.h).
import { isObj } from './util.js';
import { cutDeep, NOTES_DEPTH } from './depth.js';
import { notesBlob } from './notestext.js';
import { ownPointsAll } from './points.js';

export const NOTES_VERSION = 1;

// The host's rule for the names it keeps files under: a document id, and a
// page key where a page's kept picture is named by it.
export const NOTES_ID = /^[a-zA-Z0-9_-]{1,80}$/;

export const ROTS = [0, 90, 180, 270];

/**
 * The members before the page map, in the file's order.
 * @param {{name: string, path: ?string, rot: number, blanks: object, fp: object|undefined,
 *   pages: {k: string, src: number}[]}} d  the document (records.js Doc)
 * @returns {object}
 */
export function notesHead(d) {
  const listed = !d.path || d.pages.some((p) => !p.src);
  return {
    v: NOTES_VERSION, name: d.name, path: d.path, rot: d.rot,
    order: listed ? d.pages.map((p) => p.k) : null,
    blanks: d.blanks,
    fp: d.fp,
  };
}

/**
 * The file's bytes for document d: JSON.stringify's text of its record in
 * UTF-8, assembled from the kept pieces of its page lists (core/notestext.js).
 * @returns {Blob}
 */
export const notesFile = (d) => notesBlob(notesHead(d), d.ann);

// What lies deeper than NOTES_DEPTH levels of the whole record is dropped
// (core/depth.js). The record's members other than the page map are cut as
// the record's own level, page lists (level 3: record, map, list) and other
// values of the map (level 3) as parts of the whole.
export const cutHead = (head) => cutDeep(head, NOTES_DEPTH);
export const cutPart = (v) => cutDeep(v, NOTES_DEPTH - 2);

/**
 * The record in a notes file's text, cut to the depth the page reads; null
 * when the text is JSON of another kind than an object. Throws, as
 * JSON.parse does, on text that is not JSON.
 * @param {string} text
 * @returns {?object}
 */
export function parseNotes(text) {
  const j = JSON.parse(text);
  if (!isObj(j)) return null;
  cutHead(j);
  return j;
}

/**
 * parseNotes, with the points of every stroke made the page's own
 * (core/points.js): the record as the page holds it.
 * @param {string} text
 * @returns {?object}
 */
export function notesRecord(text) {
  const j = parseNotes(text);
  if (j) ownPointsAll(j.ann);
  return j;
}

/**
 * What a document takes of a record read back ({} for none): stored values
 * of the wrong kind give way to the defaults, page lists and items stay as
 * they came (a later version's items are written back unchanged).
 * @param {object} notes
 * @returns {{name: ?string, rot: number, order: *, blanks: object, ann: object}}
 *   `order` is checked where the pages are laid out (core/order.js)
 */
export function docNotes(notes) {
  return {
    name: typeof notes.name === 'string' && notes.name ? notes.name : null,
    rot: ROTS.includes(notes.rot) ? notes.rot : 0,
    order: notes.order,
    blanks: isObj(notes.blanks) ? notes.blanks : {},
    ann: isObj(notes.ann) ? notes.ann : {},
  };
}

/**
 * The page keys that display page `near` and the pages on either side of it
 * may have: the stored order lists every page when it holds any blank page,
 * else pages are p1, p2, ...
 * @param {object} head  the record's members other than the page map
 * @param {number} near  a display index, from 0
 * @returns {Set<string>}
 */
export function nearKeys(head, near) {
  const order = Array.isArray(head.order) ? head.order : [];
  const out = new Set();
  for (let i = Math.max(0, near - 1); i <= near + 1; i++) {
    if (typeof order[i] === 'string') out.add(order[i]);
    out.add('p' + (i + 1));
  }
  return out;
}

/**
 * The revision of the notes file a reply of the host was made at: its ETag
 * without the quotes; '' when it has none (an unknown revision, which no
 * write can be based on).
 * @param {{headers: {get(name: string): ?string}}} r  a fetch Response
 * @returns {string}
 */
export function revOf(r) {
  const t = r.headers.get('ETag') || '';
  return /^"[^"]*"$/.test(t) ? t.slice(1, -1) : '';
}
