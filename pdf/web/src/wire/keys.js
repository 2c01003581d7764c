// The keyboard shortcuts: one table, tested top to bottom, first match wins.
// `ctrl`: true needs Control (or Meta), false forbids it, absent ignores it.
// `stop`: the browser's own action for the key is suppressed.
import { $ } from '../ui/dom.js';
import { closePops, dismissModal } from '../ui/notices.js';
import { D, V, cur } from '../records.js';
import { goPage, applyFit } from '../view/view.js';
import { undo, redo } from '../history/history.js';
import { setTool, TOOL_KEYS } from '../tools/tools.js';
import { findKey } from '../search/findbox.js';
import { pick } from '../doc/doc.js';
import { exportPdf } from '../copies/save.js';
import { fullscreen, isFull } from './screen.js';

export const SCROLL_STEP = 80;   // px per arrow key

const click = (sel) => () => { const b = $(sel); if (b) b.click(); };
const scrollBy = (dy) => () => { $('#viewer').scrollTop += dy; };

// What the rows run, by name.
export const COMMANDS = {
  undoOrRedo: (e) => (e.shiftKey ? redo() : undo()),
  redo: () => redo(),
  open: () => pick(),
  save: () => exportPdf(),
  find: () => findKey(),
  zoomIn: click('#bZi'),
  zoomOut: click('#bZo'),
  fitWidth: () => { if (D) applyFit('width'); },
  fullscreen: () => fullscreen(),
  escape: () => { closePops(); dismissModal(); if (isFull) fullscreen(); },
  tool: (e) => setTool(TOOL_KEYS['12345678'.indexOf(e.key)]),
  next: () => goPage(cur + 1),
  prev: () => goPage(cur - 1),
  first: () => goPage(0),
  last: () => { if (D) goPage(V.length - 1); },
  down: scrollBy(SCROLL_STEP),
  up: scrollBy(-SCROLL_STEP),
};

export const KEYS = [
  { keys: ['z'], ctrl: true, run: 'undoOrRedo', stop: true },
  { keys: ['y'], ctrl: true, run: 'redo', stop: true },
  { keys: ['o'], ctrl: true, run: 'open', stop: true },
  { keys: ['s'], ctrl: true, run: 'save', stop: true },
  { keys: ['f'], ctrl: true, run: 'find', stop: true },
  { keys: ['+', '='], ctrl: true, run: 'zoomIn', stop: true },
  { keys: ['-'], ctrl: true, run: 'zoomOut', stop: true },
  { keys: ['0'], ctrl: true, run: 'fitWidth', stop: true },
  { keys: ['f11'], run: 'fullscreen', stop: true },
  { keys: ['escape'], run: 'escape', stop: false },
  { keys: ['1', '2', '3', '4', '5', '6', '7', '8'], ctrl: false, run: 'tool', stop: false },
  { keys: ['pagedown', 'arrowright'], run: 'next', stop: true },
  { keys: ['pageup', 'arrowleft'], run: 'prev', stop: true },
  { keys: ['home'], run: 'first', stop: false },
  { keys: ['end'], run: 'last', stop: false },
  { keys: ['arrowdown'], run: 'down', stop: false },
  { keys: ['arrowup'], run: 'up', stop: false },
];

export function rowFor(key, ctrl) {
  const k = String(key).toLowerCase();
  return KEYS.find((r) => r.keys.includes(k) && (r.ctrl === undefined || r.ctrl === ctrl)) || null;
}

function inField(t) {
  return !!(t && t.closest && t.closest('input,textarea,select'));
}

export function onKey(e) {
  if (inField(e.target)) return;
  const row = rowFor(e.key, e.ctrlKey || e.metaKey);
  if (!row) return;
  if (row.stop) e.preventDefault();
  COMMANDS[row.run](e);
}

export function wireKeys() {
  document.addEventListener('keydown', onKey);
}
