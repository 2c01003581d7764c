// The page's central records. They live here, apart from the features that
// change them, so that every feature reads the same ones and none has to
// import another to reach them. Nothing of the page is imported here.
//
// ES module bindings are live: a reader of `D`, `V` or `cur` always sees the
// value the last setter gave it.

// The per-run session token from the page's address.
export const K = new URLSearchParams(location.search).get('k') || '';

// ---- the settings record S ----------------------------------------------
// One object for the page's lifetime, stored as state.json. Its fields are
// changed in place by the modules named beside them (persist/state.js
// `restore` fills them from the stored file at start); nothing replaces S.
/**
 * @typedef {object} Settings
 * @property {string} tool     the tool in hand: 'pen' | 'hl' | 'pc' | 'er' |
 *                             'shape' | 'text' | 'laser' | 'hand'   (tools/tools.js)
 * @property {string} color    the ink colour, '#rrggbb'               (tools/tools.js)
 * @property {string} custom   the colour of the "own colour" button   (tools/tools.js)
 * @property {string} shape    'line' | 'arrow' | 'rect' | 'ell'       (tools/tools.js)
 * @property {string} eraser   'stroke' | 'fine'                       (tools/tools.js)
 * @property {Object<string, number>} w  width per tool, in base units (tools/tools.js)
 * @property {Object<string, boolean>} set  the menu's switches         (wire/menu.js;
 *                             wire/boot.js turns `perf` on for weak machines)
 * @property {object[]} recent the recent list, newest first; replaced, never
 *                             changed in place   (persist/state.js, doc/doc.js)
 * @property {?string} last    id of the document open last      (persist/state.js)
 * @property {number} boards   empty boards made so far, for their names (doc/doc.js)
 */

/** @type {Settings} */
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

// ---- the open document D -------------------------------------------------
// Made by newDoc when a PDF or a board is opened (doc/doc.js), null without
// one; only opening and closing set it. Page lists in `ann` are replaced as a
// whole when items are erased or a step is taken back (edit/items.js), and
// only appended to when an item is drawn; a list a history step holds is
// never put on a page itself, only a copy of it.
/**
 * @typedef {object} Page       one page box, in display order (core/order.js)
 * @property {string} k         its key in `ann`: 'p<n>' for PDF page n, 'b…' for a blank page
 * @property {number} src       the PDF page number, 0 for a blank page
 * @property {number} w         its width in base units (PDF points)
 * @property {number} h         its height
 * @property {boolean} sized    whether w and h are the page's own yet
 */
/**
 * @typedef {object} Step       one step of the history (core/edits.js, edit/items.js)
 * @property {'add'|'set'} type 'add': one item drawn; 'set': a whole list replaced (an eraser drag)
 * @property {string} k         the page key
 * @property {object} [it]      'add': the item
 * @property {object[]} [before] 'set': the page's list before the step
 * @property {object[]} [after]  'set': the list after it
 */
/**
 * @typedef {object} Doc
 * @property {string} id        the notes id (from the PDF's path, or 'b…' for a board)
 * @property {?string} path     the PDF's path; null for a board
 * @property {string} name      the name shown in the title bar
 * @property {?object} pdf      the PDF.js document; null for a board
 * @property {Object<string, object>} pics  kept ink pictures by page key, as read
 *                              at opening; each goes once drawn     (view/pictures.js)
 * @property {Object<string, string>} picDone  signature of each page's kept
 *                              picture as last written               (view/pictures.js)
 * @property {object|undefined} fp  the PDF's fingerprint as the host read it at
 *                              opening; none for a board             (doc/doc.js, doc/moved.js)
 * @property {Object<string, object[]>} ann  each page's items, by page key: strokes
 *                              {t:'s',tool,c,w,d,p} (p: the points, d numbers
 *                              each, as Cents or Points of core/points.js), shapes {t:'sh',k,a,c,w},
 *                              texts {t:'t',x,y,s,c,tx}, or anything a later
 *                              version wrote, kept as it is          (edit/items.js)
 * @property {string} rev       the notes file's revision this view last read or
 *                              wrote; '' when unknown                (persist/notes.js)
 * @property {object} synced    what the notes file held at `rev`, the base of a
 *                              merge with another view's writes      (persist/notes.js)
 * @property {Object<string, {w: number, h: number}>} blanks  the blank pages' sizes (pages/pages.js)
 * @property {number} rot       the rotation, 0 | 90 | 180 | 270      (pages/pages.js)
 * @property {number} zoom      the zoom factor                       (view/view.js)
 * @property {?string} fit      'auto' | 'width' | 'page' while the zoom follows the
 *                              window, null for a zoom of one's own  (view/view.js;
 *                              set to null by zooming with the pointer, the keys or a pinch)
 * @property {Step[]} undo      steps to take back                    (edit/items.js, history/history.js)
 * @property {Step[]} redo      steps taken back, to do again         (history/history.js;
 *                              emptied by edit/items.js and pages/pages.js)
 * @property {boolean} exportDirty  ink changed since the last annotated copy
 *                              (persist/notes.js; copies/save.js clears it)
 * @property {Page[]} pages     the page boxes in display order       (pages/pages.js;
 *                              view/view.js gives a page its size once PDF.js has read it)
 */

/** @type {?Doc} */
export let D = null;
export function setDoc(d) { D = d; }

/** @returns {Doc} */
export function newDoc(f) {
  return {
    id: f.id, path: f.path, name: f.name, pdf: f.pdf, pics: f.pics, picDone: {}, fp: f.fp,
    ann: f.ann, rev: f.rev, synced: f.synced, blanks: f.blanks, rot: f.rot,
    zoom: 1, fit: 'auto', undo: [], redo: [], exportDirty: false,
    pages: f.pages,
  };
}

// ---- the page views V -----------------------------------------------------
// One view record per page box of the open document, in page order, made by
// newView when the page boxes are built (view/view.js). A view holds only
// what is on screen for its page; the page's items stay in D.ann.
/**
 * @typedef {object} View
 * @property {number} i          the page's index in D.pages
 * @property {HTMLElement} el    its page box in #pages
 * @property {boolean} vis       near the visible area        (view/view.js)
 * @property {number} rz         the scale its PDF layer was rendered at, 0 for
 *                               none or stale                 (view/view.js)
 * @property {?object} task      the PDF.js render under way   (view/view.js)
 * @property {?HTMLCanvasElement} pdfC  the PDF layer          (view/view.js)
 * @property {?HTMLCanvasElement} inkC  the ink layer          (view/ink.js, view/slices.js)
 * @property {?CanvasRenderingContext2D} ictx  its context     (view/ink.js, view/slices.js)
 * @property {number} is         the ink layer's pixels per base unit (view/ink.js, view/slices.js)
 * @property {?HTMLCanvasElement} liveC  the layer of strokes being drawn (view/view.js; input/ops.js frees it)
 * @property {?CanvasRenderingContext2D} lctx  its context     (view/view.js)
 * @property {?HTMLCanvasElement} penC  the layer of the runs of pressure strokes
 *                               under way, at full opacity (view/view.js; input/ops.js frees it)
 * @property {?CanvasRenderingContext2D} pctx  its context     (view/view.js)
 * @property {?object} inkJob    the whole redraw of the ink layer under way: sliced,
 *                               on workers, or a saved picture being decoded (view/slices.js, view/ink.js)
 * @property {?object} region    the region redraw under way: on the page's thread, or the
 *                               chain of regions out on workers (view/regions.js)
 * @property {?object} kept      the picture of the ink before the newest item (view/undopics.js)
 * @property {?object} stepPics  the pictures before and after an eraser drag (view/undopics.js)
 */

/** @type {View[]} */
export let V = [];
export function setViews(list) { V = list; }

/** @returns {View} */
export function newView(i, el) {
  return {
    i, el, vis: false, rz: 0, task: null, pdfC: null,
    inkC: null, ictx: null, is: 1, liveC: null, lctx: null, penC: null, pctx: null,
    inkJob: null, region: null, kept: null, stepPics: null,
  };
}

// ---- the rest ---------------------------------------------------------------
// Index of the current page.
export let cur = 0;
export function setCur(i) { cur = i; }

// The running pointer operations, by pointer id. While any runs, no page is
// rendered and the history does not move.
export const active = new Map();
