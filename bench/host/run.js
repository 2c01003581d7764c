// Host benchmark, zenvar-pdf-serve against nginx on loopback in the same
// run: a large body streamed into `export` against the same body PUT to
// nginx's WebDAV module, in interleaved rounds; then a large PDF served in
// 131072-byte ranges by both with the same request pattern. Prints figures
// (min / median / max) and goals; asserts nothing.
//
// Every round runs on all cores and again with the host and nginx (master
// and workers: two, as `worker_processes auto` gives on a two-core PC)
// pinned to the same two cores (taskset), interleaved: all cores, two
// cores, all cores, ...; within a round ours and nginx take turns. The client is this process itself (a lean socket client, so that
// it is not what limits the figures) and stays on every core. A first
// round that is not counted warms both servers alike.
//
// Environment: ZV_SERVE (server binary), ZV_BENCH_UPLOAD_MIB (default 256),
// ZV_BENCH_UPLOAD_ROUNDS (default 5), ZV_BENCH_FILE_MIB (default 512),
// ZV_BENCH_RANGE_ROUNDS (default 3), ZV_BENCH_CONN (keep-alive
// connections, default 4), NGINX (nginx binary, default from PATH or
// /usr/sbin/nginx), ZV_BENCH_PIN (none: no pinned rounds; 2,3: other cores).

import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import * as H from '../../tests/api/harness.js';
import { cpuSets, cpuCount, commandOn, wrapOn, pinMissing } from '../lib/pin.js';

const MiB = 1024 * 1024;
const RANGE = 131072;
const UPLOAD = Number(process.env.ZV_BENCH_UPLOAD_MIB || 256) * MiB;
const UPLOAD_ROUNDS = Number(process.env.ZV_BENCH_UPLOAD_ROUNDS || 5);
const FILE = Number(process.env.ZV_BENCH_FILE_MIB || 512) * MiB;
const CONN = Number(process.env.ZV_BENCH_CONN || 4);
const ROUNDS = Number(process.env.ZV_BENCH_RANGE_ROUNDS || 3);
const GOAL_RSS_MIB = 32;
const GOAL_RATIO = 0.5;
const GOAL_UPLOAD_RATIO = 1.25; // our median time over nginx's, at most

function vmHWM(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}

function makeFile(file, size) {
  const block = crypto.randomBytes(MiB);
  const fd = fs.openSync(file, 'w');
  for (let off = 0; off < size; off += MiB) {
    block.writeUInt32LE(off / MiB, 0); // no two blocks alike
    fs.writeSync(fd, block, 0, Math.min(MiB, size - off));
  }
  fs.closeSync(fd);
  fs.chmodSync(file, 0o644);
}

// Streams `size` bytes in 1 MiB pieces into one request, honouring
// back-pressure; the time runs from the request to the whole reply. The
// written data is on disk page cache either way: `sync` first, so that no
// run pays for the write-back of the one before.
const uploadChunk = crypto.randomBytes(MiB);
async function upload(port, host, method, urlPath, headers, size) {
  execFileSync('sync');
  function* body() {
    for (let sent = 0; sent < size; sent += MiB) yield uploadChunk.subarray(0, Math.min(MiB, size - sent));
  }
  const t0 = process.hrtime.bigint();
  const reply = await new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, method, path: urlPath,
      headers: { Host: host, ...headers, 'Content-Length': size }, setHost: false, agent: false,
    }, (res) => {
      let t = '';
      res.on('data', (c) => { t += c; });
      res.on('end', () => resolve({ status: res.statusCode, text: t }));
    });
    req.on('error', reject);
    const it = body();
    const pump = () => {
      for (let n = it.next(); !n.done; n = it.next()) {
        if (!req.write(n.value)) { req.once('drain', pump); return; }
      }
      req.end();
    };
    pump();
  });
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  if (reply.status < 200 || reply.status > 299) throw new Error(`${method} ${urlPath} answered ${reply.status}: ${reply.text}`);
  return secs;
}

// CONN keep-alive connections; each asks for the next range of the file in
// turn, one request at a time. A lean socket client, so that the client is
// not what limits the figure. Returns MiB/s.
async function ranges(port, host, urlPath, headers, size) {
  const extra = Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('');
  let next = 0;
  let bytes = 0;
  const worker = () => new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.setNoDelay(true);
    let head = Buffer.alloc(0);
    let want = -1; // body bytes still due for the current reply; -1 while reading its head
    let expect = 0;
    const ask = () => {
      if (next >= size) { sock.end(); resolve(); return; }
      const o = next;
      next += RANGE;
      expect = Math.min(o + RANGE, size) - o;
      want = -1;
      sock.write(`GET ${urlPath} HTTP/1.1\r\nHost: ${host}\r\n${extra}Range: bytes=${o}-${o + expect - 1}\r\n\r\n`);
    };
    sock.on('data', (chunk) => {
      while (chunk.length) {
        if (want < 0) {
          head = Buffer.concat([head, chunk]);
          const end = head.indexOf('\r\n\r\n');
          if (end < 0) return;
          const text = head.subarray(0, end).toString('latin1');
          if (!text.startsWith('HTTP/1.1 206')) { sock.destroy(); reject(new Error(`range answered ${text.split('\r\n')[0]}`)); return; }
          const len = Number(/\r\ncontent-length:\s*(\d+)/i.exec(text)?.[1]);
          if (len !== expect) { sock.destroy(); reject(new Error(`range of ${len} bytes, expected ${expect}`)); return; }
          chunk = head.subarray(end + 4);
          head = Buffer.alloc(0);
          want = len;
        }
        const take = Math.min(want, chunk.length);
        bytes += take;
        want -= take;
        chunk = chunk.subarray(take);
        if (want === 0) { if (chunk.length) { sock.destroy(); reject(new Error('unexpected bytes after a reply')); return; } ask(); }
      }
    });
    sock.on('error', reject);
    sock.on('connect', ask);
  });
  const t0 = process.hrtime.bigint();
  await Promise.all(Array.from({ length: CONN }, worker));
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  if (bytes !== size) throw new Error(`got ${bytes} bytes, expected ${size}`);
  return size / MiB / secs;
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function findNginx() {
  if (process.env.NGINX) return process.env.NGINX;
  for (const p of (process.env.PATH || '').split(':').concat('/usr/sbin', '/sbin')) {
    if (p && fs.existsSync(path.join(p, 'nginx'))) return path.join(p, 'nginx');
  }
  throw new Error('nginx not found: run scripts/bootstrap --bench');
}

async function startNginx(dir, root, cpus) {
  const port = await freePort();
  const conf = path.join(dir, 'nginx.conf');
  const t = (n) => path.join(dir, n);
  fs.writeFileSync(conf, `
daemon off;
worker_processes ${cpus ? cpuCount(cpus) : 'auto'};
pid ${t('nginx.pid')};
error_log ${t('nginx-error.log')};
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path ${t('nb')};
  proxy_temp_path ${t('np')};
  fastcgi_temp_path ${t('nf')};
  uwsgi_temp_path ${t('nu')};
  scgi_temp_path ${t('ns')};
  types { application/pdf pdf; }
  server {
    listen 127.0.0.1:${port};
    root ${root};
    location /up/ {
      dav_methods PUT;
      client_max_body_size 0;
    }
  }
}
`);
  // Started under taskset when pinned, so that the workers inherit the
  // cores. `worker_processes auto` counts the machine's cores, not those
  // it may use: a pinned nginx is given its number of workers.
  const [cmd, args] = commandOn(cpus, findNginx(), ['-p', dir, '-c', conf, '-e', t('nginx-error.log')]);
  const child = spawn(cmd, args, { stdio: 'ignore' });
  const ok = await H.until(() => new Promise((res) => {
    const s = net.connect(port, '127.0.0.1', () => { s.destroy(); res(true); });
    s.on('error', () => res(false));
  }), 10000);
  if (!ok) throw new Error(`nginx did not start: ${fs.existsSync(t('nginx-error.log')) ? fs.readFileSync(t('nginx-error.log'), 'utf8') : ''}`);
  return { child, port, host: `127.0.0.1:${port}` };
}

const fmt = (x, d = 1) => x.toFixed(d);
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };
const spread = (a, d = 2) => `min ${fmt(Math.min(...a), d)} / median ${fmt(median(a), d)} / max ${fmt(Math.max(...a), d)}`;

async function stopNginx(nginx) {
  nginx.child.kill('SIGQUIT');
  await new Promise((r) => { nginx.child.once('exit', r); setTimeout(r, 5000); });
}

async function main() {
  const why = pinMissing();
  if (why) throw new Error(why);
  const dir = H.tmpDir('zv-bench');
  fs.chmodSync(dir, 0o755); // nginx workers may run as another user
  const data = path.join(dir, 'data');
  fs.mkdirSync(data, { mode: 0o755 });
  const big = path.join(data, 'big.pdf');
  makeFile(big, FILE);
  execFileSync('cat', [big], { stdio: ['ignore', 'ignore', 'inherit'] }); // into the page cache

  // nginx's workers may run as another user: its upload folder is open to all.
  const up = path.join(data, 'up');
  fs.mkdirSync(up);
  fs.chmodSync(up, 0o777);

  // One host and one nginx for each set of cores.
  const sets = [];
  try {
    for (const [k, set] of cpuSets().entries()) {
      const srv = await H.start({ dir: path.join(dir, `zv-${k}`), wrap: wrapOn(set.cpus) });
      const s = { ...set, k, srv, upOurs: [], upTheirs: [], ours: [], theirs: [] };
      sets.push(s);
      const ngx = path.join(dir, `nginx-${k}`);
      fs.mkdirSync(ngx, { mode: 0o755 });
      fs.chmodSync(ngx, 0o755);
      s.nginx = await startNginx(ngx, data, set.cpus);
    }

    // Round 0 of each only warms up.
    const name = (s) => `bench-upload-${s.k}.pdf`;
    for (let i = 0; i <= UPLOAD_ROUNDS; i++) {
      for (const s of sets) {
        const a = await upload(s.srv.port, s.srv.host, 'POST', `/api/export?name=${name(s)}`, { 'X-ZV': s.srv.token }, UPLOAD);
        fs.rmSync(path.join(s.srv.docsDir, name(s)), { force: true });
        const b = await upload(s.nginx.port, s.nginx.host, 'PUT', `/up/${name(s)}`, {}, UPLOAD);
        fs.rmSync(path.join(up, name(s)), { force: true });
        if (i) { s.upOurs.push(a); s.upTheirs.push(b); }
      }
    }
    for (const s of sets) s.rssUpload = vmHWM(s.srv.child.pid);

    const apiPath = `/api/file?path=${encodeURIComponent(big)}`;
    for (let i = 0; i <= ROUNDS; i++) {
      for (const s of sets) {
        const a = await ranges(s.srv.port, s.srv.host, apiPath, { 'X-ZV': s.srv.token }, FILE);
        const b = await ranges(s.nginx.port, s.nginx.host, '/big.pdf', {}, FILE);
        if (i) { s.ours.push(a); s.theirs.push(b); }
      }
    }
    for (const s of sets) s.rssPeak = vmHWM(s.srv.child.pid);

    console.log('host benchmark: zenvar-pdf-serve and nginx on loopback, same run, rounds interleaved after one warm-up');
    for (const s of sets) {
      const upRatio = median(s.upOurs) / median(s.upTheirs);
      const best = (a) => Math.max(...a);
      const ratio = best(s.ours) / best(s.theirs);
      console.log(`=== ${s.name}`);
      console.log(`  a ${UPLOAD / MiB} MiB body, ${UPLOAD_ROUNDS} rounds, seconds:`);
      console.log(`    zenvar-pdf-serve POST export: ${spread(s.upOurs)}  (runs: ${s.upOurs.map((x) => fmt(x, 2)).join(', ')})`);
      console.log(`    nginx PUT (dav):              ${spread(s.upTheirs)}  (runs: ${s.upTheirs.map((x) => fmt(x, 2)).join(', ')})`);
      console.log(`    ratio of medians ours/nginx: ${fmt(upRatio, 2)}  (goal <= ${GOAL_UPLOAD_RATIO}: ${upRatio <= GOAL_UPLOAD_RATIO ? 'met' : 'NOT met'})`);
      console.log(`  peak RSS after upload (VmHWM): ${fmt(s.rssUpload)} MiB`);
      console.log(`  ranges of ${RANGE} B over a ${FILE / MiB} MiB PDF, ${CONN} keep-alive connections, ${ROUNDS} rounds, MiB/s:`);
      console.log(`    zenvar-pdf-serve: ${spread(s.ours, 1)}  (runs: ${s.ours.map((x) => fmt(x)).join(', ')})`);
      console.log(`    nginx:            ${spread(s.theirs, 1)}  (runs: ${s.theirs.map((x) => fmt(x)).join(', ')}; worker_processes ${s.cpus ? cpuCount(s.cpus) : 'auto'}, sendfile on)`);
      console.log(`    ratio ours/nginx, best of each: ${fmt(ratio, 2)}  (goal >= ${GOAL_RATIO}: ${ratio >= GOAL_RATIO ? 'met' : 'NOT met'}); of the medians ${fmt(median(s.ours) / median(s.theirs), 2)}`);
      console.log(`  peak RSS of zenvar-pdf-serve (VmHWM): ${fmt(s.rssPeak)} MiB  (goal < ${GOAL_RSS_MIB} MiB: ${s.rssPeak < GOAL_RSS_MIB ? 'met' : 'NOT met'})`);
    }
  } finally {
    for (const s of sets) {
      await s.srv.stop();
      if (s.nginx) await stopNginx(s.nginx);
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`bench/host: ${e.stack || e}`);
  process.exit(1);
});
