// Deflate for the streams of the annotated copy. Compressing the ink of a
// document full of pressure strokes is the largest single cost of writing
// the copy, so it runs natively (CompressionStream) on a worker of its own,
// where it overlaps with building the next pages. Without a worker the
// page's own thread compresses natively; without CompressionStream (not in
// the browsers the program targets) the caller falls back to the library.

const WORKER = `
onmessage = async (e) => {
  const { id, bytes } = e.data;
  try {
    const z = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    const out = new Uint8Array(await new Response(z).arrayBuffer());
    postMessage({ id, out }, [out.buffer]);
  } catch (err) {
    postMessage({ id, err: String(err) });
  }
};`;

export const native = () => typeof CompressionStream === 'function';

async function here(bytes) {
  const z = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(z).arrayBuffer());
}

let worker = null;
let broken = false;
let seq = 0;
const waiting = new Map();

// A worker that cannot start or fails hands its jobs back to the page's
// own thread, which keeps compressing from then on.
function giveUp() {
  broken = true;
  if (worker) worker.terminate();
  worker = null;
  for (const w of waiting.values()) here(w.bytes).then(w.resolve, w.reject);
  waiting.clear();
}

function startWorker() {
  // The address stays valid for the page's life: revoking it could race
  // the worker's loading of its script.
  const w = new Worker(URL.createObjectURL(new Blob([WORKER], { type: 'text/javascript' })));
  w.onmessage = (e) => {
    const { id, out, err } = e.data;
    const p = waiting.get(id);
    if (!p) return;
    waiting.delete(id);
    if (err) p.reject(new Error(err));
    else p.resolve(out);
  };
  w.onerror = giveUp;
  return w;
}

// The zlib-wrapped deflate of bytes.
export function deflate(bytes) {
  if (broken || typeof Worker !== 'function') return here(bytes);
  try {
    if (!worker) worker = startWorker();
  } catch (e) {
    broken = true;
    return here(bytes);
  }
  const id = ++seq;
  return new Promise((resolve, reject) => {
    waiting.set(id, { bytes, resolve, reject });
    worker.postMessage({ id, bytes });
  });
}
