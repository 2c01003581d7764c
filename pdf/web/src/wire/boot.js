// The page's start-up: the host's boot reply, the stored settings, the
// interface, then the document to show.
import { isObj } from '../core/util.js';
import { api } from '../ui/api.js';
import { toast } from '../ui/notices.js';
import { loadPdfjsSoon, warmPdfWorker, dropPdfWorker } from '../ui/pdfjs.js';
import { S, D } from '../records.js';
import { restore, weakMachine } from '../persist/state.js';
import { warmWorker } from '../persist/worker.js';
import { applySet } from '../view/display.js';
import { setTool, setColor } from '../tools/tools.js';
import { syncUndo } from '../history/history.js';
import { openPath, openRecent, showWelcome, takeHandedOver, useExactCase } from '../doc/doc.js';
import { syncMenu } from './menu.js';
import { wire } from './wire.js';
import { fitBar } from './bar.js';

async function bootReply() {
  try {
    const j = await (await api('boot')).json();
    return isObj(j) ? j : {};
  } catch (e) {
    return {};
  }
}

// The file named on the command line, else the last lesson, else the
// welcome screen. A named file that does not open (gone, unreadable, not a
// PDF) says why, as an open from the dialog does, and start-up goes on as
// without it: the notice then stays over the last lesson or the welcome.
async function openFirst(rep) {
  const L = [rep.launch, rep.launchAsked].find((f) => isObj(f) && typeof f.path === 'string' && f.path);
  const why = L ? await openPath(L.path, L.name) : '';
  if (D) return;
  // Looked up after the failed open, which takes its file off the list.
  const entry = S.last !== null && Array.isArray(S.recent)
    ? S.recent.find((r) => isObj(r) && r.id === S.last) : null;
  if (!entry) { showWelcome(); return; }
  await openRecent(entry);
  // The last lesson's opening took the notice's time; it is shown afresh.
  if (D && why) toast(why);
}

export async function boot() {
  // The bar takes its lines before the first frame, not after the reply.
  fitBar();
  warmWorker();
  warmPdfWorker();
  const rep = await bootReply();
  useExactCase(rep.caseSensitive);
  const st = isObj(rep.state) ? rep.state : null;
  if (st) restore(st);
  if (!st || st.v !== 2) S.set.perf = weakMachine();
  // A fault in one piece of the interface must not keep the document from
  // opening, so each step stands on its own.
  for (const step of [
    applySet, wire,
    () => setTool(S.tool === 'laser' ? 'pen' : S.tool),
    () => setColor(S.color),
    syncUndo, syncMenu,
  ]) {
    try { step(); } catch (e) { /* the rest of the page still works */ }
  }
  await openFirst(rep);
  // Later starts that came meanwhile: the newest file is the one to show.
  await takeHandedOver();
  // Opening a PDF has loaded PDF.js already; from the welcome screen it
  // comes once that is on screen. A board needs none: running the library
  // is one task of some 50 ms, which would come in the first second of
  // writing on it, and the worker started ahead holds some 10 MB; the
  // first PDF opened from the board loads the one and starts the other.
  if (!D) loadPdfjsSoon();
  else if (!D.pdf) dropPdfWorker();
}
