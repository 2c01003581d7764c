// Crash safety: the serve program is killed with SIGKILL at random moments
// while notes, settings and exported copies are being written, then
// started again over the same folders. After every kill each file must hold
// the whole of one body that was sent for it, never a mix or a cut, and
// never one older than the last save the server acknowledged.
//
// ZV_CRASH_KILLS sets the number of kills (default 300); ZV_CRASH_SEED the
// random seed (default: the time, printed).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import * as H from '../api/harness.js';

const KILLS = Number(process.env.ZV_CRASH_KILLS || 300);
const SEED = Number(process.env.ZV_CRASH_SEED || Date.now() % 1e9);

// A small seeded generator, so that a failing run can be repeated.
function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x / 0x100000000;
  };
}

// Body number `v` of a target: a header naming both, then bytes that
// depend on them, so that a file's content tells which body it is and
// whether it is whole.
function body(target, v, size) {
  const head = Buffer.from(`${target}#${v}#${size}#`);
  const seed = crypto.createHash('sha256').update(`${target}#${v}`).digest().readUInt32LE(0);
  return Buffer.concat([head, H.bytes(size, seed)]);
}

function whichBody(target, content) {
  const m = /^([^#]+)#(\d+)#(\d+)#/.exec(content.subarray(0, 200).toString('latin1'));
  if (!m || m[1] !== target) return null;
  const v = Number(m[2]);
  return body(target, v, Number(m[3])).equals(content) ? v : null;
}

test(`${KILLS} kills during writes leave no torn or lost file`, { skip: H.WINE && 'SIGKILL of a Linux process' }, async (t) => {
  t.diagnostic(`seed ${SEED}`);
  const rand = rng(SEED);
  const base = H.tmpDir('zv-crash');
  const srcDir = path.join(base, 'belgeler-disi');
  fs.mkdirSync(srcDir);
  fs.writeFileSync(path.join(srcDir, 'ders.pdf'), '%PDF-1.4 source');
  const appdata = path.join(base, 'appdata', 'Zenvar PDF');
  const docs = path.join(base, 'profile', 'Documents', 'Zenvar PDF');

  // Target -> how it is written and where it lands.
  const targets = {
    'notes-a': { file: path.join(appdata, 'notlar', 'a.json'), call: ['notes', { id: 'a' }] },
    'notes-b': { file: path.join(appdata, 'notlar', 'b.json'), call: ['notes', { id: 'b' }] },
    state: { file: path.join(appdata, 'state.json'), call: ['state', {}] },
    beside: { file: path.join(srcDir, 'ders - çizimli.pdf'), call: ['export', { name: 'ders - çizimli.pdf', src: path.join(srcDir, 'ders.pdf') }] },
    docs: { file: path.join(docs, 'tahta.pdf'), call: ['export', { name: 'tahta.pdf' }] },
  };
  const sent = {}; // highest body number sent
  const acked = {}; // highest body number the server acknowledged
  for (const k of Object.keys(targets)) { sent[k] = 0; acked[k] = 0; }

  let torn = 0;
  let lost = 0;
  let leftovers = 0;
  for (let kill = 0; kill < KILLS; kill++) {
    const srv = await H.start({ dir: base });
    let alive = true;
    // One writer per target, each save after the last one settled, as the
    // page chains its saves.
    const writers = Object.entries(targets).map(async ([k, { call }]) => {
      while (alive) {
        const v = ++sent[k];
        const size = 1 + Math.floor(rand() * rand() * 400000);
        try {
          const r = await srv.api(call[0], call[1], { method: 'POST', body: body(k, v, size) });
          if (r.status === 200) acked[k] = Math.max(acked[k], v);
          else assert.fail(`${k}: status ${r.status} ${r.text}`);
        } catch (e) {
          if (e.code === 'ERR_ASSERTION') throw e;
          return; // the server is gone
        }
      }
    });
    await new Promise((r) => setTimeout(r, rand() * 60));
    srv.child.kill('SIGKILL');
    await srv.exit;
    alive = false;
    await Promise.all(writers);

    for (const [k, { file }] of Object.entries(targets)) {
      if (!fs.existsSync(file)) {
        if (acked[k] > 0) lost++;
        assert.equal(acked[k], 0, `${k}: acknowledged body ${acked[k]} lost (kill ${kill})`);
        continue;
      }
      const v = whichBody(k, fs.readFileSync(file));
      if (v === null) torn++;
      assert.notEqual(v, null, `${k}: not one whole body (kill ${kill})`);
      if (v < acked[k]) lost++;
      assert.ok(v >= acked[k] && v <= sent[k], `${k}: holds body ${v}, acknowledged ${acked[k]}, sent ${sent[k]} (kill ${kill})`);
      // A later run sees the file as the last state it saw.
      acked[k] = v;
    }
    for (const d of [path.join(appdata, 'notlar'), appdata, srcDir, docs]) {
      for (const f of H.listTmp(d)) {
        leftovers++;
        fs.rmSync(path.join(d, f), { force: true });
      }
    }
  }
  t.diagnostic(`${KILLS} kills: ${torn} torn, ${lost} lost; ${leftovers} temporary files left by kills`);
  const writes = Object.values(sent).reduce((a, b) => a + b, 0);
  t.diagnostic(`${writes} writes started`);
});
