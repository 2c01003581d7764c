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
