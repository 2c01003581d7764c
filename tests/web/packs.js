// Items packed for the band workers, by the program's own steps.
import assert from 'node:assert/strict';
import { packedSize, packOne, stringTable, eachPacked } from '../../pdf/web/src/core/inkpack.js';

// A list packed as the band and region workers' senders pack it
// (view/bands.js, view/regionwork.js), and read back as the workers do.
export function pack(items) {
  let n = 0;
  for (const it of items) n += packedSize(it);
  const buf = new Float64Array(n), t = stringTable();
  let o = 0;
  for (const it of items) if (packedSize(it)) o = packOne(buf, o, it, t);
  assert.equal(o, n, 'each item takes the room it was measured at');
  return { buf, strs: t.strs };
}
export const unpack = (buf, strs) => {
  const out = [];
  eachPacked(buf, strs, (it) => out.push(it));
  return out;
};

