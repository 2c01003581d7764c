// The fingerprint of a PDF as opening asks for it (`moved`): the first ask
// for a file hashes the whole of it; later asks for the same file, size and
// modification time answer from what was kept. Rounds alternate the two on
// fresh files of each size; node's own SHA-256 of the same bytes is printed
// beside, as what the hashing itself costs on this machine. Prints figures;
// asserts nothing.
//
// Environment: ZV_SERVE (server binary), ZV_BENCH_FP_MIB (sizes, default
// "10,50,200"), ZV_BENCH_FP_ROUNDS (default 5).

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import * as H from '../../tests/api/harness.js';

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

const srv = await H.start();
try {
  for (const size of SIZES) {
    const first = [], kept = [], node = [];
    for (let round = 0; round < ROUNDS; round++) {
      const file = path.join(srv.base, `fp-${size}-${round}.pdf`);
      makeFile(file, size * MiB, round);
      // A file written just now is hashed anew each time: one written a
      // while ago is what is kept.
      const t = Date.now() / 1000 - 60;
      fs.utimesSync(file, t, t);
      for (const [list, what] of [[first, 'first'], [kept, 'kept']]) {
        const t0 = process.hrtime.bigint();
        const r = await srv.api('moved', { path: H.p(file), id: `fbench${size}x${round}` });
        list.push(ms(t0));
        if (r.status !== 200 || !JSON.parse(r.text).fp) throw new Error(`${what}: ${r.status} ${r.text}`);
      }
      const t0 = process.hrtime.bigint();
      crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
      node.push(ms(t0));
      fs.rmSync(file);
    }
    console.log(`${size} MiB: first ask ${figures(first)}; kept ${figures(kept)}; node's SHA-256 ${figures(node)}`);
  }
} finally {
  await srv.stop();
}
