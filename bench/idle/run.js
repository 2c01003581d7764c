// Idle-connection benchmark: how long the page waits for an answer while
// 2,000 other connections hold half-sent requests, against the same
// requests to the same server with none held, measured in the same run.
// Prints figures and the goal (100 ms); asserts nothing.
//
// Environment: ZV_SERVE (server binary), ZV_BENCH_IDLE (default 2000).

import net from 'node:net';
import * as H from '../../tests/api/harness.js';

const IDLE = Number(process.env.ZV_BENCH_IDLE || 2000);
const REQUESTS = 50;
const GOAL_MS = 100;

// Each request on a fresh connection, as a page opening its first one.
async function latencies(srv) {
  const ms = [];
  for (let i = 0; i < REQUESTS; i++) {
    const t0 = process.hrtime.bigint();
    const r = await srv.api('boot');
    if (r.status !== 200) throw new Error(`boot answered ${r.status}`);
    ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  ms.sort((a, b) => a - b);
  return { p50: ms[Math.floor(ms.length / 2)], max: ms[ms.length - 1] };
}

const srv = await H.start();
try {
  const quiet = await latencies(srv);
  const socks = [];
  let closed = 0;
  for (let i = 0; i < IDLE; i++) {
    const s = net.connect(srv.port, '127.0.0.1');
    s.on('error', () => {});
    s.on('close', () => { closed++; });
    s.write(`GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\n`);
    socks.push(s);
  }
  await new Promise((r) => setTimeout(r, 2000));
  const held = await latencies(srv);
  const f = (v) => v.toFixed(2).padStart(8);
  console.log(`page request, no idle connections:     p50 ${f(quiet.p50)} ms  max ${f(quiet.max)} ms`);
  console.log(`page request, ${IDLE} half-sent requests: p50 ${f(held.p50)} ms  max ${f(held.max)} ms` +
    `  (${closed} closed by the server so far)`);
  console.log(`ratio of max: ${(held.max / quiet.max).toFixed(2)}; goal: max under ${GOAL_MS} ms: ` +
    (held.max < GOAL_MS ? 'met' : 'NOT met'));
  for (const s of socks) s.destroy();
} finally {
  await srv.stop();
}
