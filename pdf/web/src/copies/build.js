// The annotated PDF: the source file's pages (or a new document for a
// board) with the blank pages inserted, the view rotation added, and every
// ink item drawn into the page content as vector paths; text items as
// pictures. Built in the page with pdf-lib, which loads on first use.
import { enc } from '../core/util.js';
import { TFONT, wellFormed } from '../core/ink.js';
import { invertTransform, blankMatrix, textBox, lineTop } from '../core/pdfpath.js';
import { itemOps, pictureOps, openInk, CLOSE_INK } from '../core/pdfops.js';
import { restriction, inkShown } from '../core/copycheck.js';
import { api } from '../ui/api.js';
import { loadPdfjs } from '../ui/pdfjs.js';
import { D } from '../records.js';
import { deflate, native } from './deflate.js';

// Image pixels per base unit of a text picture.
export const K3 = 3;

export const MSG_LOCKED = "Bu PDF'in sahibi değişiklik yapılmasını kısıtlamış; çizimli kopya yazılamıyor. Çizimlerin programda saklı kalıyor.";
export const MSG_ENCRYPTED = "Bu PDF şifrelenmiş; şifreli PDF'in çizimli kopyası yazılamıyor. Çizimlerin programda saklı kalıyor.";
export const MSG_UNREADABLE = 'Çizimli kopya okunabilir çıkmadı, kaydedilmedi. Çizimlerin programda saklı kalıyor.';

// A build that ends for a reason the user can act on: its message is the
// notice to show.
export class CopyError extends Error {}

let libP = null;

// One load of pdf-lib per page life; a failure is kept, so a broken library
// file is not fetched again and again.
export function loadLib() {
  if (!libP) {
    libP = new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = 'lib/pdf-lib.min.js';
      s.onload = () => (window.PDFLib ? resolve(window.PDFLib) : reject(new Error('pdf-lib missing')));
      s.onerror = () => reject(new Error('pdf-lib not loaded'));
      document.head.appendChild(s);
    });
  }
  return libP;
}

// Whether a copy would add anything to the source file.
export function hasInk() {
  if (!D) return false;
  if (!D.path || D.rot !== 0) return true;
  return D.pages.some((p) => !p.src || (Array.isArray(D.ann[p.k]) && D.ann[p.k].length > 0));
}

// The open document must stay the same through every await of a build.
function still(doc) {
  if (D !== doc) throw new Error('document closed during the build');
}

const REFUSED = { locked: MSG_LOCKED, encrypted: MSG_ENCRYPTED };

// An encrypted source, even one that opens without a password, would give
// a copy that no reader opens (see restriction): it is refused before
// anything is read, with the owner's restriction named. The viewer's
// PDF.js document has decrypted it and knows its permissions.
async function refuseEncrypted(doc) {
  const { info } = await doc.pdf.getMetadata();
  const encrypted = !!(info && info.EncryptFilterName);
  const why = restriction(encrypted, encrypted ? await doc.pdf.getPermissions() : null);
  if (why) throw new CopyError(REFUSED[why]);
}

async function sourceDoc(L, doc) {
  if (!doc.path) return L.PDFDocument.create();
  await refuseEncrypted(doc);
  still(doc);
  const r = await api('file?path=' + enc(doc.path));
  if (!r.ok) throw new Error('source not readable: HTTP ' + r.status);
  const bytes = await r.arrayBuffer();
  still(doc);
  const pdf = await L.PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false });
  // The file on disk may have changed since the viewer read it.
  if (pdf.isEncrypted) throw new CopyError(MSG_ENCRYPTED);
  return pdf;
}

async function pageMatrix(doc, pg) {
  if (!pg.src) return blankMatrix(pg.h);
  const page = await doc.pdf.getPage(pg.src);
  still(doc);
  return invertTransform(page.getViewport({ scale: 1 }).transform);
}

// PDF images keep colour and alpha apart. The text is drawn in one colour,
// so the colour plane is that colour throughout (the canvas's own colour
// values at the glyph edges differ from it only by the rounding of its
// premultiplied storage) and compresses to almost nothing.
function planes(px, c) {
  const n = px.length / 4;
  const rgb = new Uint8Array(n * 3), alpha = new Uint8Array(n);
  const r = parseInt(c.slice(1, 3), 16), g = parseInt(c.slice(3, 5), 16), b = parseInt(c.slice(5, 7), 16);
  for (let i = 0, j = 0; i < n; i++, j += 3) {
    rgb[j] = r;
    rgb[j + 1] = g;
    rgb[j + 2] = b;
    alpha[i] = px[i * 4 + 3];
  }
  return { rgb, alpha };
}

// A text item as a transparent picture at K3 pixels per base unit, laid
// out as on screen: its colour and alpha planes, or null for a text too
// small to show. The canvas is released as soon as its pixels are read.
function textPicture(it) {
  const lines = it.tx.split('\n');
  const c = document.createElement('canvas');
  try {
    const ctx = c.getContext('2d');
    ctx.font = TFONT(it.s);
    const box = textBox(lines.map((l) => ctx.measureText(l).width), it.s);
    if (box.w < 1 || box.h < 1) return null;
    c.width = box.w * K3;
    c.height = box.h * K3;
    ctx.scale(K3, K3);
    ctx.font = TFONT(it.s);
    ctx.textBaseline = 'top';
    ctx.fillStyle = it.c;
    lines.forEach((l, j) => ctx.fillText(l, 0, lineTop(j, it.s)));
    return { ...planes(ctx.getImageData(0, 0, c.width, c.height).data, it.c), W: c.width, H: c.height, box };
  } finally {
    c.width = 0;
    c.height = 0;
  }
}

// A deflated stream object: its reference at once, its contents when the
// compression (on the deflate worker) is done; `later` collects what is
// still running.
function flate(pdf, bytes, dict, later) {
  const ctx = pdf.context;
  const ref = ctx.nextRef();
  if (!native()) {
    ctx.assign(ref, ctx.flateStream(bytes, dict));
    return ref;
  }
  later.push(deflate(bytes).then((z) => ctx.assign(ref, ctx.stream(z, { ...dict, Filter: 'FlateDecode' }))));
  return ref;
}

// The picture as an image with its alpha as soft mask.
function pictureImage(pdf, pic, later) {
  const size = { Type: 'XObject', Subtype: 'Image', Width: pic.W, Height: pic.H, BitsPerComponent: 8 };
  const mask = flate(pdf, pic.alpha, { ...size, ColorSpace: 'DeviceGray' }, later);
  return flate(pdf, pic.rgb, { ...size, ColorSpace: 'DeviceRGB', SMask: mask }, later);
}

const bare = (key) => key.asString().slice(1);

// One graphics-state resource per opacity and blending on a page, shared by
// all its paths.
function gsNames(pdf, page) {
  const names = new Map();
  return (opacity, multiply) => {
    const k = opacity + (multiply ? 'm' : 'n');
    if (!names.has(k)) {
      const dict = pdf.context.obj({ Type: 'ExtGState', CA: opacity, BM: multiply ? 'Multiply' : 'Normal' });
      names.set(k, bare(page.node.newExtGState('GS', dict)));
    }
    return names.get(k);
  };
}

// The page's ink in list order (later items over earlier ones), in one
// content stream after the page's own, which the library first wraps in
// q … Q so that a state the source leaves changed cannot move the ink.
// Returns what was drawn, for the check of the finished copy.
async function drawItems(doc, pdf, page, pg, items, later) {
  const m = await pageMatrix(doc, pg);
  const gs = gsNames(pdf, page);
  const out = [openInk(m)];
  let paths = 0, pictures = 0;
  for (const it of items) {
    if (!wellFormed(it)) continue;
    if (it.t !== 't') {
      const ops = itemOps(it, gs);
      if (ops) paths++;
      out.push(ops);
      continue;
    }
    const pic = textPicture(it);
    if (!pic) continue;
    const img = pictureImage(pdf, pic, later);
    const name = bare(page.node.newXObject('Image', img));
    out.push(pictureOps(name, it.x, it.y, pic.box.w, pic.box.h));
    pictures++;
  }
  out.push(CLOSE_INK);
  page.node.normalize();
  page.node.addContentStream(flate(pdf, new TextEncoder().encode(out.join('\n')), {}, later));
  return { m, paths, pictures };
}

// The pages that got ink, by index, with what drawItems drew on each.
async function drawPages(L, doc, pdf, later) {
  const drawn = new Map();
  for (let i = 0; i < doc.pages.length; i++) {
    const pg = doc.pages[i];
    const page = pdf.getPage(i);
    if (doc.rot) page.setRotation(L.degrees((page.getRotation().angle + doc.rot) % 360));
    const items = doc.ann[pg.k];
    if (!Array.isArray(items) || !items.length) continue;
    drawn.set(i, await drawItems(doc, pdf, page, pg, items, later));
  }
  return drawn;
}

// One PDF.js worker for the checks, made on first use: a worker of its own
// per check would load the library's worker script every time.
let checker = null;

// The finished copy read back the way a reader reads it: it must open, have
// every page, and show the ink of the pages that got some. PDF.js is the
// reader at hand, and like other readers it refuses a file whose trailer or
// encryption is broken; ink that does not decode or parse is missing from
// its operator list. Pages without ink are the source's own, copied as
// they were. Anything else rejects with the notice for an unreadable copy.
async function checkCopy(bytes, count, drawn) {
  const lib = await loadPdfjs();
  if (!checker) checker = new lib.PDFWorker();
  // PDF.js may take over the buffer it is given.
  const task = lib.getDocument({ data: bytes.slice(), worker: checker, isEvalSupported: false });
  try {
    const copy = await task.promise;
    if (copy.numPages !== count) throw new Error('pages: ' + copy.numPages);
    // All asked at once: the worker answers them in turn without waiting
    // for the page to ask for the next.
    const shown = await Promise.all(Array.from({ length: count }, async (_, i) => {
      const page = await copy.getPage(i + 1);
      const ink = drawn.get(i);
      return !ink || inkShown(await page.getOperatorList(), lib.OPS, ink.m, ink.paths, ink.pictures);
    }));
    if (!shown.every(Boolean)) throw new Error('ink missing');
  } catch (e) {
    throw new CopyError(MSG_UNREADABLE);
  } finally {
    task.destroy().catch(() => {});
  }
}

export async function buildPdf() {
  const doc = D;
  if (!doc) throw new Error('no document');
  const L = await loadLib();
  still(doc);
  const pdf = await sourceDoc(L, doc);
  still(doc);
  doc.pages.forEach((pg, i) => { if (!pg.src) pdf.insertPage(i, [pg.w, pg.h]); });
  const later = [];
  let drawn;
  try {
    drawn = await drawPages(L, doc, pdf, later);
  } catch (e) {
    // Compressions still running must not end as unhandled failures.
    Promise.allSettled(later);
    throw e;
  }
  await Promise.all(later);
  still(doc);
  const bytes = await pdf.save();
  await checkCopy(bytes, doc.pages.length, drawn);
  still(doc);
  return bytes;
}
