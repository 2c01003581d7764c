// The annotated copy as an incremental update of the source: the source's
// bytes as they are, then the objects that the ink changed or added and one
// cross-reference section whose /Prev points back to the source's newest
// one. Only the objects that the pages with ink need are read (through the
// source's cross-reference table or stream, from object streams too), so
// the copy costs what the ink costs, not what the document does.
//
// Objects are pdf-lib's, parsed by its object parser into a context of
// their own that reads a missing object on first lookup; the ink is drawn
// with the same library calls as a copy written whole. A source this cannot
// read as its cross-reference says (a damaged or reconstructed table, an
// object that is not where it is listed, encryption) throws NotAppendable,
// and the caller writes the copy whole. No DOM: the library is handed in.

export class NotAppendable extends Error {}

const fail = (why) => { throw new NotAppendable(why); };

const latin1 = (b, from, to) => {
  let s = '';
  for (let i = from; i < to; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, Math.min(to, i + 0x8000)));
  return s;
};

// Offset of the first `word` in b at or after `from`, or -1.
function find(b, word, from, to = b.length) {
  const c0 = word.charCodeAt(0);
  for (let i = b.indexOf(c0, from); i >= 0 && i + word.length <= to; i = b.indexOf(c0, i + 1)) {
    let k = 1;
    while (k < word.length && b[i + k] === word.charCodeAt(k)) k++;
    if (k === word.length) return i;
  }
  return -1;
}

// The offset that the last `startxref` names.
function lastStartxref(b) {
  const from = Math.max(0, b.length - 2048);
  const tail = latin1(b, from, b.length);
  const at = tail.lastIndexOf('startxref');
  const m = at >= 0 && /^startxref\s+(\d+)\s+%%EOF/.exec(tail.slice(at));
  if (!m) fail('no startxref at the end');
  return Number(m[1]);
}

// Cross-reference streams are often written with a PNG predictor (qpdf,
// Ghostscript), which the library's decoding leaves in place: each row is
// a filter byte and `columns` bytes, each byte told by its left, upper and
// upper-left neighbours.
function unpredict(L, dict, data, row) {
  const parms = dict.lookup(L.PDFName.of('DecodeParms'));
  if (!(parms instanceof L.PDFDict)) return data;
  const pred = parms.lookup(L.PDFName.of('Predictor'));
  const p = pred instanceof L.PDFNumber ? pred.asNumber() : 1;
  if (p < 10) {
    if (p === 1) return data;
    fail('predictor ' + p);
  }
  const col = parms.lookup(L.PDFName.of('Columns'));
  const cols = col instanceof L.PDFNumber ? col.asNumber() : 1;
  if (cols !== row) fail('predictor columns');
  const rows = Math.floor(data.length / (cols + 1));
  const out = new Uint8Array(rows * cols);
  for (let r = 0; r < rows; r++) {
    const f = data[r * (cols + 1)];
    for (let c = 0; c < cols; c++) {
      const x = data[r * (cols + 1) + 1 + c];
      const a = c ? out[r * cols + c - 1] : 0, b = r ? out[(r - 1) * cols + c] : 0, d = r && c ? out[(r - 1) * cols + c - 1] : 0;
      let v;
      if (f === 0) v = x;
      else if (f === 1) v = x + a;
      else if (f === 2) v = x + b;
      else if (f === 3) v = x + ((a + b) >> 1);
      else if (f === 4) {
        const q = a + b - d, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - d);
        v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : d);
      } else fail('PNG filter ' + f);
      out[r * cols + c] = v & 255;
    }
  }
  return out;
}

// Source objects: the cross-reference entries of every section, newest
// first, and the trailer of the newest.
class Source {
  constructor(L, bytes) {
    this.L = L;
    this.b = bytes;
    this.entries = new Map();      // object number -> { type, offset, gen } | { type: 2, stm, idx }
    this.streams = new Map();      // object stream number -> { data, first, at }
    this.ctx = L.PDFContext.create();
    this.snaps = new Map();        // ref -> text when read, null for streams
    this.startxref = lastStartxref(bytes);
    this.readSections();
    this.lazy();
  }

  // Section chain from the newest; every entry kept from the newest
  // section that lists it.
  readSections() {
    const seen = new Set();
    const todo = [this.startxref];
    while (todo.length) {
      let at = todo.shift();
      if (seen.has(at) || seen.size > 256) fail('cross-reference loop');
      while (at < this.b.length && (this.b[at] === 0x20 || this.b[at] === 0x0a || this.b[at] === 0x0d)) at++;
      seen.add(at);
      const t = this.b[at] === 0x78 /* x */ ? this.classic(at) : this.xrefStream(at);
      if (!this.trailer) {
        this.trailer = t;
        this.classicNewest = this.b[at] === 0x78;
      }
      if (t.get(this.L.PDFName.of('Encrypt'))) fail('encrypted');
      const more = t.get(this.L.PDFName.of('XRefStm'));
      if (more) todo.push(this.num(more));
      const prev = t.get(this.L.PDFName.of('Prev'));
      if (prev) todo.push(this.num(prev));
    }
    const size = this.trailer.get(this.L.PDFName.of('Size'));
    this.size = size ? this.num(size) : 0;
    for (const n of this.entries.keys()) if (n >= this.size) this.size = n + 1;
    if (!this.trailer.get(this.L.PDFName.of('Root'))) fail('no Root');
    this.ctx.largestObjectNumber = this.size - 1;
  }

  num(v) {
    if (!(v instanceof this.L.PDFNumber)) fail('not a number: ' + v);
    return v.asNumber();
  }

  keep(n, e) {
    if (!this.entries.has(n)) this.entries.set(n, e);
  }

  // A cross-reference table: "xref", subsections of "start count" and
  // count entries of offset, generation and n or f; then the trailer.
  classic(at) {
    const end = find(this.b, 'trailer', at);
    if (end < 0) fail('table without trailer');
    const t = latin1(this.b, at + 4, end).trim().split(/\s+/);
    for (let i = 0; i < t.length;) {
      const start = Number(t[i]), count = Number(t[i + 1]);
      if (!Number.isInteger(start) || !Number.isInteger(count) || i + 2 + count * 3 > t.length) fail('table broken');
      i += 2;
      for (let k = 0; k < count; k++, i += 3) {
        const kind = t[i + 2];
        if (kind === 'n') this.keep(start + k, { type: 1, offset: Number(t[i]), gen: Number(t[i + 1]) });
        else if (kind === 'f') this.keep(start + k, { type: 0 });
        else fail('table entry ' + kind);
      }
    }
    const d = this.L.PDFObjectParser.forBytes(this.b.subarray(end + 7), this.ctx).parseObject();
    if (!(d instanceof this.L.PDFDict)) fail('trailer not a dictionary');
    return d;
  }

  // A cross-reference stream: its dictionary is the trailer.
  xrefStream(at) {
    const s = this.parseAt(at, null);
    const { L } = this;
    if (!(s instanceof L.PDFRawStream) || s.dict.get(L.PDFName.of('Type')) !== L.PDFName.of('XRef')) fail('no cross-reference at ' + at);
    const w = s.dict.lookup(L.PDFName.of('W'), L.PDFArray).asArray().map((v) => this.num(v));
    if (w.length !== 3) fail('W');
    const index = s.dict.get(L.PDFName.of('Index'));
    const runs = index ? index.asArray().map((v) => this.num(v)) : [0, this.num(s.dict.get(L.PDFName.of('Size')))];
    const data = unpredict(L, s.dict, L.decodePDFRawStream(s).decode(), w[0] + w[1] + w[2]);
    const field = (p, n, dflt) => {
      if (!n) return dflt;
      let v = 0;
      for (let k = 0; k < n; k++) v = v * 256 + data[p + k];
      return v;
    };
    const row = w[0] + w[1] + w[2];
    let p = 0;
    for (let r = 0; r < runs.length; r += 2) {
      for (let k = 0; k < runs[r + 1]; k++, p += row) {
        if (p + row > data.length) fail('cross-reference stream short');
        const type = field(p, w[0], 1), a = field(p + w[0], w[1], 0), c = field(p + w[0] + w[1], w[2], 0);
        const n = runs[r] + k;
        if (type === 0) this.keep(n, { type: 0 });
        else if (type === 1) this.keep(n, { type: 1, offset: a, gen: c });
        else if (type === 2) this.keep(n, { type: 2, stm: a, idx: c });
      }
    }
    return s.dict;
  }

  // The object at offset `at`, which must be `ref` (any object when ref is
  // null).
  parseAt(at, ref) {
    if (!(at >= 0 && at < this.b.length)) fail('offset outside the file');
    const head = latin1(this.b, at, Math.min(this.b.length, at + 40));
    const m = /^\s*(\d+)\s+(\d+)\s+obj\b/.exec(head);
    if (!m) fail('no object at ' + at);
    if (ref && (Number(m[1]) !== ref.objectNumber || Number(m[2]) !== ref.generationNumber)) fail('object ' + ref + ' not at ' + at);
    return this.L.PDFObjectParser.forBytes(this.b.subarray(at + m[0].length), this.ctx).parseObject();
  }

  objectStream(n) {
    if (!this.streams.has(n)) {
      const { L } = this;
      const e = this.entries.get(n);
      if (!e || e.type !== 1) fail('object stream ' + n + ' missing');
      const s = this.parseAt(e.offset, L.PDFRef.of(n, e.gen));
      if (!(s instanceof L.PDFRawStream)) fail('object stream ' + n + ' is no stream');
      const data = L.decodePDFRawStream(s).decode();
      const first = this.num(s.dict.lookup(L.PDFName.of('First')));
      const count = this.num(s.dict.lookup(L.PDFName.of('N')));
      const t = latin1(data, 0, first).trim().split(/\s+/).map(Number);
      if (t.length < count * 2) fail('object stream ' + n + ' header');
      const at = new Map();
      for (let k = 0; k < count; k++) at.set(t[2 * k], t[2 * k + 1]);
      this.streams.set(n, { data, first, at });
    }
    return this.streams.get(n);
  }

  read(ref) {
    const e = this.entries.get(ref.objectNumber);
    if (!e || e.type === 0) return undefined;
    if (e.type === 1) return e.gen === ref.generationNumber ? this.parseAt(e.offset, ref) : undefined;
    if (ref.generationNumber !== 0) return undefined;
    const os = this.objectStream(e.stm);
    const off = os.at.get(ref.objectNumber);
    if (off === undefined) fail('object ' + ref + ' not in its stream');
    return this.L.PDFObjectParser.forBytes(os.data.subarray(os.first + off), this.ctx).parseObject();
  }

  // Every lookup of the context reads a source object the first time it is
  // asked for, and notes its text to tell later whether it changed.
  lazy() {
    const src = this;
    const objects = this.ctx.indirectObjects;
    const get = Map.prototype.get, has = Map.prototype.has;
    objects.get = function (ref) {
      if (!has.call(this, ref) && ref.objectNumber < src.size && !src.snaps.has(ref)) {
        const obj = src.read(ref);
        src.snaps.set(ref, obj === undefined || obj instanceof src.L.PDFStream ? null : obj.toString());
        if (obj !== undefined) src.ctx.assign(ref, obj);
      }
      return get.call(this, ref);
    };
    this.raw = (ref) => get.call(objects, ref);
  }

  // The page object of a PDF.js page reference.
  page(ref) {
    const leaf = this.ctx.lookup(this.L.PDFRef.of(ref.num, ref.gen));
    if (!(leaf instanceof this.L.PDFPageLeaf)) fail('page ' + ref.num + ' not found');
    return leaf;
  }

  // Sets a page's /Rotate.
  turn(leaf, degrees) {
    leaf.set(this.L.PDFName.of('Rotate'), this.L.PDFNumber.of(degrees));
  }

  // What the update writes: new objects and source objects whose text
  // changed, by object number.
  changed() {
    const out = [];
    for (const [ref, obj] of this.ctx.indirectObjects) {
      const snap = this.snaps.get(ref);
      const fresh = ref.objectNumber >= this.size;
      if (fresh || (snap !== null && snap !== undefined && obj.toString() !== snap)) out.push([ref, obj]);
    }
    return out.sort((a, b) => a[0].objectNumber - b[0].objectNumber);
  }
}

const ascii = (s) => {
  const b = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i);
  return b;
};

function objectBytes(ref, obj) {
  const head = ascii(`${ref.objectNumber} ${ref.generationNumber} obj\n`);
  const tail = ascii('\nendobj\n');
  const out = new Uint8Array(head.length + obj.sizeInBytes() + tail.length);
  out.set(head, 0);
  const n = obj.copyBytesInto(out, head.length);
  out.set(tail, head.length + n);
  return out;
}

// Consecutive object numbers as [first, count] runs.
function runs(nums) {
  const out = [];
  for (const n of nums) {
    const last = out[out.length - 1];
    if (last && last[0] + last[1] === n) last[1]++;
    else out.push([n, 1]);
  }
  return out;
}

// The trailer entries that carry over to the update.
function carried(src) {
  return ['Root', 'Info', 'ID'].map((k) => {
    const v = src.trailer.get(src.L.PDFName.of(k));
    return v ? ` /${k} ${v.toString()}` : '';
  }).join('');
}

// A table section and trailer at offset `at` for entries [ref, offset].
function classicSection(src, written, at) {
  const lines = ['xref'];
  const byNum = new Map(written.map(([ref, off]) => [ref.objectNumber, [ref, off]]));
  for (const [first, count] of runs(written.map(([ref]) => ref.objectNumber))) {
    lines.push(`${first} ${count}`);
    for (let n = first; n < first + count; n++) {
      const [ref, off] = byNum.get(n);
      lines.push(`${String(off).padStart(10, '0')} ${String(ref.generationNumber).padStart(5, '0')} n `);
    }
  }
  const size = Math.max(src.size, src.ctx.largestObjectNumber + 1);
  lines.push('trailer', `<< /Size ${size} /Prev ${src.startxref}${carried(src)} >>`, 'startxref', String(at), '%%EOF', '');
  return ascii(lines.join('\n'));
}

// A cross-reference stream at offset `at`, listing itself too.
function streamSection(src, written, at) {
  const self = src.ctx.nextRef();
  const all = [...written, [self, at]];
  if (at > 0xffffffff) fail('file too large for this section');
  const data = new Uint8Array(all.length * 7);
  all.forEach(([ref, off], i) => {
    const p = i * 7;
    data[p] = 1;
    data[p + 1] = off >>> 24; data[p + 2] = (off >>> 16) & 255; data[p + 3] = (off >>> 8) & 255; data[p + 4] = off & 255;
    data[p + 5] = ref.generationNumber >> 8; data[p + 6] = ref.generationNumber & 255;
  });
  const index = runs(all.map(([ref]) => ref.objectNumber)).flat().join(' ');
  const size = Math.max(src.size, self.objectNumber + 1);
  const head = ascii(`${self.objectNumber} 0 obj\n<< /Type /XRef /Size ${size} /W [1 4 2] /Index [${index}] /Prev ${src.startxref}` +
    `${carried(src)} /Length ${data.length} >>\nstream\n`);
  const tail = ascii(`\nendstream\nendobj\nstartxref\n${at}\n%%EOF\n`);
  const out = new Uint8Array(head.length + data.length + tail.length);
  out.set(head, 0);
  out.set(data, head.length);
  out.set(tail, head.length + data.length);
  return out;
}

// Opens the source for an update: { ctx, page(ref), turn(page, degrees), finish() }. finish
// gives the bytes of the updated file; the section is of the kind the
// source's newest one is.
export function openUpdate(L, bytes) {
  const src = new Source(L, bytes);
  return {
    ctx: src.ctx,
    page: (ref) => src.page(ref),
    turn: (leaf, degrees) => src.turn(leaf, degrees),
    finish() {
      const parts = [];
      let at = bytes.length;
      const last = bytes[bytes.length - 1];
      if (last !== 0x0a && last !== 0x0d) { parts.push(ascii('\n')); at++; }
      const written = [];
      for (const [ref, obj] of src.changed()) {
        const chunk = objectBytes(ref, obj);
        written.push([ref, at]);
        parts.push(chunk);
        at += chunk.length;
      }
      if (!written.length) fail('nothing to write');
      parts.push(src.classicNewest ? classicSection(src, written, at) : streamSection(src, written, at));
      const out = new Uint8Array(parts.reduce((n, p) => n + p.length, bytes.length));
      out.set(bytes, 0);
      let p = bytes.length;
      for (const c of parts) { out.set(c, p); p += c.length; }
      return out;
    },
  };
}
