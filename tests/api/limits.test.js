// What a hostile local process can throw at the server: oversized headers,
// thousands of connections that never finish a request, bursts of load.
// The server must go on answering the page and give back what it took.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import * as H from './harness.js';

const MAX_WORKERS = 64; // requests served at once, one thread each
const MAX_CONNECTIONS = 256; // open connections
// The program's time limits are 20 s, 60 s, 10 s and 5 s; the servers here
// run with shorter ones, so that waiting them out takes a moment.
const HEADER_TIMEOUT_MS = 3000;
const STALL_TIMEOUT_MS = 4000; // a body read or reply write that makes no progress
const BODY_GRACE_MS = 3000; // before a body must keep its minimum pace
const WORKER_IDLE_MS = 500; // a worker with nothing to do ends
const quick = {
  env: {
    ZVPDF_DEV_LIMITS: `header=${HEADER_TIMEOUT_MS},stall=${STALL_TIMEOUT_MS},bodyGrace=${BODY_GRACE_MS},` +
      `workerIdle=${WORKER_IDLE_MS}`,
  },
};

// Threads of the server process; under Wine the spawned process is Wine's
// loader, so there is nothing to count.
function threads(pid) {
  return H.WINE ? 0 : fs.readdirSync(`/proc/${pid}/task`).length;
}

function rssKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

describe('oversized headers', () => {
  let srv;
  before(async () => { srv = await H.start(quick); });
  after(() => srv.stop());

  test('a header field of 64 KiB or more gets 431 and the program goes on', async () => {
    const head = `GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n`;
    const cases = [
      ['value of 65534 bytes', `X-Big: ${'v'.repeat(65534)}\r\n`],
      ['value of 70000 bytes', `X-Big: ${'v'.repeat(70000)}\r\n`],
      ['name of 65534 bytes', `${'N'.repeat(65534)}: x\r\n`],
      ['many fields, 100 KB in all', Array.from({ length: 100 }, (_, i) => `X-F${i}: ${'f'.repeat(1000)}\r\n`).join('')],
    ];
    for (const [label, fields] of cases) {
      const out = await srv.raw(head + fields + '\r\n', 2000);
      assert.match(out, /^(HTTP\/1\.1 431 |$)/, `${label}: ${out.slice(0, 80)}`);
      await srv.alive();
    }
    // A header of ordinary size is still served whole.
    const ok = await srv.raw(head + `X-Pad: ${'p'.repeat(30000)}\r\nConnection: close\r\n\r\n`, 2000);
    assert.match(ok, /^HTTP\/1\.1 200 /);
  });

  test('a huge trailer or endless chunk framing ends only that connection', async () => {
    const chunked = (target) => `POST ${target} HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n` +
      'Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n';
    const trailer = `X-Trailer: ${'t'.repeat(70000)}\r\n\r\n`;
    for (const target of ['/api/closeack', '/api/notes?id=trailer', '/api/state']) {
      await srv.raw(chunked(target) + trailer, 2000);
      await srv.alive();
    }
    // Chunk extensions that never end: the connection's buffer is bounded.
    const sock = net.connect(srv.port, '127.0.0.1');
    sock.on('error', () => {});
    const closed = new Promise((resolve) => sock.on('close', resolve));
    sock.write(`POST /api/closeack HTTP/1.1\r\nHost: ${srv.host}\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=`);
    const filler = 'e'.repeat(64 * 1024);
    for (let i = 0; i < 64 && !sock.destroyed; i++) {
      if (!sock.write(filler)) await new Promise((r) => { sock.once('drain', r); sock.once('close', r); });
    }
    await Promise.race([closed, new Promise((r) => setTimeout(r, 5000))]);
    sock.destroy();
    await srv.alive();
    // What the refused requests may have written is whole or absent.
    const state = await srv.api('boot');
    assert.equal(state.status, 200);
  });
});

describe('idle connections', () => {
  let srv;
  before(async () => { srv = await H.start(quick); });
  after(() => srv.stop());

  test('2,000 half-sent requests hold no thread; the page is answered; the time-out closes them', async (t) => {
    const pid = srv.child.pid;
    const idleThreads = threads(pid);
    const socks = [];
    let closedByServer = 0;
    for (let i = 0; i < 2000; i++) {
      const s = net.connect(srv.port, '127.0.0.1');
      s.on('error', () => {});
      s.on('close', () => { closedByServer++; });
      s.write(`GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\n`);
      socks.push(s);
    }
    try {
      // The server keeps at most MAX_CONNECTIONS of them and closes the rest.
      await H.until(() => closedByServer >= socks.length - MAX_CONNECTIONS, 15000);
      assert.ok(threads(pid) <= idleThreads + MAX_WORKERS, `threads while held: ${threads(pid)}`);
      const ms = [];
      for (let i = 0; i < 10; i++) {
        const t0 = process.hrtime.bigint();
        await srv.alive();
        ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
      }
      t.diagnostic(`page requests under 2,000 idle connections (ms): ${ms.map((v) => v.toFixed(1)).join(" ")}`);
      assert.ok(threads(pid) <= idleThreads + MAX_WORKERS, `threads while held: ${threads(pid)}`);
      const all = await H.until(() => closedByServer === socks.length, HEADER_TIMEOUT_MS + 10000);
      assert.ok(all, `${socks.length - closedByServer} connections still open after the header time-out`);
      assert.ok(threads(pid) <= idleThreads + MAX_WORKERS, `threads after the time-out: ${threads(pid)}`);
      await srv.alive();
    } finally {
      for (const s of socks) s.destroy();
    }
  });
});

describe('memory after a burst', { skip: H.WINE && 'resident memory is read from /proc' }, () => {
  let srv;
  before(async () => { srv = await H.start(quick); });
  after(() => srv.stop());

  test('resident memory comes back near its idle size', async (t) => {
    const pid = srv.child.pid;
    await srv.alive();
    const idle = rssKiB(pid);
    const body = H.bytes(1 << 20, 7);
    let peak = idle;
    const sample = setInterval(() => { peak = Math.max(peak, rssKiB(pid)); }, 20);
    try {
      for (let round = 0; round < 3; round++) {
        await Promise.all(Array.from({ length: 150 }, (_, i) =>
          srv.api('notes', { id: `burst${i}` }, { method: 'POST', body })));
        await Promise.all(Array.from({ length: 150 }, () =>
          srv.api('boot', {}, { headers: { 'X-Pad': 'p'.repeat(60000) } })));
      }
    } finally {
      clearInterval(sample);
    }
    // Idle workers end after a few seconds; then the memory goes back.
    const settled = await H.until(() => rssKiB(pid) - idle < 8 * 1024 && rssKiB(pid), 15000);
    t.diagnostic(`resident memory: idle ${idle} KiB, peak ${peak} KiB, after ${rssKiB(pid)} KiB`);
    assert.ok(settled, `resident memory stayed at ${rssKiB(pid)} KiB (idle ${idle} KiB, peak ${peak} KiB)`);
    await srv.alive();
  });
});

describe('a flood that trickles', () => {
  let srv;
  before(async () => { srv = await H.start(quick); });
  after(() => srv.stop());

  // A connection that sends `head` and then one byte of its body every
  // `everyMs`; counts as closed when the server closes it.
  function trickler(head, everyMs, stats) {
    const s = net.connect(srv.port, '127.0.0.1');
    s.on('error', () => {});
    s.on('data', () => { stats.answered++; });
    s.on('close', () => { stats.closed++; clearInterval(s.timer); });
    s.write(head);
    s.timer = setInterval(() => { if (!s.destroyed) s.write('x'); }, everyMs);
    return s;
  }

  test('300 hostile connections: refusals close at once, unread answers time out, the page is answered in 2 s', { timeout: 180000 }, async (t) => {
    const big = 'Content-Length: 100000000\r\n';
    const stats = { answered: 0, closed: 0 };
    const socks = [];
    // Refused before their bodies: a wrong Host, no token, an unknown endpoint.
    for (let i = 0; i < 100; i++) socks.push(trickler(`POST /api/notes?id=f${i} HTTP/1.1\r\nHost: 127.0.0.1:1\r\n${big}\r\n`, 2000, stats));
    for (let i = 0; i < 100; i++) socks.push(trickler(`POST /api/state HTTP/1.1\r\nHost: ${srv.host}\r\n${big}\r\n`, 2000, stats));
    for (let i = 0; i < 50; i++) socks.push(trickler(`POST /api/nothing HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n${big}\r\n`, 2000, stats));
    // Pipelined requests whose answers are never read.
    const unread = { answered: 0, closed: 0 };
    const unreadSocks = [];
    const workerSize = Number((await srv.request({ path: '/lib/pdf.worker.min.js', method: 'HEAD' })).headers['content-length']);
    assert.ok(workerSize > 100000);
    for (let i = 0; i < 50; i++) {
      const s = net.connect(srv.port, '127.0.0.1');
      s.got = 0;
      s.on('error', () => {});
      s.on('data', (c) => { s.got += c.length; });
      s.on('close', () => { unread.closed++; });
      unreadSocks.push(s);
      s.pause();
      s.write(`GET /lib/pdf.worker.min.js HTTP/1.1\r\nHost: ${srv.host}\r\n\r\n`.repeat(50));
      socks.push(s);
    }
    try {
      await new Promise((r) => setTimeout(r, 1000));
      const ms = [];
      for (let i = 0; i < 20; i++) {
        const t0 = process.hrtime.bigint();
        const r = await (i % 2 ? srv.api('boot') : srv.api('notes', { id: `flood${i}` }, { method: 'POST', body: `{"i":${i}}` }));
        ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
        assert.equal(r.status, 200, `request ${i} of the page`);
      }
      t.diagnostic(`page requests under the flood (ms): ${ms.map((v) => v.toFixed(1)).join(' ')}`);
      assert.ok(Math.max(...ms) < 2000, `slowest page request: ${Math.max(...ms)} ms`);
      // Every refused connection was answered and closed without its body.
      await H.until(() => stats.closed === 250, 10000);
      assert.equal(stats.closed, 250, `refused connections still open: ${250 - stats.closed}`);
      assert.ok(stats.answered >= 250, `refusals answered: ${stats.answered}`);
      assert.equal(fs.existsSync(`${srv.appdataDir}/state.json`), false, 'no refused body was written');
      // Answers nobody reads end with the server's stall time-out: read
      // after it, each connection gives what was under way and then ends,
      // far short of its fifty answers.
      await new Promise((r) => setTimeout(r, STALL_TIMEOUT_MS + 2000));
      for (const s of unreadSocks) s.resume();
      await H.until(() => unread.closed === 50, 15000);
      assert.equal(unread.closed, 50, `connections with unread answers still open: ${50 - unread.closed}`);
      const whole = 50 * workerSize;
      assert.ok(unreadSocks.every((s) => s.got < whole / 2), `bytes read: ${unreadSocks.map((s) => s.got).join(' ')}`);
    } finally {
      for (const s of socks) { clearInterval(s.timer); s.destroy(); }
    }
    await srv.alive();
  });

  test('a body of the page that trickles ends after the grace period; nothing is written', { timeout: 60000 }, async () => {
    const stats = { answered: 0, closed: 0 };
    const t0 = Date.now();
    const s = trickler(`POST /api/notes?id=slow HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\nContent-Length: 100000\r\n\r\n`, 500, stats);
    try {
      await H.until(() => stats.closed === 1, 30000);
      const took = Date.now() - t0;
      assert.ok(took >= BODY_GRACE_MS - 1000 && took < BODY_GRACE_MS + 10000, `closed after ${took} ms`);
      assert.ok(!fs.existsSync(`${srv.appdataDir}/notlar/slow.json`));
    } finally {
      clearInterval(s.timer);
      s.destroy();
    }
    await srv.alive();
  });

  test('a body that comes in bursts, each in time for the pace, is stored', { timeout: 60000 }, async () => {
    // The first burst ends inside the first piece the server reads for the
    // endpoint (256 KiB) and moves the body's deadline 3 s past the grace
    // period; the rest comes after the grace period but before that.
    const PACE = 64 * 1024; // bytes per second
    const first = 3 * PACE;
    const body = H.bytes(first + 80 * 1024, 5);
    const s = net.connect(srv.port, '127.0.0.1');
    s.on('error', () => {});
    let out = '';
    s.on('data', (c) => { out += c.toString('latin1'); });
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    try {
      s.write(`POST /api/notes?id=bursts HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n` +
        `Content-Length: ${body.length}\r\n\r\n`);
      await sleep(BODY_GRACE_MS - 2000);
      s.write(body.subarray(0, first));
      await sleep(3500);
      s.write(body.subarray(first));
      await H.until(() => out.includes('\r\n\r\n'), 10000);
      assert.match(out, /^HTTP\/1\.1 200 /, out);
      assert.ok(fs.readFileSync(`${srv.appdataDir}/notlar/bursts.json`).equals(body));
    } finally {
      s.destroy();
    }
  });
});
