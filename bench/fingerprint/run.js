// The fingerprint of a PDF as opening asks for it (`moved`): the first ask
// for a file hashes the whole of it; later asks for the same file, size and
// modification time answer from what was kept. Rounds alternate the two on
// fresh files of each size; node's own SHA-256 of the same bytes is printed
// beside, as what the hashing itself costs on this machine. Prints figures;
// asserts nothing.
//
// Every round runs on all cores and again on two (taskset): a host started
// on the two cores, and this process (which asks and makes node's hash)
// moved onto the same two for the measured part of the round. The rounds
// alternate all cores, two cores, all cores, ...; a first round of each
// size that is not counted warms the host's and node's hashing alike.
//
// Environment: ZV_SERVE (server binary), ZV_BENCH_FP_MIB (sizes, default
// "10,50,200"), ZV_BENCH_FP_ROUNDS (default 5), ZV_BENCH_PIN (none: no
// pinned rounds; 2,3: other cores).

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import * as H from '../../tests/api/harness.js';
import { cpuSets, wrapOn, pinSelf, pinMissing } from '../lib/pin.js';

const MiB = 1024 * 1024;
const SIZES = String(process.env.ZV_BENCH_FP_MIB || '10,50,200').split(',').map(Number);
const ROUNDS = Number(process.env.ZV_BENCH_FP_ROUNDS || 5);

function makeFile(file, size, seed) {
  const block = crypto.randomBytes(MiB);
  const fd = fs.openSync(file, 'w');
  for (let off = 0; off < size; off += MiB) {
    block.writeUInt32LE(off / MiB + seed * 65536, 0);
    fs.writeSync(fd, block, 0, Math.min(MiB, size - off));
  }
  fs.closeSync(fd);
}

const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const figures = (l) => {
  const s = [...l].sort((a, b) => a - b);
  return `min ${s[0].toFixed(1)} / median ${s[Math.floor(s.length / 2)].toFixed(1)} / max ${s[s.length - 1].toFixed(1)} ms`;
};

// Round n on `set`: a fresh file asked for twice, then node's hash of it.
async function round(set, size, n) {
  const file = path.join(set.srv.base, `fp-${size}-${n}.pdf`);
  makeFile(file, size * MiB, n);
  // A file written just now is hashed anew each time: one written a
  // while ago is what is kept.
  const t = Date.now() / 1000 - 60;
  fs.utimesSync(file, t, t);
  pinSelf(set.cpus);
  try {
    const out = {};
    for (const what of ['first', 'kept']) {
      const t0 = process.hrtime.bigint();
      const r = await set.srv.api('moved', { path: H.p(file), id: `fbench${size}x${n}` });
      out[what] = ms(t0);
      if (r.status !== 200 || !JSON.parse(r.text).fp) throw new Error(`${what}: ${r.status} ${r.text}`);
    }
    const t0 = process.hrtime.bigint();
    crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
    out.node = ms(t0);
    return out;
  } finally {
    pinSelf(null);
    fs.rmSync(file);
  }
}

const why = pinMissing();
if (why) {
  console.error('bench: ' + why);
  process.exit(1);
}
const sets = [];
try {
  for (const set of cpuSets()) sets.push({ ...set, srv: await H.start({ wrap: wrapOn(set.cpus) }) });
  console.log(`${ROUNDS} rounds after one warm-up`);
  for (const size of SIZES) {
    const rows = sets.map(() => ({ first: [], kept: [], node: [] }));
    for (let r = 0; r <= ROUNDS; r++) {
      for (const [k, set] of sets.entries()) {
        const out = await round(set, size, r);
        if (r) for (const [what, v] of Object.entries(out)) rows[k][what].push(v);
      }
    }
    for (const [k, set] of sets.entries()) {
      const { first, kept, node } = rows[k];
      console.log(`${size} MiB, ${set.name}: first ask ${figures(first)}; kept ${figures(kept)}; node's SHA-256 ${figures(node)}`);
    }
  }
} finally {
  for (const set of sets) await set.srv.stop();
}
