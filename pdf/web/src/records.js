// The page's central records. They live here, apart from the features that
// change them, so that every feature reads the same ones and none has to
// import another to reach them. Nothing of the page is imported here.
//
// ES module bindings are live: a reader of `D`, `V` or `cur` always sees the
// value the last setter gave it.

// The per-run session token from the page's address.
export const K = new URLSearchParams(location.search).get('k') || '';

// The settings record: tool, colour, widths, switches, the recent list.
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

// The open document, null without one. Only opening and closing set it.
export let D = null;
export function setDoc(d) { D = d; }

// One view record per page box of the open document, in page order.
export let V = [];
export function setViews(list) { V = list; }

// Index of the current page.
export let cur = 0;
export function setCur(i) { cur = i; }

// The running pointer operations, by pointer id. While any runs, no page is
// rendered and the history does not move.
export const active = new Map();
