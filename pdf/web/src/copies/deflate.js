// Deflate for the streams of the annotated copy. Compressing the ink of a
// document full of pressure strokes is the largest single cost of writing
// the copy, so it runs natively (CompressionStream) on a few workers of its
// own, where it overlaps with building the next pages: one worker alone
// fell behind the building by more than the building took. Without
// workers the page's own thread compresses natively; without
// CompressionStream (not in the browsers the program targets) the caller
// falls back to the library.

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

// Workers: one per spare core, at most POOL_MAX; each page's streams are a
// job of their own, so a few workers keep up with the building.
const POOL_MAX = 4;

let pool = null;
let broken = false;
let seq = 0;
const waiting = new Map();

function poolSize() {
  const cpu = typeof navigator === 'object' && navigator.hardwareConcurrency;
  return Math.max(1, Math.min(POOL_MAX, (cpu || 2) - 1));
}

// A worker that cannot start or fails hands every job back to the page's
// own thread, which keeps compressing from then on.
function giveUp() {
  broken = true;
  if (pool) for (const w of pool) w.worker.terminate();
  pool = null;
  for (const w of waiting.values()) here(w.bytes).then(w.resolve, w.reject);
  waiting.clear();
}

function startWorker(url) {
  const slot = { worker: new Worker(url), bytes: 0 };
  slot.worker.onmessage = (e) => {
    const { id, out, err } = e.data;
    const p = waiting.get(id);
    if (!p) return;
    waiting.delete(id);
    slot.bytes -= p.bytes.length;
    if (err) p.reject(new Error(err));
    else p.resolve(out);
  };
  slot.worker.onerror = giveUp;
  return slot;
}

function startPool() {
  // The address stays valid for the page's life: revoking it could race
  // the workers' loading of their script.
  const url = URL.createObjectURL(new Blob([WORKER], { type: 'text/javascript' }));
  return Array.from({ length: poolSize() }, () => startWorker(url));
}

// The zlib-wrapped deflate of bytes, on the worker with the fewest bytes
// still to do.
export function deflate(bytes) {
  if (broken || typeof Worker !== 'function') return here(bytes);
  try {
    if (!pool) pool = startPool();
  } catch (e) {
    giveUp();
    return here(bytes);
  }
  const slot = pool.reduce((a, b) => (b.bytes < a.bytes ? b : a));
  const id = ++seq;
  slot.bytes += bytes.length;
  return new Promise((resolve, reject) => {
    waiting.set(id, { bytes, resolve, reject });
    slot.worker.postMessage({ id, bytes });
  });
}
