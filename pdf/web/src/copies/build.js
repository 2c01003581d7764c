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
import { openUpdate } from './append.js';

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

async function sourceBytes(doc) {
  await refuseEncrypted(doc);
  still(doc);
  const r = await api('file?path=' + enc(doc.path));
  if (!r.ok) throw new Error('source not readable: HTTP ' + r.status);
  const bytes = new Uint8Array(await r.arrayBuffer());
  still(doc);
  return bytes;
}

async function sourceDoc(L, doc, bytes) {
  if (!doc.path) return L.PDFDocument.create();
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

// PDF images keep colour and alpha apart. The text is drawn in one colour
// (the canvas's own colour values at the glyph edges differ from it only
// by the rounding of its premultiplied storage), so only the alpha is
// kept; the colour plane is written as a palette of that one colour.
function alphaPlane(px) {
  const n = px.length / 4;
  const alpha = new Uint8Array(n);
  for (let i = 0; i < n; i++) alpha[i] = px[i * 4 + 3];
  return alpha;
}

// A text item as a transparent picture at K3 pixels per base unit, laid
// out as on screen: its alpha plane, or null for a text too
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
    return { alpha: alphaPlane(ctx.getImageData(0, 0, c.width, c.height).data), W: c.width, H: c.height, box };
  } finally {
    c.width = 0;
    c.height = 0;
  }
}

// A deflated stream object: its reference at once, its contents when the
// compression (on the deflate workers) is done; `later` collects what is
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

// The picture as an image of the text's colour with its alpha as soft
// mask. The colour image is one bit per pixel, every pixel index 0 of a
// one-entry palette (rows padded to whole bytes): a 24th of the bytes of
// plain RGB, to make and to compress.
function pictureImage(pdf, L, pic, c, later) {
  const size = { Type: 'XObject', Subtype: 'Image', Width: pic.W, Height: pic.H };
  const mask = flate(pdf, pic.alpha, { ...size, BitsPerComponent: 8, ColorSpace: 'DeviceGray' }, later);
  const palette = pdf.context.obj(['Indexed', 'DeviceRGB', 0, L.PDFHexString.of(c.slice(1))]);
  const colour = new Uint8Array(Math.ceil(pic.W / 8) * pic.H);
  return flate(pdf, colour, { ...size, BitsPerComponent: 1, ColorSpace: palette, SMask: mask }, later);
}

// A text item's image and its box, made once per build for each text,
// size and colour: the same words on many pages (a name, a date, a stamp)
// share one image. Null for a text too small to show.
function textImage(pdf, it, job) {
  const key = it.s + ' ' + it.c + ' ' + it.tx;
  if (!job.pictures.has(key)) {
    const pic = textPicture(it);
    job.pictures.set(key, pic && { img: pictureImage(pdf, job.L, pic, it.c, job.later), box: pic.box });
  }
  return job.pictures.get(key);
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
// Returns what was drawn, for the check of the finished copy. Printing draws
// the ink sheet's pages with it too.
export async function drawItems(doc, pdf, page, pg, items, job) {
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
    const pic = textImage(pdf, it, job);
    if (!pic) continue;
    const name = bare(page.node.newXObject('Image', pic.img));
    out.push(pictureOps(name, it.x, it.y, pic.box.w, pic.box.h));
    pictures++;
  }
  out.push(CLOSE_INK);
  page.node.normalize();
  page.node.addContentStream(flate(pdf, new TextEncoder().encode(out.join('\n')), {}, job.later));
  return { m, paths, pictures };
}

// The pages that got ink, by index, with what drawItems drew on each.
async function drawPages(L, doc, pdf, job) {
  const drawn = new Map();
  for (let i = 0; i < doc.pages.length; i++) {
    const pg = doc.pages[i];
    const page = pdf.getPage(i);
    if (doc.rot) page.setRotation(L.degrees((page.getRotation().angle + doc.rot) % 360));
    const items = doc.ann[pg.k];
    if (!Array.isArray(items) || !items.length) continue;
    drawn.set(i, await drawItems(doc, pdf, page, pg, items, job));
  }
  return drawn;
}

// PDF.js workers for the checks, made on first use: workers of their own
// per check would load the library's worker script every time. Reading
// back the ink of a document full of pressure strokes is most of a check,
// so the pages are shared out between two of them.
const CHECKERS = 2;
let checkers = null;

// Started when a build begins, so that loading their script overlaps the
// building instead of delaying the check of the first copy.
function startCheckers(lib) {
  if (!checkers) checkers = Array.from({ length: CHECKERS }, () => new lib.PDFWorker());
  return checkers;
}

// The finished copy read back the way a reader reads it: it must open, have
// every page, and show the ink of the pages that got some. PDF.js is the
// reader at hand, and like other readers it refuses a file whose trailer or
// encryption is broken; ink that does not decode or parse is missing from
// its operator list. Pages without ink are the source's own, copied as
// they were. Anything else rejects with the notice for an unreadable copy.
// Nothing is drawn, so no font is handed to the page as a font face.
// An update leaves the pages without ink as the source's own objects, so
// only the pages with ink are read back (`inkedOnly`).
async function checkCopy(bytes, count, drawn, inkedOnly = false) {
  const lib = await loadPdfjs();
  // PDF.js may take over the buffer it is given.
  const tasks = startCheckers(lib).map((worker) => lib.getDocument({
    data: bytes.slice(), worker, isEvalSupported: false, disableFontFace: true,
  }));
  try {
    const copies = await Promise.all(tasks.map((t) => t.promise));
    if (copies.some((c) => c.numPages !== count)) throw new Error('pages: ' + copies[0].numPages);
    // All asked at once: each worker answers its pages in turn without
    // waiting for the page to ask for the next.
    let k = 0;
    const pages = inkedOnly ? [...drawn.keys()] : Array.from({ length: count }, (_, i) => i);
    const shown = await Promise.all(pages.map(async (i) => {
      const ink = drawn.get(i);
      const page = await copies[ink ? k++ % CHECKERS : 0].getPage(i + 1);
      return !ink || inkShown(await page.getOperatorList(), lib.OPS, ink.m, ink.paths, ink.pictures);
    }));
    if (!shown.every(Boolean)) throw new Error('ink missing');
  } catch (e) {
    throw new CopyError(MSG_UNREADABLE);
  } finally {
    for (const t of tasks) t.destroy().catch(() => {});
  }
}

// The copy as an update of the source (see append.js): only the pages with
// ink (every page when the view is turned) are read, drawn and written.
// Serves documents whose pages are the source's own, in their order;
// inserting blank pages would change the page tree, which is left to the
// copy written whole.
const appendable = (doc) => doc.path && doc.pages.every((pg) => pg.src);

async function updatedCopy(L, doc, bytes) {
  // The viewer's page references name objects of the file it read; a file
  // changed on disk since then is written whole, from its own pages.
  // (The size PDF.js was told when it began reading; its download info
  // would wait for the whole file, which it reads only in parts.)
  const { contentLength } = await doc.pdf.getMetadata();
  still(doc);
  if (contentLength !== bytes.length) throw new Error('the source changed since it was opened');
  const up = openUpdate(L, bytes);
  const pdf = { context: up.ctx };
  const job = { L, later: [], pictures: new Map() };
  const drawn = new Map();
  try {
    for (let i = 0; i < doc.pages.length; i++) {
      const pg = doc.pages[i];
      const items = doc.ann[pg.k];
      const inked = Array.isArray(items) && items.length > 0;
      if (!inked && !doc.rot) continue;
      const page = await doc.pdf.getPage(pg.src);
      still(doc);
      const node = up.page(page.ref);
      // PDF.js's rotation is the page's own, inherited ones included.
      if (doc.rot) up.turn(node, (page.rotate + doc.rot) % 360);
      if (inked) drawn.set(i, await drawItems(doc, pdf, { node }, pg, items, job));
    }
  } catch (e) {
    Promise.allSettled(job.later);
    throw e;
  }
  await Promise.all(job.later);
  still(doc);
  const out = up.finish();
  await checkCopy(out, doc.pages.length, drawn, true);
  still(doc);
  return out;
}

// The copy written whole: the source loaded and saved by the library.
async function wholeCopy(L, doc, bytes) {
  const pdf = await sourceDoc(L, doc, bytes);
  still(doc);
  doc.pages.forEach((pg, i) => { if (!pg.src) pdf.insertPage(i, [pg.w, pg.h]); });
  const job = { L, later: [], pictures: new Map() };
  let drawn;
  try {
    drawn = await drawPages(L, doc, pdf, job);
  } catch (e) {
    // Compressions still running must not end as unhandled failures.
    Promise.allSettled(job.later);
    throw e;
  }
  await Promise.all(job.later);
  still(doc);
  const out = await pdf.save();
  await checkCopy(out, doc.pages.length, drawn);
  still(doc);
  return out;
}

export async function buildPdf() {
  const doc = D;
  if (!doc) throw new Error('no document');
  // The checkers start while the copy is made (PDF.js may still be loading
  // after a board was opened at boot).
  loadPdfjs().then(startCheckers).catch(() => { /* the check reports it */ });
  const L = await loadLib();
  still(doc);
  const bytes = doc.path ? await sourceBytes(doc) : null;
  if (appendable(doc)) {
    try {
      return await updatedCopy(L, doc, bytes);
    } catch (e) {
      // A source the update cannot serve, or an update that did not read
      // back, is written whole.
      still(doc);
    }
  }
  return wholeCopy(L, doc, bytes);
}
