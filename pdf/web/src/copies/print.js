// Printing the open document. The window prints it itself: it reads the
// source PDF's own pages from the file and lays the page's ink over them,
// which the page hands over as an ink sheet, a small PDF of the ink alone
// (one sheet page per layer, see inkLayers), with the plan of which page
// gets which layers. So nothing is written beside the PDF, a cancelled
// print leaves no file behind, and a PDF whose owner allows printing but
// forbids changes prints with its ink although no annotated copy of it may
// be made. Where the window cannot print (the window-less program, the
// Windows window), the annotated copy goes to the default PDF program.
import { enc } from '../core/util.js';
import { printRight, inkLayers, planText } from '../core/printplan.js';
import { post, withFailure } from '../ui/api.js';
import { toast } from '../ui/notices.js';
import { D } from '../records.js';
import { commitText } from '../text/text.js';
import { loadLib, drawItems } from './build.js';
import { saveCopy, MSG_PDF_FAIL, MSG_SELF } from './save.js';

export const MSG_PRINT = 'Çizimli PDF varsayılan PDF programında açıldı; oradan yazdırabilirsin.';
export const MSG_PRINT_FAIL = 'Yazdırma için PDF hazırlanamadı.';
export const MSG_PRINTED = 'Çizimli PDF yazıcıya gönderildi.';
export const MSG_NOT_PRINTED = 'Yazdırılamadı.';
export const MSG_NO_PRINT = "Bu PDF'in sahibi yazdırılmasına izin vermiyor; bu belge yazdırılamaz.";
export const MSG_PRINT_LOCKED = "Bu PDF şifrelenmiş; çizimleriyle yazdırmak için gereken çizimli kopya yazılamıyor. " +
  "PDF'i çizimsiz yazdırmak için başka bir PDF programında açabilirsin.";

// Whether the window prints by itself; false once it has said it cannot,
// so later prints go straight to the copy.
let windowPrints = true;

const answer = (r) => (r.ok ? r.json().catch(() => null) : null);

// The document's encryption as the viewer's PDF.js document knows it.
async function encryption(doc) {
  const { info } = await doc.pdf.getMetadata();
  const encrypted = !!(info && info.EncryptFilterName);
  return { encrypted, perms: encrypted ? await doc.pdf.getPermissions() : null };
}

// The size of a page in base units: a source page's as PDF.js shows it.
async function baseSize(doc, pg) {
  if (!pg.src) return [pg.w, pg.h];
  const vp = (await doc.pdf.getPage(pg.src)).getViewport({ scale: 1 });
  return [vp.width, vp.height];
}

/**
 * The ink sheet of a document and its plan (planText): every page's ink
 * layers as pages of a new PDF of the page's base size, in page order.
 * @returns {Promise<{bytes: Uint8Array, plan: string}>}
 */
export async function inkSheet(doc) {
  const L = await loadLib();
  const sheet = await L.PDFDocument.create();
  const job = { L, later: [], pictures: new Map() };
  const pages = [];
  try {
    for (const pg of doc.pages) {
      const layers = inkLayers(doc.ann[pg.k]);
      const [w, h] = layers.length || !pg.src ? await baseSize(doc, pg) : [0, 0];
      for (const layer of layers) {
        const page = sheet.addPage([w, h]);
        // Drawn as onto a blank page of the document: the same base units.
        await drawItems(doc, sheet, page, { src: 0, w, h }, layer.items, job);
      }
      pages.push({ src: pg.src || 0, w, h, layers: layers.map((l) => l.multiply) });
    }
  } finally {
    // Compressions still running must not end as unhandled failures.
    await Promise.allSettled(job.later);
  }
  await Promise.all(job.later);
  return { bytes: await sheet.save(), plan: planText(pages) };
}

// Asks the window to print; true when it answered (printed, cancelled or
// failed, each with its notice), false when it cannot print.
async function windowPrint(doc, right) {
  let sheet;
  try {
    sheet = await inkSheet(doc);
  } catch (e) {
    if (D === doc) toast(MSG_PRINT_FAIL);
    return true;
  }
  if (D !== doc) return true;
  const q = 'printink?src=' + enc(doc.path || '') + '&name=' + enc(doc.name || '') + '&rot=' + (doc.rot || 0) +
    '&plan=' + enc(sheet.plan) + (right === 'low' ? '&low=1' : '');
  const r = await post(q, new Blob([sheet.bytes], { type: 'application/pdf' })).catch(() => null);
  const j = r ? await answer(r) : null;
  if (j && j.unavailable === true) return false;
  // The sheet could not be kept for the window (a full disk, say): the
  // status tells why. A refused plan is this program's own fault.
  if (j === null) toast(r && r.status !== 400 ? withFailure(MSG_NOT_PRINTED, r.status) : MSG_NOT_PRINTED);
  else if (j.printed === true) toast(MSG_PRINTED);
  return true;
}

// The annotated copy handed to the default PDF program, as where no window
// prints. A refused or unreadable copy says why; any other failure is the
// printing notice.
async function handOver() {
  const { path, error, status } = await saveCopy();
  if (!path) {
    toast(error && error !== MSG_PDF_FAIL ? error : withFailure(MSG_PRINT_FAIL, status));
    return;
  }
  const j = await post('print?path=' + enc(path)).then(answer).catch(() => null);
  if (j === null) toast(MSG_NOT_PRINTED);
  else if (j.self === true) toast(MSG_SELF + path);
  else if (j.printed === true) toast(MSG_PRINTED);
  else if (j.printed !== false) toast(MSG_PRINT);
}

export async function printDoc() {
  const doc = D;
  if (!doc) { toast(MSG_PRINT_FAIL); return; }
  commitText();
  const { encrypted, perms } = doc.pdf ? await encryption(doc).catch(() => ({ encrypted: false, perms: null }))
    : { encrypted: false, perms: null };
  if (D !== doc) return;
  const right = printRight(encrypted, perms);
  if (right === 'none') { toast(MSG_NO_PRINT); return; }
  if (windowPrints) {
    if (await windowPrint(doc, right)) return;
    windowPrints = false;
  }
  if (D !== doc) return;
  // No copy of an encrypted PDF can be written (see restriction), so the
  // default program would get nothing to print with the ink.
  if (encrypted) { toast(MSG_PRINT_LOCKED); return; }
  await handOver();
}
