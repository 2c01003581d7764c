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
let seq = 0;
const waiting = new Map();

function failAll(err) {
  for (const w of waiting.values()) w.reject(err);
  waiting.clear();
  if (worker) worker.terminate();
  worker = null;
}

function startWorker() {
  const url = URL.createObjectURL(new Blob([WORKER], { type: 'text/javascript' }));
  const w = new Worker(url);
  URL.revokeObjectURL(url);
  w.onmessage = (e) => {
    const { id, out, err } = e.data;
    const p = waiting.get(id);
    if (!p) return;
    waiting.delete(id);
    if (err) p.reject(new Error(err));
    else p.resolve(out);
  };
  w.onerror = () => failAll(new Error('deflate worker failed'));
  return w;
}

// The zlib-wrapped deflate of bytes (which it takes over: their buffer is
// handed to the worker).
export function deflate(bytes) {
  if (typeof Worker !== 'function') return here(bytes);
  try {
    if (!worker) worker = startWorker();
  } catch (e) {
    return here(bytes);
  }
  const id = ++seq;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, bytes }, [bytes.buffer]);
  });
}
