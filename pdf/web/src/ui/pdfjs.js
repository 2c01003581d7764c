// PDF.js, loaded once per page life, after the page has shown itself.
//
// Evaluating the library takes the page's thread for tens of milliseconds
// in one piece, more on a weak classroom board, so it is no script of the
// page: the first frame (the welcome screen, a board, or the chrome of the
// document being opened) is drawn without it. index.html fetches the file
// ahead with a preload; the script added here is async, so the browser
// compiles it off the page's thread and runs it as a task of its own.
// Everything that calls PDF.js waits for `loadPdfjs()`.

export const PDFJS_SRC = 'lib/pdf.min.js';
export const WORKER_SRC = 'lib/pdf.worker.min.js';
// Longest wait for an idle moment after the first frame before the library
// is loaded anyway.
const IDLE_WAIT = 1000;
// How long after an open took the waiting worker the next one is started:
// the document's own worker is then past reading and drawing its first pages.
const SPARE_AFTER_MS = 2000;

let libP = null;

// The library, loading it on first use. A failed load is forgotten, so the
// next open tries again rather than failing for the rest of the run.
export function loadPdfjs() {
  if (!libP) {
    libP = new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = PDFJS_SRC;
      s.async = true;
      s.onload = () => {
        const lib = window.pdfjsLib;
        if (!lib) { reject(new Error('PDF.js missing')); return; }
        lib.GlobalWorkerOptions.workerSrc = WORKER_SRC;
        resolve(lib);
      };
      s.onerror = () => reject(new Error('PDF.js not loaded'));
      document.head.appendChild(s);
    });
    libP.catch(() => { libP = null; });
  }
  return libP;
}

// Loads the library in the first idle moment after the next frame has been
// drawn, so that opening a PDF later finds it ready. A frame's callback runs
// before that frame is drawn; an idle callback asked for there runs after.
export function loadPdfjsSoon() {
  if (libP) return;
  const go = () => { loadPdfjs().catch(() => { /* an open reports it */ }); };
  requestAnimationFrame(() => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(go, { timeout: IDLE_WAIT });
    else setTimeout(go, 0);
  });
}

// A PDF.js worker takes a few hundred milliseconds to start, nearly all of it
// spent evaluating its script on its own thread: about as long again as
// reading a document up to its first page. So one is started ahead, with the
// page and again a while after each open, and the next document takes it for
// its own; each document's worker ends with the document. It is started as a
// plain worker, which needs nothing of the library, and is handed to PDF.js
// as the port of a PDFWorker once it has said it is ready. One that fails to
// start is dropped, and PDF.js starts its own as it would without this.
let spare = null;   // { w: Worker, ready: Promise<boolean> }

// A worker this page cannot start or listen to (none, or a stand-in without
// events) gives no spare; PDF.js then copes with it as it always does.
export function warmPdfWorker() {
  if (spare || typeof Worker !== 'function') return;
  let w = null;
  try {
    const early = takeEarlyWorker();
    w = early ? early.w : new Worker(WORKER_SRC);
    let resolve;
    const ready = new Promise((r) => { resolve = r; });
    let settled = false;
    const done = (ok) => {
      settled = true;
      w.removeEventListener('message', onMessage);
      w.removeEventListener('error', onError);
      resolve(ok);
    };
    const onMessage = (e) => { if (e.data && e.data.sourceName === 'worker' && e.data.action === 'ready') done(true); };
    const onError = () => done(false);
    w.addEventListener('message', onMessage);
    w.addEventListener('error', onError);
    // What the worker started by index.html said before it was taken over.
    for (const e of early ? early.said : []) {
      if (settled) break;
      if (e.type === 'error') onError();
      else onMessage(e);
    }
    spare = { w, ready };
  } catch (e) {
    try { if (w) w.terminate(); } catch (err) { /* gone already */ }
  }
}

// Resolves once the worker started ahead has said it is ready (true), or
// with false when there is none or it failed to start.
export function pdfWorkerReady() {
  return spare ? spare.ready : Promise.resolve(false);
}

// Ends the worker started ahead, for a page that will need none for a
// while (a board): it holds some 10 MB doing nothing. The next open starts
// one again.
export function dropPdfWorker() {
  if (!spare) return;
  try { spare.w.terminate(); } catch (e) { /* gone already */ }
  spare = null;
}

// The worker index.html started, once: it stops keeping what the worker
// says, as the listeners of warmPdfWorker take over in the same task.
function takeEarlyWorker() {
  const early = window.zvPdfWorker;
  if (!early || !early.w) return null;
  window.zvPdfWorker = null;
  early.w.removeEventListener('message', early.keep);
  early.w.removeEventListener('error', early.keep);
  return early;
}

function warmLater() {
  setTimeout(() => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(warmPdfWorker, { timeout: IDLE_WAIT });
    else warmPdfWorker();
  }, SPARE_AFTER_MS);
}

// The loading task of lib.getDocument(options), on the worker started ahead
// when there is one. Destroying the task, or its document (which destroys
// its task), ends that worker too.
export async function openDocument(lib, options) {
  warmPdfWorker();
  const s = spare;
  spare = null;
  warmLater();
  if (!s) return lib.getDocument(options);
  if (!(await s.ready)) {
    s.w.terminate();
    return lib.getDocument(options);
  }
  const worker = new lib.PDFWorker({ port: s.w });
  const task = lib.getDocument({ ...options, worker });
  const destroy = task.destroy.bind(task);
  task.destroy = () => destroy().finally(() => {
    worker.destroy();
    s.w.terminate();
  });
  return task;
}
