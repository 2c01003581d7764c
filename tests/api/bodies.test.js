// Request bodies as the server reads them off a connection: in socket reads
// of READ bytes through the parser, handed to the endpoint in pieces of
// PIECE bytes. Bodies whose ends fall on either side of those sizes, chunked
// framing, the next request right behind a body, and 100-continue.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import * as H from './harness.js';

const READ = 64 * 1024; // one socket read
const PIECE = 256 * 1024; // what the endpoint takes from the body at a time

function chunked(body, size) {
  const parts = [];
  for (let i = 0; i < body.length; i += size) {
    const c = body.subarray(i, i + size);
    parts.push(Buffer.from(`${c.length.toString(16)}\r\n`), c, Buffer.from('\r\n'));
  }
  parts.push(Buffer.from('0\r\n\r\n'));
  return Buffer.concat(parts);
}

const statuses = (text) => (text.match(/^HTTP\/1\.1 \d+/gm) || []).map((l) => l.slice(9));

describe('request bodies', () => {
  let srv;
  before(async () => { srv = await H.start(); });
  after(() => srv.stop());

  const exportHead = (name, framing) => `POST /api/export?name=${name} HTTP/1.1\r\nHost: ${srv.host}\r\n` +
    `X-ZV: ${srv.token}\r\n${framing}\r\n\r\n`;

  test('bodies around the read and piece sizes, back to back on one connection, are stored exactly', async () => {
    // [size, chunk size or 0 for Content-Length]
    const cases = [
      [0, 0], [1, 0], [READ - 1, 0], [READ, 0], [READ + 1, 0],
      [PIECE - 1, 0], [PIECE, 0], [PIECE + 1, 0], [3 * PIECE + 12345, 0],
      [20000, 7], [PIECE + 1, READ + 1], [2 * PIECE + 3, PIECE + 1], [PIECE, PIECE],
    ];
    const bodies = cases.map(([size], i) => H.bytes(size, i + 1));
    // All requests in one write: each body's last read carries the start of
    // the next request.
    const wire = Buffer.concat([
      ...cases.flatMap(([size, chunk], i) => chunk
        ? [Buffer.from(exportHead(`b${i}.pdf`, 'Transfer-Encoding: chunked')), chunked(bodies[i], chunk)]
        : [Buffer.from(exportHead(`b${i}.pdf`, `Content-Length: ${size}`)), bodies[i]]),
      Buffer.from(`GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\nConnection: close\r\n\r\n`),
    ]);
    const out = await srv.raw(wire, 20000);
    assert.deepEqual(statuses(out), Array(cases.length + 1).fill('200'), out.slice(0, 400));
    cases.forEach(([size, chunk], i) => {
      const got = fs.readFileSync(path.join(srv.docsDir, `b${i}.pdf`));
      assert.ok(got.equals(bodies[i]), `${size} bytes, chunks of ${chunk || '-'}: stored ${got.length} bytes that differ`);
    });
  });

  test('100-continue: the body sent after the interim answer is read whole; the connection goes on', async () => {
    const body = H.bytes(2 * PIECE + 7, 99);
    const sock = net.connect(srv.port, '127.0.0.1');
    sock.on('error', () => {});
    let text = '';
    sock.on('data', (c) => { text += c.toString('latin1'); });
    try {
      sock.write(exportHead('cont.pdf', `Content-Length: ${body.length}\r\nExpect: 100-continue`));
      assert.ok(await H.until(() => /^HTTP\/1\.1 100 /.test(text), 5000), `no 100 Continue: ${text}`);
      sock.write(body);
      sock.write(`GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\nX-ZV: ${srv.token}\r\n\r\n`);
      assert.ok(await H.until(() => statuses(text).length === 3, 10000), text);
      assert.deepEqual(statuses(text), ['100', '200', '200']);
      assert.ok(fs.readFileSync(path.join(srv.docsDir, 'cont.pdf')).equals(body));
    } finally {
      sock.destroy();
    }
  });
});
