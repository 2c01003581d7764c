// Entry point of the page script; bundled into app.js.
import { S, boot } from './state.js';
import { D } from './doc.js';
import { V } from './view.js';

// Inspection hook for tests and debugging; nothing in the program reads it.
window.__zv = {
  S,
  get D() { return D; },
  get V() { return V; },
  exportPdf() {},
  buildPdf() {},
};

boot();
