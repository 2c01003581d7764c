// Saving copies of the open document: the annotated PDF, a picture of the
// current page, and the hand-off of the copy to the default PDF program.
// The host writes every file (`export`) and chooses the folder.
import { enc, baseName } from '../core/util.js';
import { post, failedReply, withFailure } from '../ui/api.js';
import { toast, busy } from '../ui/notices.js';
import { D, V, cur } from '../records.js';
import { commitText } from '../text/text.js';
import { finishSlices } from '../view/slices.js';
import { buildPdf, CopyError } from './build.js';

export const MSG_PDF_FAIL = 'PDF kaydedilemedi. Dosya başka bir programda açıksa kapatıp yeniden dene.';
export const MSG_PNG_FAIL = 'Görüntü kaydedilemedi.';
export const MSG_SELF = 'Varsayılan PDF programı Zenvar PDF olduğu için kopya başka bir programda açılamadı; ' +
  'onu başka bir PDF programıyla açabilirsin: ';
export const OPEN = 'Aç';

export const pdfName = (d) => (d.path ? baseName(d.name) + ' - çizimli.pdf' : d.name + '.pdf');
export const pngName = (d, i) => baseName(d.name) + ' - sayfa ' + (i + 1) + '.png';

// Beside the source PDF first; when the host cannot write there, once more
// without the source, which lands in the documents folder. A request that
// gets no reply at all fails at once; a refused one keeps the status of the
// last reply, which tells what kind of failure it was.
export async function sendFile(name, blob) {
  const src = D && D.path ? D.path : '';
  const q = 'export?name=' + enc(name);
  let r = await post(q + '&src=' + enc(src), blob);
  if (!r.ok && src) r = await post(q, blob);
  if (!r.ok) throw failedReply(r, 'yazılamadı');
  const j = await r.json();
  if (!j || typeof j.path !== 'string') throw new Error('yazılamadı');
  return j.path;
}

// The host's answer to a hand-off, or null when there is none.
const answer = (r) => (r.ok ? r.json().catch(() => null) : null);

// Hands the copy to the default PDF program; when that is this program the
// host does not, and the notice says where the copy is instead.
async function openExt(path) {
  const j = await post('openext?path=' + enc(path)).then(answer).catch(() => null);
  if (j && j.self === true) toast(MSG_SELF + path);
  return j;
}

function saved(prefix, path) {
  toast(prefix + path, OPEN, () => openExt(path));
}

// The copy being written, which a close waits for: a copy begun by the
// save button marks the document's copy as written before it is.
let writing = Promise.resolve();
export const copyWritten = () => writing.then(() => {}, () => {});

// Writes the annotated copy without a word to the user: { path } when it
// was saved, else { error }, the notice that says why (null when no
// document is open), and { status } of a write the host refused. A build
// that ends with a notice of its own (the source's owner forbids it, the
// copy came out unreadable) keeps it.
export function saveCopy() {
  const p = writeCopy();
  writing = p;
  return p;
}

async function writeCopy() {
  const doc = D;
  if (!doc) return { error: null };
  commitText();
  // Cleared before the build, so a change made while it runs marks the
  // copy out of date again instead of being forgotten.
  const was = doc.exportDirty;
  doc.exportDirty = false;
  try {
    const bytes = await buildPdf();
    return { path: await sendFile(pdfName(doc), new Blob([bytes], { type: 'application/pdf' })) };
  } catch (e) {
    doc.exportDirty = doc.exportDirty || was;
    if (e instanceof CopyError) return { error: e.message };
    return { error: MSG_PDF_FAIL, status: e && e.status };
  }
}

// Returns the saved path, or null. Silent: no overlay and no notices.
export async function exportPdf(silent) {
  if (!D) return null;
  if (!silent) busy('PDF hazırlanıyor…');
  try {
    const r = await saveCopy();
    if (!silent) {
      if (r.path) saved('Kaydedildi: ', r.path);
      else toast(withFailure(r.error, r.status));
    }
    return r.path || null;
  } finally {
    if (!silent) busy();
  }
}

const pngOf = (c) => new Promise((resolve, reject) => {
  c.toBlob((b) => (b ? resolve(b) : reject(new Error('png'))), 'image/png');
});

// The current page as rendered (day look, ink included even while hidden),
// at its on-screen resolution. A page never rendered gives nothing.
export async function exportPng() {
  const doc = D, i = cur;
  const v = doc ? V[i] : null;
  if (!v || !v.inkC) return;
  // A redraw under way may have drawn only the part on screen so far.
  await finishSlices(v);
  if (D !== doc || V[i] !== v || !v.inkC) { toast(MSG_PNG_FAIL); return; }
  const name = pngName(doc, i);
  const c = document.createElement('canvas');
  c.width = v.inkC.width;
  c.height = v.inkC.height;
  let blob = null;
  try {
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, c.width, c.height);
    if (v.pdfC) ctx.drawImage(v.pdfC, 0, 0, c.width, c.height);
    ctx.drawImage(v.inkC, 0, 0);
    blob = await pngOf(c);
  } catch (e) {
    blob = null;
  } finally {
    c.width = 0;
    c.height = 0;
  }
  try {
    if (!blob) throw new Error('png');
    saved('Görüntü kaydedildi: ', await sendFile(name, blob));
  } catch (e) {
    toast(withFailure(MSG_PNG_FAIL, e && e.status));
  }
}
