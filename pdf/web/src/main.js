// Entry point of the page script; bundled into app.js.
import { useToken } from './ui/api.js';
import { S, D, V, K, cur } from './records.js';
import { changed } from './persist/notes.js';
import { goPage, setZoom, applyFit } from './view/view.js';
import { picturesWritten } from './view/pictures.js';
import { openPath, openBoard } from './doc/doc.js';
import { pdfWorkerReady } from './ui/pdfjs.js';
import { runFind } from './search/search.js';
import './thumbs/thumbs.js';
import { buildPdf } from './copies/build.js';
import { exportPdf, exportPng } from './copies/save.js';
import { printDoc } from './copies/print.js';
import { zvClose } from './wire/close.js';
import { boot } from './wire/boot.js';

useToken(K);

// Inspection hook for tests and debugging; nothing in the program reads it.
// Besides the records it offers the reader's own entry points, so a test can
// open a file by path the way the program does after the open dialog.
window.__zv = {
  S,
  get D() { return D; },
  get V() { return V; },
  get cur() { return cur; },
  exportPdf,
  buildPdf,
  exportPng,
  printDoc,
  openPath,
  openBoard,
  goPage,
  setZoom,
  applyFit,
  changed,
  runFind,
  picturesWritten,
  pdfWorkerReady,
};

// The host's close script calls this hook.
window.zvClose = zvClose;
// A later start of the program hands its file over to this page: it opens
// as one from the open dialog does.
window.zvOpen = (f) => {
  if (f && typeof f.path === 'string' && f.path) openPath(f.path, f.name);
};

boot();
