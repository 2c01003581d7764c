// The page's own reading of a PDF for PDF.js: both ends asked for at once,
// the parser's requests answered from the kept tail (grown down over a
// range just before it), and a range that fails while the document opens
// failing the open, later retried. fetch is a stand-in serving a file from
// memory as the host serves ranges.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readEnds, rangeTransport, totalOf, HEAD_BYTES, TAIL_BYTES } from '../../pdf/web/src/ui/pdfbytes.js';

const SIZE = 4 * 1048576 + 12345;
const FILE = Uint8Array.from({ length: SIZE }, (_, i) => (i * 7 + (i >> 9)) & 255);

// A host answering Range requests for FILE, or `status` for every request
// while `down` holds; each request is logged.
function host() {
  const h = { log: [], down: false, status: 404 };
  globalThis.fetch = async (url, o) => {
    const range = o.headers.Range.slice(6);
    h.log.push(range);
    if (h.down) return { status: h.status, headers: { get: () => null }, arrayBuffer: async () => new ArrayBuffer(0) };
    let [a, b] = range.split('-');
    if (a === '') { a = SIZE - Number(b); b = SIZE - 1; }
    a = Number(a); b = Math.min(Number(b), SIZE - 1);
    const bytes = FILE.slice(a, b + 1);
    return { status: 206, headers: { get: (n) => (n === 'Content-Range' ? `bytes ${a}-${b}/${SIZE}` : null) }, arrayBuffer: async () => bytes.buffer };
  };
  return h;
}

// PDF.js's transport class as far as the page uses it.
const lib = {
  PDFDataRangeTransport: class {
    constructor(length, initialData) { this.length = length; this.initialData = initialData; this.got = []; }
    onDataRange(begin, chunk) { this.got.push([begin, Uint8Array.from(chunk)]); }
  },
};

const until = async (f) => { for (let i = 0; i < 500 && !f(); i++) await new Promise((r) => { setTimeout(r, 5); }); assert.ok(f()); };
const same = (begin, chunk) => chunk.every((v, i) => v === FILE[begin + i]);

test('Content-Range totals', () => {
  for (const [h, n] of [['bytes 0-9/100', 100], [' bytes 5-5/6 ', 6], ['bytes */100', NaN], ['', NaN], [null, NaN], ['bytes 0-9/x', NaN]]) {
    assert.equal(totalOf(h), n, String(h));
  }
});

test('both ends at once; the trailer and a range just before the tail cost one request', async () => {
  const h = host();
  const e = await readEnds('/f').ends;
  assert.deepEqual(h.log, ['0-' + (HEAD_BYTES - 1), '-' + TAIL_BYTES], 'head and tail asked for together');
  assert.equal(e.size, SIZE);
  assert.ok(e.head.length === HEAD_BYTES && same(0, e.head));
  const src = rangeTransport(lib, e);
  const t = src.transport;
  assert.equal(t.length, SIZE);
  const C = 131072;
  const last = Math.floor(SIZE / C) * C;
  t.requestDataRange(last, SIZE);
  await until(() => t.got.length === 1);
  assert.equal(h.log.length, 2, 'the last chunk came from the kept tail');
  // Three chunks below the tail: one request reaches up to it, and the
  // next two chunks are answered from memory.
  const low = last - 3 * C;
  t.requestDataRange(low, low + C);
  await until(() => t.got.length === 2);
  t.requestDataRange(low + C, low + 2 * C);
  t.requestDataRange(low + 2 * C, low + 3 * C);
  await until(() => t.got.length === 4);
  assert.equal(h.log.length, 3, h.log.join(' '));
  for (const [begin, chunk] of t.got) assert.ok(same(begin, chunk), 'bytes at ' + begin);
  assert.deepEqual(t.got.map(([b, c]) => [b, c.length]), [[last, SIZE - last], [low, C], [low + C, C], [low + 2 * C, C]]);
  // Far from the tail only the asked range is read.
  t.requestDataRange(C * 4, C * 5);
  await until(() => t.got.length === 5);
  assert.equal(h.log.at(-1), `${C * 4}-${C * 5 - 1}`);
});

test('a failed end rejects with the host status; a range failing while opening fails the open, later it is retried', async () => {
  const h = host();
  h.down = true;
  h.status = 403;
  await assert.rejects(readEnds('/f').ends, (e) => e.name === 'UnexpectedResponseException' && e.status === 403);
  h.down = false;
  const e = await readEnds('/f').ends;
  let src = rangeTransport(lib, e);
  h.down = true;
  h.status = 404;
  src.transport.requestDataRange(131072 * 4, 131072 * 5);
  const late = new Promise((r, j) => { setTimeout(() => j(new Error('the open did not fail')), 3000).unref(); });
  await assert.rejects(Promise.race([src.failed, late]), (x) => x.status === 404);
  src = rangeTransport(lib, e);
  src.opened();
  src.transport.requestDataRange(131072 * 4, 131072 * 5);
  await until(() => h.log.length >= 8);
  assert.equal(src.transport.got.length, 0);
  h.down = false;
  await until(() => src.transport.got.length === 1);
  assert.ok(same(131072 * 4, src.transport.got[0][1]));
  // A closed document asks for nothing more.
  h.down = true;
  src.transport.requestDataRange(131072 * 6, 131072 * 7);
  src.transport.abort();
  const n = h.log.length;
  await new Promise((r) => { setTimeout(r, 400); });
  assert.equal(h.log.length, n);
});
