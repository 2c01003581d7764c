// Small pure helpers shared by every page module. No DOM access here.

export const enc = encodeURIComponent;

export const clamp = (v, a, b) => Math.min(b, Math.max(a, v));

export const r2 = (v) => Math.round(v * 100) / 100;

// Monotonic clock in milliseconds; wall-clock jumps never disturb timers.
export const now = () => performance.now();

// A plain object: not null, not a list. Stored records are checked with it.
export const isObj = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);

export const baseName = (n) => String(n).replace(/\.pdf$/i, '');

// Trailing-edge debounce. `fn` is always called without arguments;
// `flush()` runs a pending call at once and hands back its result (the
// promise of an asynchronous `fn`), so callers can wait for the write.
export function debounce(fn, ms) {
  let timer = null;
  const d = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => { timer = null; fn(); }, ms);
  };
  d.flush = () => {
    if (timer === null) return undefined;
    clearTimeout(timer);
    timer = null;
    return fn();
  };
  d.pending = () => timer !== null;
  return d;
}

// Two-lane hash over UTF-16 code units: an FNV-1a lane and a multiplicative
// lane, each written in hex without padding. Used for document ids, so the
// result must stay stable across versions: notes files are named by it.
export function hash(s) {
  let a = 0x811c9dc5;
  let b = 0x1b873593;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    a = Math.imul(a ^ c, 16777619) >>> 0;
    b = (Math.imul((b + c) >>> 0, 0x85ebca6b) ^ (b >>> 13)) >>> 0;
  }
  return a.toString(16) + b.toString(16);
}
