// Host benchmark, zenvar-pdf-serve against nginx on loopback in the same
// run: a large body streamed into `export` against the same body PUT to
// nginx's WebDAV module, in interleaved rounds; then a large PDF served in
// 131072-byte ranges by both with the same request pattern. Prints figures
// and goals; asserts nothing.
//
// Environment: ZV_SERVE (server binary), ZV_BENCH_UPLOAD_MIB (default 256),
// ZV_BENCH_UPLOAD_ROUNDS (default 5), ZV_BENCH_FILE_MIB (default 512),
// ZV_BENCH_CONN (keep-alive connections, default 4), NGINX (nginx binary,
// default from PATH or /usr/sbin/nginx).

import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import * as H from '../../tests/api/harness.js';

const MiB = 1024 * 1024;
const RANGE = 131072;
const UPLOAD = Number(process.env.ZV_BENCH_UPLOAD_MIB || 256) * MiB;
const UPLOAD_ROUNDS = Number(process.env.ZV_BENCH_UPLOAD_ROUNDS || 5);
const FILE = Number(process.env.ZV_BENCH_FILE_MIB || 512) * MiB;
const CONN = Number(process.env.ZV_BENCH_CONN || 4);
const ROUNDS = 2;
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

async function startNginx(dir, root) {
  const port = await freePort();
  const conf = path.join(dir, 'nginx.conf');
  const t = (n) => path.join(dir, n);
  fs.writeFileSync(conf, `
daemon off;
worker_processes auto;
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
  const child = spawn(findNginx(), ['-p', dir, '-c', conf, '-e', t('nginx-error.log')], { stdio: 'ignore' });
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

async function main() {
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

  const srv = await H.start({ dir: path.join(dir, 'zv') });
  let nginx;
  try {
    nginx = await startNginx(dir, data);
    const upOurs = [];
    const upTheirs = [];
    for (let i = 0; i < UPLOAD_ROUNDS; i++) {
      upOurs.push(await upload(srv.port, srv.host, 'POST', '/api/export?name=bench-upload.pdf', { 'X-ZV': srv.token }, UPLOAD));
      fs.rmSync(path.join(srv.docsDir, 'bench-upload.pdf'), { force: true });
      upTheirs.push(await upload(nginx.port, nginx.host, 'PUT', '/up/bench-upload.pdf', {}, UPLOAD));
      fs.rmSync(path.join(up, 'bench-upload.pdf'), { force: true });
    }
    const rssUpload = vmHWM(srv.child.pid);
    const upRatio = median(upOurs) / median(upTheirs);

    const ours = [];
    const theirs = [];
    const apiPath = `/api/file?path=${encodeURIComponent(big)}`;
    for (let i = 0; i < ROUNDS; i++) {
      ours.push(await ranges(srv.port, srv.host, apiPath, { 'X-ZV': srv.token }, FILE));
      theirs.push(await ranges(nginx.port, nginx.host, '/big.pdf', {}, FILE));
    }
    const rssPeak = vmHWM(srv.child.pid);
    const best = (a) => Math.max(...a);
    const ratio = best(ours) / best(theirs);

    console.log('host benchmark: zenvar-pdf-serve and nginx on loopback, same run');
    console.log(`  a ${UPLOAD / MiB} MiB body, ${UPLOAD_ROUNDS} interleaved rounds, seconds:`);
    console.log(`    zenvar-pdf-serve POST export: ${spread(upOurs)}  (runs: ${upOurs.map((x) => fmt(x, 2)).join(', ')})`);
    console.log(`    nginx PUT (dav):              ${spread(upTheirs)}  (runs: ${upTheirs.map((x) => fmt(x, 2)).join(', ')})`);
    console.log(`    ratio of medians ours/nginx: ${fmt(upRatio, 2)}  (goal <= ${GOAL_UPLOAD_RATIO}: ${upRatio <= GOAL_UPLOAD_RATIO ? 'met' : 'NOT met'})`);
    console.log(`  peak RSS after upload (VmHWM): ${fmt(rssUpload)} MiB`);
    console.log(`  ranges of ${RANGE} B over a ${FILE / MiB} MiB PDF, ${CONN} keep-alive connections, best of ${ROUNDS}:`);
    console.log(`    zenvar-pdf-serve: ${fmt(best(ours))} MiB/s  (runs: ${ours.map((x) => fmt(x)).join(', ')})`);
    console.log(`    nginx:            ${fmt(best(theirs))} MiB/s  (runs: ${theirs.map((x) => fmt(x)).join(', ')}; worker_processes auto, sendfile on)`);
    console.log(`    ratio ours/nginx: ${fmt(ratio, 2)}  (goal >= ${GOAL_RATIO}: ${ratio >= GOAL_RATIO ? 'met' : 'NOT met'})`);
    console.log(`  peak RSS of zenvar-pdf-serve (VmHWM): ${fmt(rssPeak)} MiB  (goal < ${GOAL_RSS_MIB} MiB: ${rssPeak < GOAL_RSS_MIB ? 'met' : 'NOT met'})`);
  } finally {
    await srv.stop();
    if (nginx) {
      nginx.child.kill('SIGQUIT');
      await new Promise((r) => { nginx.child.once('exit', r); setTimeout(r, 5000); });
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`bench/host: ${e.stack || e}`);
  process.exit(1);
});
