// A PDF's bytes for PDF.js, asked for by the page itself.
//
// Left to itself, PDF.js asks for the whole file first, drops that answer
// once it has seen that ranges are served, then asks for one range at a
// time as its parser finds it needs the next: the trailer at the end, then
// the objects it names, each request waiting for the one before. Here the
// head and the tail of the file are asked for together, as soon as the open
// starts (beside the notes and before PDF.js is even loaded): the head goes
// to PDF.js as its first data, and the tail answers the parser's requests
// for the trailer and the cross-reference data without a round trip. What
// lies between is fetched range by range as PDF.js asks for it.
//
// A range that cannot be read while the document opens fails the open with
// the host's status, as PDF.js's own loader would; one that fails later (a
// stick pulled out) is asked for again now and then until it comes or the
// document is closed, so its pages are drawn once the file is back.

export const HEAD_BYTES = 262144;
export const TAIL_BYTES = 262144;
const RETRY_MS = [200, 1000, 3000];

// A reply that is not the part asked for. Named as PDF.js names its own
// failed responses, so an open tells the causes apart the same way.
function badReply(status) {
  return Object.assign(new Error('HTTP ' + status), { name: 'UnexpectedResponseException', status });
}

// The whole file's length from a Content-Range header, NaN without one.
export function totalOf(contentRange) {
  const m = /^bytes \d+-\d+\/(\d+)$/.exec(String(contentRange || '').trim());
  return m ? Number(m[1]) : NaN;
}

// The bytes `range` ("0-1023", "-4096") of the file at `url`.
async function part(url, range, signal) {
  const r = await fetch(url, { headers: { Range: 'bytes=' + range }, signal, cache: 'no-store' });
  if (r.status !== 206) throw badReply(r.status);
  const size = totalOf(r.headers.get('Content-Range'));
  if (!Number.isFinite(size)) throw badReply(r.status);
  return { size, bytes: new Uint8Array(await r.arrayBuffer()) };
}

// Starts reading both ends of the PDF at `url`. `ends` resolves with the
// file's length, its head (from byte 0) and its tail (from `tailAt`);
// `abort` drops both requests.
export function readEnds(url) {
  const ctl = new AbortController();
  const head = part(url, '0-' + (HEAD_BYTES - 1), ctl.signal);
  const tail = part(url, '-' + TAIL_BYTES, ctl.signal);
  const ends = Promise.all([head, tail]).then(([h, t]) => {
    // A file that changed between the two answers: its tail is not used.
    const ok = t.size === h.size;
    return { url, size: h.size, head: h.bytes, tail: ok ? t.bytes : new Uint8Array(0), tailAt: ok ? t.size - t.bytes.length : h.size };
  });
  // A failed end is reported by whoever awaits `ends`; the other's failure
  // is the same one.
  head.catch(() => {});
  tail.catch(() => {});
  ends.catch(() => {});
  return { ends, abort: () => ctl.abort() };
}

// The part [begin, end) of the kept tail, or null where it is not all there.
export function fromTail(e, begin, end) {
  if (begin < e.tailAt || end > e.tailAt + e.tail.length || end <= begin) return null;
  return e.tail.subarray(begin - e.tailAt, end - e.tailAt);
}

// What to fetch for PDF.js's request [begin, end): a range that ends a
// little before the kept tail is fetched up to it, and the tail grows down
// over it. TeX's PDFs keep their object streams and fonts in the last part
// of the file, and the parser asks for them one range after another; the
// kept tail grows at most to TAIL_MAX.
export const READ_AHEAD = 524288;
export const TAIL_MAX = 2097152;
export function fetchSpan(e, begin, end) {
  const gap = e.tailAt - end;
  if (gap < 0 || gap > READ_AHEAD || begin >= e.tailAt || e.tailAt + e.tail.length - begin > TAIL_MAX) return { begin, end, grow: false };
  return { begin, end: e.tailAt, grow: true };
}

// The tail grown down by `bytes`, read from `at` up to where it began.
export function growTail(e, at, bytes) {
  if (at + bytes.length !== e.tailAt) return;
  const t = new Uint8Array(bytes.length + e.tail.length);
  t.set(bytes, 0);
  t.set(e.tail, bytes.length);
  e.tail = t;
  e.tailAt = at;
}

const wait = (ms) => new Promise((r) => { setTimeout(r, ms); });

// A PDF.js range transport over the ends read by readEnds. `failed`
// rejects when a range cannot be read before `opened()` is called.
export function rangeTransport(lib, e) {
  const ctl = new AbortController();
  const t = new lib.PDFDataRangeTransport(e.size, e.head);
  let opened = false;
  let fail;
  const failed = new Promise((resolve, reject) => { fail = reject; });
  failed.catch(() => {});
  t.requestDataRange = (begin, end) => {
    const kept = fromTail(e, begin, end);
    // PDF.js listens for this range only once this call has returned.
    if (kept) { Promise.resolve().then(() => { if (!ctl.signal.aborted) t.onDataRange(begin, kept); }); return; }
    const span = fetchSpan(e, begin, end);
    (async () => {
      for (let i = 0; ; i++) {
        try {
          const got = await part(e.url, span.begin + '-' + (span.end - 1), ctl.signal);
          if (got.bytes.length !== span.end - span.begin) throw badReply(206);
          if (ctl.signal.aborted) return;
          if (span.grow) {
            growTail(e, span.begin, got.bytes);
            t.onDataRange(begin, fromTail(e, begin, end) || got.bytes.subarray(0, end - begin));
          } else {
            t.onDataRange(begin, got.bytes);
          }
          return;
        } catch (err) {
          if (ctl.signal.aborted) return;
          if (!opened && i >= 1) { fail(err); return; }
          await wait(RETRY_MS[Math.min(i, RETRY_MS.length - 1)]);
          if (ctl.signal.aborted) return;
        }
      }
    })();
  };
  t.abort = () => ctl.abort();
  return { transport: t, failed, opened: () => { opened = true; } };
}
