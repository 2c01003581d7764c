// Floods of connections without the token against a server started with
// small pools, so that a few dozen connections fill them: the page's
// requests must still be answered, on fresh connections and on the one it
// keeps alive.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import * as H from './harness.js';
import * as F from './floods.js';

const WORKERS = 4;
const PAGE_WORKERS = 4;
const CONNECTIONS = 32;
// Far beyond what an answered page request takes, however loaded the
// machine; a request still waiting then waits for the flood to end.
const ANSWER_MS = 8000;

const small = (more = '') => ({
  env: { ZVPDF_DEV_LIMITS: `workers=${WORKERS},pageWorkers=${PAGE_WORKERS},connections=${CONNECTIONS}${more}` },
});

// A page request on a fresh connection; fails when no answer comes in time.
async function pageRequest(srv, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ANSWER_MS} ms`)), ANSWER_MS);
  });
  try {
    const r = await Promise.race([srv.api('boot'), late]);
    assert.equal(r.status, 200, what);
  } finally {
    clearTimeout(timer);
  }
}

// One kept-alive connection of the page: request() sends a token request
// on it and resolves with the reply's status line; `closed` tells whether
// the server closed it.
function keptConnection(srv) {
  const sock = net.connect(srv.port, '127.0.0.1');
  const kept = { closed: false, sock };
  let got = '';
  let waiting = null;
  sock.on('error', () => {});
  sock.on('close', () => {
    kept.closed = true;
    if (waiting) waiting.reject(new Error('the server closed the page\'s kept connection'));
  });
  sock.on('data', (c) => {
    got += c.toString('latin1');
    const end = got.indexOf('\r\n\r\n');
    if (!waiting || end < 0) return;
    const len = Number(/content-length: (\d+)/i.exec(got.slice(0, end))?.[1] || 0);
    if (got.length < end + 4 + len) return;
    const status = got.slice(0, got.indexOf('\r\n'));
    got = got.slice(end + 4 + len);
    const w = waiting;
    waiting = null;
    w.resolve(status);
  });
  kept.request = () => new Promise((resolve, reject) => {
    if (kept.closed) return reject(new Error('the server closed the page\'s kept connection'));
    waiting = { resolve, reject };
    sock.write(`GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n\r\n`);
  });
  return kept;
}

// Connections of the server at `port` whose replies wait in its send
// queue: the client stopped reading and the worker writing them waits.
function stuckWrites(port) {
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  return fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1).filter((line) => {
    const f = line.trim().split(/\s+/);
    return f.length > 4 && f[1].endsWith(`:${hexPort}`) && parseInt(f[4].split(':')[0], 16) > 0;
  }).length;
}

describe('floods without the token', () => {
  test('bodies trickled to a page file are refused unread and hold no worker', async () => {
    const srv = await H.start(small());
    const flood = F.trickle(srv.port, srv.host, { connections: 6 * WORKERS, rate: 70 * 1024 });
    try {
      // Every flood connection is answered, and closed without its body.
      const refused = await H.until(() => flood.stats.endedByServer >= 6 * WORKERS, ANSWER_MS);
      assert.ok(refused, `flood connections ended by the server: ${flood.stats.endedByServer}`);
      const r = await srv.raw(`POST / HTTP/1.1\r\nHost: ${srv.host}\r\nContent-Length: 5\r\n\r\n`, 3000);
      assert.match(r, /^HTTP\/1\.1 413 /);
      for (let i = 0; i < 3 * (WORKERS + PAGE_WORKERS); i++) await pageRequest(srv, `page request ${i}`);
    } finally {
      flood.stop();
      await srv.stop();
    }
  });

  test('answers nobody reads hold the others\' workers, never the page\'s', async () => {
    const srv = await H.start(small());
    const socks = [];
    try {
      // Pipelined requests for a large page file, their answers never read:
      // each holds a worker until the stall time-out.
      for (let i = 0; i < 3 * WORKERS; i++) {
        const s = net.connect(srv.port, '127.0.0.1');
        s.on('error', () => {});
        s.pause();
        s.write(`GET /lib/pdf.worker.min.js HTTP/1.1\r\nHost: ${srv.host}\r\n\r\n`.repeat(20));
        socks.push(s);
      }
      const held = await H.until(() => stuckWrites(srv.port) >= WORKERS, ANSWER_MS);
      assert.ok(held, `writes waiting for a reader: ${stuckWrites(srv.port)}`);
      for (let i = 0; i < 3 * (WORKERS + PAGE_WORKERS); i++) await pageRequest(srv, `page request ${i}`);
    } finally {
      for (const s of socks) s.destroy();
      await srv.stop();
    }
  });

  test('refused connections that linger make room for the page, its kept connection stays', async () => {
    const srv = await H.start(small());
    const kept = keptConnection(srv);
    assert.match(await kept.request(), /^HTTP\/1\.1 200 /);
    const flood = F.linger(srv.port, srv.host, { perSecond: 400, holdMs: 3000 });
    try {
      // Well past the point where lingering refusals fill every slot.
      const full = await H.until(() => flood.stats.answered >= 4 * CONNECTIONS, ANSWER_MS);
      assert.ok(full, `refusals answered: ${flood.stats.answered}`);
      for (let i = 0; i < 10; i++) {
        // Each request after the flood has opened half the slots anew.
        const mark = flood.stats.opened;
        await H.until(() => flood.stats.opened >= mark + CONNECTIONS / 2, ANSWER_MS);
        await pageRequest(srv, `page request ${i} on a fresh connection`);
        assert.match(await kept.request(), /^HTTP\/1\.1 200 /, `page request ${i} on the kept connection`);
      }
    } finally {
      flood.stop();
      kept.sock.destroy();
      await srv.stop();
    }
  });
});
