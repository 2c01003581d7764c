// A page's items packed into one Float64Array and a table of strings, to
// hand them to a worker in one transfer rather than cloning thousands of
// objects; and unpacked there into items that draw exactly as the stored
// ones (every number keeps all its 64 bits). Pure: no DOM.
//
// Per item, in the array:
//   stroke  0, tool, colour, w, d, length of p, p...
//   shape   1, kind, colour, w, x1, y1, x2, y2
//   text    2, colour, x, y, s, text
// tool and kind are indices into INK_TOOLS and SHAPES; colour and text
// indices into the string table. Malformed items, which draw nothing, are left out.
import { wellFormed, SHAPES } from './ink.js';
import { valuesOf } from './points.js';
import { INK_TOOLS } from './tooltable.js';

const sizeOf = (it) => (it.t === 's' ? 6 + it.p.length : it.t === 'sh' ? 8 : 6);

// The numbers item `it` takes in a pack: 0 for a malformed one.
export const packedSize = (it) => (wellFormed(it) ? sizeOf(it) : 0);

// A table of strings shared by packs: `index(s)` gives the place of s in
// `strs`, adding it when new.
export function stringTable() {
  const strs = [], at = new Map();
  const index = (s) => {
    let i = at.get(s);
    if (i === undefined) { i = strs.length; strs.push(s); at.set(s, i); }
    return i;
  };
  return { strs, index };
}

// Writes well-formed item `it` into `buf` at `o`, its strings into table
// `t`; answers the offset after it.
export function packOne(buf, o, it, t) {
  if (it.t === 's') {
    buf[o] = 0; buf[o + 1] = INK_TOOLS.indexOf(it.tool); buf[o + 2] = t.index(it.c);
    buf[o + 3] = it.w; buf[o + 4] = it.d; buf[o + 5] = it.p.length;
    buf.set(valuesOf(it.p), o + 6);
  } else if (it.t === 'sh') {
    buf[o] = 1; buf[o + 1] = SHAPES.indexOf(it.k); buf[o + 2] = t.index(it.c); buf[o + 3] = it.w;
    buf.set(it.a, o + 4);
  } else {
    buf[o] = 2; buf[o + 1] = t.index(it.c); buf[o + 2] = it.x; buf[o + 3] = it.y; buf[o + 4] = it.s;
    buf[o + 5] = t.index(it.tx);
  }
  return o + sizeOf(it);
}

// The items again, one at a time, to f; a stroke's points are a view into
// `buf`. Each item can be let go once f returns, so a worker drawing a pack
// holds one item at a time rather than thousands.
export function eachPacked(buf, strs, f) {
  for (let o = 0; o < buf.length;) {
    const t = buf[o];
    if (t === 0) {
      const len = buf[o + 5];
      f({ t: 's', tool: INK_TOOLS[buf[o + 1]], c: strs[buf[o + 2]], w: buf[o + 3], d: buf[o + 4], p: buf.subarray(o + 6, o + 6 + len) });
      o += 6 + len;
    } else if (t === 1) {
      f({ t: 'sh', k: SHAPES[buf[o + 1]], a: Array.from(buf.subarray(o + 4, o + 8)), c: strs[buf[o + 2]], w: buf[o + 3] });
      o += 8;
    } else {
      f({ t: 't', x: buf[o + 2], y: buf[o + 3], s: buf[o + 4], c: strs[buf[o + 1]], tx: strs[buf[o + 5]] });
      o += 6;
    }
  }
}
