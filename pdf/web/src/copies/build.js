// The annotated PDF: the source file's pages (or a new document for a
// board) with the blank pages inserted, the view rotation added, and every
// ink item drawn into the page content as vector paths; text items as
// pictures. Built in the page with pdf-lib, which loads on first use.
import { enc } from '../core/util.js';
import { TFONT, wellFormed } from '../core/ink.js';
import { itemPaths, rgbOf, invertTransform, blankMatrix, textBox, lineTop } from '../core/pdfpath.js';
import { api } from '../ui/api.js';
import { D } from '../records.js';

// Image pixels per base unit of a text picture.
export const K3 = 3;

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

async function sourceDoc(L, doc) {
  if (!doc.path) return L.PDFDocument.create();
  const r = await api('file?path=' + enc(doc.path));
  if (!r.ok) throw new Error('source not readable: HTTP ' + r.status);
  const bytes = await r.arrayBuffer();
  still(doc);
  return L.PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false });
}

async function pageMatrix(doc, pg) {
  if (!pg.src) return blankMatrix(pg.h);
  const page = await doc.pdf.getPage(pg.src);
  still(doc);
  return invertTransform(page.getViewport({ scale: 1 }).transform);
}

function drawPaths(L, page, it) {
  const r = itemPaths(it);
  if (!r) return;
  const borderColor = rgbOf(L, it.c);
  const blendMode = r.multiply ? L.BlendMode.Multiply : L.BlendMode.Normal;
  for (const [path, borderWidth] of r.paths) {
    page.drawSvgPath(path, {
      x: 0, y: 0, borderColor, borderWidth, borderOpacity: r.opacity,
      borderLineCap: L.LineCapStyle.Round, blendMode,
    });
  }
}

const encodePng = (c) => new Promise((resolve, reject) => {
  c.toBlob((b) => (b ? resolve(b) : reject(new Error('picture not encoded'))), 'image/png');
});

// A text item as a transparent picture at K3 pixels per base unit, placed
// upright over its base rectangle.
async function drawText(L, pdf, page, it) {
  const lines = it.tx.split('\n');
  const c = document.createElement('canvas');
  let png;
  try {
    const ctx = c.getContext('2d');
    ctx.font = TFONT(it.s);
    const box = textBox(lines.map((l) => ctx.measureText(l).width), it.s);
    if (box.w < 1 || box.h < 1) return;
    c.width = box.w * K3;
    c.height = box.h * K3;
    ctx.scale(K3, K3);
    ctx.font = TFONT(it.s);
    ctx.textBaseline = 'top';
    ctx.fillStyle = it.c;
    lines.forEach((l, j) => ctx.fillText(l, 0, lineTop(j, it.s)));
    png = { bytes: await (await encodePng(c)).arrayBuffer(), box };
  } finally {
    c.width = 0;
    c.height = 0;
  }
  const img = await pdf.embedPng(png.bytes);
  page.pushOperators(L.pushGraphicsState(), L.concatTransformationMatrix(1, 0, 0, -1, 0, it.y + png.box.h));
  page.drawImage(img, { x: it.x, y: 0, width: png.box.w, height: png.box.h });
  page.pushOperators(L.popGraphicsState());
}

async function drawItems(L, doc, pdf, page, pg, items) {
  const m = await pageMatrix(doc, pg);
  page.pushOperators(
    L.pushGraphicsState(),
    L.concatTransformationMatrix(...m),
    L.setLineJoin(L.LineJoinStyle.Round),
  );
  for (const it of items) {
    if (!wellFormed(it)) continue;
    if (it.t === 't') {
      await drawText(L, pdf, page, it);
      still(doc);
    } else drawPaths(L, page, it);
  }
  page.pushOperators(L.popGraphicsState());
}

export async function buildPdf() {
  const doc = D;
  if (!doc) throw new Error('no document');
  const L = await loadLib();
  still(doc);
  const pdf = await sourceDoc(L, doc);
  still(doc);
  doc.pages.forEach((pg, i) => { if (!pg.src) pdf.insertPage(i, [pg.w, pg.h]); });
  for (let i = 0; i < doc.pages.length; i++) {
    const pg = doc.pages[i];
    const page = pdf.getPage(i);
    if (doc.rot) page.setRotation(L.degrees((page.getRotation().angle + doc.rot) % 360));
    const items = doc.ann[pg.k];
    if (!Array.isArray(items) || !items.length) continue;
    await drawItems(L, doc, pdf, page, pg, items);
  }
  return pdf.save();
}
