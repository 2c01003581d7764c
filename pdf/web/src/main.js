// Entry point of the page script; bundled into app.js.
import { S, boot, changed } from './state.js';
import { D, openPath, openBoard } from './doc.js';
import { V, cur, goPage, setZoom, applyFit } from './view.js';

// Inspection hook for tests and debugging; nothing in the program reads it.
// Besides the records it offers the reader's own entry points, so a test can
// open a file by path the way the program does after the open dialog.
window.__zv = {
  S,
  get D() { return D; },
  get V() { return V; },
  get cur() { return cur; },
  exportPdf() {},
  buildPdf() {},
  openPath,
  openBoard,
  goPage,
  setZoom,
  applyFit,
  changed,
};

boot();
