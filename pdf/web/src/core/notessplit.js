// Reading a notes file as its text arrives, without ever holding all of it
// or all of its values at once.
//
// A page full of pressure strokes makes a notes file of tens of megabytes.
// Parsed in one piece, its text and the values made from it take several
// times that much memory at once, which the process keeps long after. Here
// the text is taken chunk by chunk; the members of the record are found by
// their brackets and quotes, and each page list is parsed a part at a time
// (JSON.parse of the part's items), so that only one part's values and a
// little text are held at any moment.
//
// Only a record of the usual shape is read so: an object whose "ann" member
// is an object of distinct page keys. Anything else (another shape, a
// duplicate key, a syntax error anywhere) makes splitNotes answer false,
// and the caller reads the file whole, as JSON.parse reads it, instead.
// Whatever it accepts gives exactly JSON.parse's values: every value is
// parsed by JSON.parse, and the text between them is checked here.

// Reads the text that `next()` gives chunk by chunk (a promise of a string,
// null at the end). `sink` hears, in the file's order:
//   annStart(head)          the "ann" member begins; `head` is the text of
//                           the members before it ("k":v joined by ',')
//   part(k, items, first)   items of page list k, parsed; first: the list's first part
//   chars(k, s)             the text of page list k, piece by piece, '[' to ']'
//   value(k, v)             page key k holds v, not a list
// Resolves the record's other members, parsed, and whether there was an
// "ann" member: { head, ann }; or false for a record that is not of the
// usual shape or cannot be read (what the sink heard then stands for
// nothing). A part's text is about partChars / 2 to partChars long; one
// found item by item holds at most partItems items.
export async function splitNotes(next, sink, partItems, partChars) {
  let buf = '';        // the text from absolute offset `base` on
  let base = 0;
  let i = 0;           // absolute offset of the next character to read
  let keep = -1;       // absolute offset of the earliest text still needed, or -1
  let ended = false;

  const code = (p) => buf.charCodeAt(p - base);
  const text = (a, b) => buf.slice(a - base, b - base);

  // Takes in at least partChars more of the text where there is as much:
  // chunks may be small, and each taking in copies the text still needed.
  async function more() {
    const got = [];
    for (let n = 0; n < partChars && !ended;) {
      const c = await next();
      if (c === null || c === undefined) ended = true;
      else { got.push(c); n += c.length; }
    }
    if (!got.length) return false;
    const from = keep >= 0 ? Math.min(keep, i) : i;
    buf = buf.slice(from - base) + got.join('');
    base = from;
    return true;
  }

  // The next character that is not white space (its code), -1 at the end.
  async function ws() {
    for (;;) {
      while (i - base < buf.length) {
        const c = code(i);
        if (c !== 32 && c !== 10 && c !== 13 && c !== 9) return c;
        i++;
      }
      if (!(await more())) return -1;
    }
  }

  // ws() on the text at hand: the character's code, -1 where the text at
  // hand ends.
  function blank() {
    while (i - base < buf.length) {
      const c = code(i);
      if (c !== 32 && c !== 10 && c !== 13 && c !== 9) return c;
      i++;
    }
    return -1;
  }

  // End (local) of the string opening at local j, -1 when it runs past the text.
  function stringEnd(s, j) {
    for (let k = j + 1; ;) {
      const q = s.indexOf('"', k);
      if (q < 0) return -1;
      let b = q - 1;
      while (s.charCodeAt(b) === 92) b--;
      if ((q - 1 - b) % 2 === 0) return q + 1;
      k = q + 1;
    }
  }

  // End (local) of the value beginning at local j, -1 when it runs past the
  // text, j itself when no value begins there.
  function valueEnd(s, j) {
    const c = s.charCodeAt(j);
    if (c === 34) return stringEnd(s, j);
    if (c === 123 || c === 91) {
      let depth = 0;
      for (let k = j; k < s.length; k++) {
        const d = s.charCodeAt(k);
        if (d === 34) {
          const e = stringEnd(s, k);
          if (e < 0) return -1;
          k = e - 1;
        } else if (d === 123 || d === 91) depth++;
        else if (d === 125 || d === 93) { if (--depth === 0) return k + 1; }
      }
      return -1;
    }
    let k = j;
    for (; k < s.length; k++) {
      const d = s.charCodeAt(k);
      if (d === 44 || d === 93 || d === 125 || d === 32 || d === 10 || d === 13 || d === 9) return k;
    }
    return -1;
  }

  // The absolute end of the value at i (i is kept meanwhile); null when none
  // is there.
  async function value() {
    const was = keep;
    if (keep < 0 || keep > i) keep = i;
    try {
      for (;;) {
        const e = i - base < buf.length ? valueEnd(buf, i - base) : -1;
        if (e >= 0) return e === i - base ? null : e + base;
        if (!(await more())) return null;
      }
    } finally {
      keep = was;
    }
  }

  // A key and its colon; the key, or null.
  async function key() {
    if ((await ws()) !== 34) return null;
    const e = await value();
    if (e === null) return null;
    const k = JSON.parse(text(i, e));
    i = e;
    if ((await ws()) !== 58) return null;
    i++;
    await ws();
    return k;
  }

  // After a member: true for ',', false for the closing bracket `close`, null otherwise.
  async function after(close) {
    const c = await ws();
    i++;
    return c === 44 ? true : c === close ? false : null;
  }

  // A page list, at i, in parts. A part is cut at the first place past
  // partChars / 2 where its text ends with an item object and the next
  // begins with one ("},{"), or where an object ends the list ("}]"): the
  // text is then not read character by character at all, only given to
  // JSON.parse, which also checks the cut.
  // The text of values that parse as a list of values with a ']' added
  // cannot end inside a string or a nested value, so the cut lies between
  // two of the list's own items. Where no such cut is found in the text at
  // hand (items that are not objects, a cut that does not parse), a part is
  // found item by item instead.
  async function list(k) {
    keep = i;
    i++;
    let first = true;
    const emit = (items, b) => {
      sink.part(k, items, first);
      sink.chars(k, text(keep, b));
      keep = b;
      first = false;
    };
    const parsed = (a, b) => {
      try { return JSON.parse('[' + text(a, b) + ']'); } catch (e) { return null; }
    };
    if ((await ws()) === 93) {
      i++;
      emit([], i - 1);
      sink.chars(k, text(keep, i));
      return true;
    }
    for (;;) {
      const a = i;
      let cut = buf.indexOf('},{', a - base + (partChars >> 1));
      const end = buf.indexOf('}]', a - base);
      if (end >= 0 && end < cut) cut = -1;
      const at = (cut >= 0 ? cut : end) + 1 + base;
      const items = at > base ? parsed(a, at) : null;
      if (items) {
        emit(items, at);
        i = at + 1;
        if (cut >= 0) continue;
        sink.chars(k, text(keep, i));
        return true;
      }
      if (at <= base && buf.length - (a - base) < 2 * partChars && (await more())) continue;
      const got = await itemByItem(k, a, emit);
      if (got !== 1) return !!got;
    }
  }

  // One part of page list k from a, found item by item: 1 once it is handed
  // on and more items follow (i at the next), 2 at the end of the list, 0
  // for text that is not a list.
  async function itemByItem(k, a, emit) {
    let n = 0;
    for (;;) {
      let e = i - base < buf.length ? valueEnd(buf, i - base) : -1;
      if (e >= 0) {
        if (e === i - base) return 0;
        e += base;
      } else {
        e = await value();
        if (e === null) return 0;
      }
      i = e;
      n++;
      let c = blank();
      if (c < 0) c = await ws();
      i++;
      if (c === 93) {
        emit(JSON.parse('[' + text(a, e) + ']'), e);
        sink.chars(k, text(keep, i));
        return 2;
      }
      if (c !== 44) return 0;
      if (n >= partItems || e - a >= partChars) {
        emit(JSON.parse('[' + text(a, e) + ']'), e);
        if (blank() < 0) await ws();
        return 1;
      }
      if (blank() < 0) await ws();
    }
  }

  async function ann() {
    i++;
    const keys = new Set();
    if ((await ws()) === 125) { i++; return true; }
    for (;;) {
      const k = await key();
      if (k === null || keys.has(k)) return false;
      keys.add(k);
      if (code(i) === 91) {
        if (!(await list(k))) return false;
        keep = -1;
      } else {
        const e = await value();
        if (e === null) return false;
        sink.value(k, JSON.parse(text(i, e)));
        i = e;
      }
      const go = await after(125);
      if (go === null) return false;
      if (!go) return true;
    }
  }

  // The record: members other than "ann" kept as text, to be parsed at the end.
  async function record() {
    const head = [];
    let seen = false;
    if ((await ws()) !== 123) return false;
    i++;
    if ((await ws()) === 125) i++;
    else {
      for (;;) {
        await ws();
        const at = i;
        keep = at;
        const k = await key();
        if (k === null) return false;
        if (k === 'ann') {
          if (seen || code(i) !== 123) return false;
          seen = true;
          keep = -1;
          sink.annStart(head.join(','));
          if (!(await ann())) return false;
        } else {
          const e = await value();
          if (e === null) return false;
          head.push(text(at, e));
          keep = -1;
          i = e;
        }
        const go = await after(125);
        if (go === null) return false;
        if (!go) break;
      }
    }
    if ((await ws()) !== -1) return false;
    return { head: JSON.parse('{' + head.join(',') + '}'), ann: seen };
  }

  try {
    return await record();
  } catch (e) {
    return false;
  }
}

// A 53-bit hash of a text, fed piece by piece: add(s) for each piece, then
// end() for the hash (a string). Pieces cut anywhere give the same hash.
// Characters are mixed two at a time, one 32-bit word each.
export function textHash() {
  let h1 = 0xdeadbeef, h2 = 0x41c6ce57, odd = -1, n = 0;
  const mix = (w) => {
    h1 = Math.imul(h1 ^ w, 2654435761);
    h2 = Math.imul(h2 ^ w, 1597334677);
  };
  return {
    add(s) {
      let j = 0;
      n += s.length;
      if (odd >= 0 && s.length) { mix(odd | (s.charCodeAt(0) << 16)); odd = -1; j = 1; }
      // In locals: a fresh worker runs this loop over megabytes of text long
      // before anything else of it is optimised.
      let a = h1, b = h2;
      const m = s.length - 1;
      for (; j < m; j += 2) {
        const w = s.charCodeAt(j) | (s.charCodeAt(j + 1) << 16);
        a = Math.imul(a ^ w, 2654435761);
        b = Math.imul(b ^ w, 1597334677);
      }
      h1 = a;
      h2 = b;
      if (j < s.length) odd = s.charCodeAt(j);
    },
    end() {
      if (odd >= 0) mix(odd);
      mix(n);
      const a = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
      const b = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(a ^ (a >>> 13), 3266489909);
      return String(4294967296 * (2097151 & b) + (a >>> 0));
    },
  };
}
