// Idle-connection benchmark: how long the page waits for an answer while
// 2,000 other connections hold half-sent requests, against the same
// requests to the same server with none held, measured in the same run.
// Prints figures (min / median / max over every request of the rounds) and
// the goal (100 ms); asserts nothing.
//
// Every round runs on all cores and again with the host pinned to two
// cores (taskset), interleaved: all cores, two cores, all cores, ...;
// within a round the requests with none held come first, then those with
// the connections held. The page's requests and the held connections come
// from this process, which stays on every core. Before the first round each
// host answers as many requests as a round asks, not counted, so that the
// first figures with none held do not pay for its start.
//
// Environment: ZV_SERVE (server binary), ZV_BENCH_IDLE (default 2000),
// ZV_BENCH_IDLE_ROUNDS (default 3), ZV_BENCH_PIN (none: no pinned rounds;
// 2,3: other cores).

import net from 'node:net';
import * as H from '../../tests/api/harness.js';
import { cpuSets, wrapOn, pinMissing, range } from '../lib/pin.js';

const IDLE = Number(process.env.ZV_BENCH_IDLE || 2000);
const ROUNDS = Number(process.env.ZV_BENCH_IDLE_ROUNDS || 3);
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
  return ms;
}

// The page's requests while IDLE connections hold half-sent requests; also
// how many of those the server has closed by the end.
async function held(srv) {
  const socks = [];
  let closed = 0;
  for (let i = 0; i < IDLE; i++) {
    const s = net.connect(srv.port, '127.0.0.1');
    s.on('error', () => {});
    s.on('close', () => { closed++; });
    s.write(`GET /api/boot HTTP/1.1\r\nHost: ${srv.host}\r\n`);
    socks.push(s);
  }
  try {
    await new Promise((r) => setTimeout(r, 2000));
    const ms = await latencies(srv);
    return { ms, closed };
  } finally {
    for (const s of socks) s.destroy();
  }
}

const why = pinMissing();
if (why) {
  console.error('bench: ' + why);
  process.exit(1);
}
const sets = [];
try {
  for (const set of cpuSets()) {
    const srv = await H.start({ wrap: wrapOn(set.cpus) });
    sets.push({ ...set, srv, quiet: [], held: [], closed: [] });
    await latencies(srv);
  }
  for (let i = 0; i < ROUNDS; i++) {
    for (const s of sets) {
      s.quiet.push(...(await latencies(s.srv)));
      const h = await held(s.srv);
      s.held.push(...h.ms);
      s.closed.push(h.closed);
    }
  }
} finally {
  for (const s of sets) await s.srv.stop();
}

const max = (a) => Math.max(...a);
console.log(`page requests on fresh connections, ${ROUNDS} rounds of ${REQUESTS}, ms min / median / max:`);
for (const s of sets) {
  console.log(`=== ${s.name}`);
  console.log(`  ${'no idle connections:'.padEnd(28)}${range(s.quiet, 2)}`);
  console.log(`  ${`${IDLE} half-sent requests:`.padEnd(28)}${range(s.held, 2)}  (closed by the server by the end of each round: ${s.closed.join(', ')})`);
  console.log(`  ratio of max: ${(max(s.held) / max(s.quiet)).toFixed(2)}; goal: max under ${GOAL_MS} ms: ` +
    (max(s.held) < GOAL_MS ? 'met' : 'NOT met'));
}
