// Entry point of the notes worker (bundled into notesworker.js): reads the
// notes file and the kept pictures of its pages (core/notesread.js), and
// writes a kept picture of a page's ink. The page starts it with the page
// (persist/worker.js), so that it is ready by the time the document to show
// is known, and hands each job the Host API's address and the token.
//
// Pictures are written here so that the page's own thread only takes a copy
// of its ink canvas: the page hands over that copy and the text of the page
// list it was drawn from as a Blob; the text is hashed as it is read, never
// held whole, and the PNG encoded here.
import { readNotesJob } from './core/notesread.js';
import { textHash } from './core/notessplit.js';
import { pictureFile } from './core/picturefile.js';

const hostOf = (q) => (p, init = {}) => fetch(q.base + p, { ...init, headers: { 'X-ZV': q.token } });

async function store(q) {
  try {
    const hash = textHash();
    const reader = q.list.stream().pipeThrough(new TextDecoderStream()).getReader();
    for (let c = await reader.read(); !c.done; c = await reader.read()) hash.add(c.value);
    const c = new OffscreenCanvas(q.bm.width, q.bm.height);
    c.getContext('2d').drawImage(q.bm, 0, 0);
    q.bm.close();
    const png = await c.convertToBlob({ type: 'image/png' });
    const r = await hostOf(q)('inkpic?id=' + q.id + '&p=' + q.k, { method: 'POST', body: pictureFile(q.stamp, hash.end(), png) });
    postMessage({ seq: q.seq, end: true, ok: r.ok });
  } catch (e) {
    postMessage({ seq: q.seq, end: true, ok: false });
  }
}

function read(q) {
  return readNotesJob(q, {
    fetch: hostOf(q),
    post: (m, transfer) => postMessage({ ...m, seq: q.seq }, transfer),
  });
}

onmessage = (e) => (e.data.op === 'read' ? read(e.data) : store(e.data));
