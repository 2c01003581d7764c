// Flood benchmark: the page's requests while a local process without the
// token floods the server, one flood at a time:
//   trickle  200 connections POST / announcing 100 MB, sending 70 KB/s each;
//   linger   800 connections a second POST /api/notes without the token,
//            announcing 1 MB, each left open 3 s.
// Meanwhile the page asks for `boot` every 50 ms on fresh connections and,
// at the same time, one request after the other on a kept-alive connection
// (opened again if the server closes it: the count is printed). Prints per flood and kind
// the share answered 200 within 10 s and min/median/p99/max in ms, and the
// goal (99 % answered, p99 at most 2 s); asserts nothing.
//
// Then, with --page, the same floods against a real page in headless
// Chromium: a board on which the pen draws a stroke every second while the
// flood runs; printed are how often the save indicator said
// "Kaydedilemedi", how long after the flood it said "Kaydedildi", and how
// many of the strokes the notes file holds.
//
// Every flood runs on all cores and again on two (taskset): the host and
// the flooding process started on the same two cores, and with --page the
// browser too; the page's requests come from this process, which stays on
// every core. Rounds alternate all cores, two cores, all cores, ...; the
// figures of a kind and a set of cores are those of all its rounds.
//
// Options: --user <name> runs the floods as that local user (through
// runuser, so the bench must run as root; the floods' script is copied to
// a folder that user can read); --seconds <n> per flood (default 20);
// --rounds <n> of each flood on each set of cores (default 1);
// --serve <binary> (default ZV_SERVE or the build's); --only trickle|linger;
// --page (also the real page; needs chromium). ZV_BENCH_PIN=none leaves
// the pinned runs out, ZV_BENCH_PIN=2,3 picks other cores.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpuSets, commandOn, wrapOn, launchBrowserOn, sessionOn, pinMissing } from '../lib/pin.js';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const EVERY_MS = 50;
const LATE_MS = 10000;
const GOAL_SHARE = 0.99;
const GOAL_P99_MS = 2000;
const FLOODS = {
  trickle: { connections: 200, rate: 70 * 1024 },
  linger: { perSecond: 800, holdMs: 3000, bodyBytes: 1 << 20 },
};

function options(argv) {
  const o = { seconds: 20, rounds: 1, user: '', serve: '', only: '', page: false };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in o)) throw new Error(`unknown option ${argv[i]}`);
    if (key === 'page') o.page = true;
    else o[key] = key === 'seconds' || key === 'rounds' ? Number(argv[++i]) : argv[++i];
  }
  return o;
}

// The floods' files in a folder of their own that `user` can read.
function floodFolder(user) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-flood-'));
  fs.copyFileSync(path.join(HERE, '..', '..', 'tests', 'api', 'floods.js'), path.join(dir, 'floods.js'));
  fs.copyFileSync(path.join(HERE, 'child.js'), path.join(dir, 'child.js'));
  fs.writeFileSync(path.join(dir, 'package.json'), '{ "type": "module" }\n');
  if (user) {
    fs.chmodSync(dir, 0o755);
    for (const f of fs.readdirSync(dir)) fs.chmodSync(path.join(dir, f), 0o644);
  }
  return dir;
}

// Starts one flood on `cpus` (null: every core); stop() ends it and
// resolves with its counts.
function startFlood(dir, user, kind, srv, cpus) {
  const args = [path.join(dir, 'child.js'), kind, String(srv.port), srv.host, JSON.stringify(FLOODS[kind])];
  // A linger flood holds thousands of sockets: raise the descriptor limit
  // as far as the user may.
  const script = 'ulimit -n "$(ulimit -Hn)" 2>/dev/null; exec "$@"';
  const cmd = user ? 'runuser' : 'sh';
  const argv = user ? ['-u', user, '--', 'sh', '-c', script, 'sh', process.execPath, ...args] : ['-c', script, 'sh', process.execPath, ...args];
  const [run, runArgs] = commandOn(cpus, cmd, argv);
  const child = spawn(run, runArgs, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (c) => { out += c; });
  // runuser says that it passed the SIGTERM on; anything else is shown.
  child.stderr.on('data', (c) => {
    const text = String(c).split('\n').filter((l) => l && !/^Session terminated|^\s*\.\.\.killed\./.test(l)).join('\n');
    if (text) process.stderr.write(text + '\n');
  });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return {
    async stop() {
      child.kill('SIGTERM');
      await ended;
      try { return JSON.parse(out.trim().split('\n').pop()); } catch { return null; }
    },
  };
}

// The real page on a board under one flood: see the head of this file.
async function realPage(I, set, dir, user, kind, seconds) {
  const s = await sessionOn(set.browser, set.cpus);
  try {
    const port = Number(new URL(s.srv.url).port);
    const box = await I.newBoard(s.page);
    const input = await I.inputs(s.page);
    const indicator = () => s.page.evaluate(() => document.querySelector('#saved span:last-of-type')?.textContent || '');
    const flood = startFlood(dir, user, kind, { port, host: `127.0.0.1:${port}` }, set.cpus);
    await new Promise((r) => setTimeout(r, 1000));
    let drawn = 0;
    let failedShown = 0;
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end) {
      const y = 40 + (drawn % 20) * 25;
      await input.pen.drag(I.line(...I.at(box, 40, y), ...I.at(box, 300, y + 10), 12));
      drawn++;
      await new Promise((r) => setTimeout(r, 1000));
      if ((await indicator()) === 'Kaydedilemedi') failedShown++;
    }
    await flood.stop();
    const t0 = Date.now();
    let saved = false;
    while (!saved && Date.now() - t0 < 30000) {
      saved = (await indicator()) === 'Kaydedildi';
      if (!saved) await new Promise((r) => setTimeout(r, 100));
    }
    const id = await s.page.evaluate(() => window.__zv.D.id);
    const notes = s.srv.readNotes(id);
    const inFile = notes && notes.ann ? Object.values(notes.ann).reduce((n, list) => n + list.length, 0) : 0;
    console.log(`  ${kind}, real page, ${set.name}: ${drawn} strokes drawn, "Kaydedilemedi" seen after ${failedShown} of them; ` +
      `"Kaydedildi" ${saved ? `${Date.now() - t0} ms after the flood` : 'not within 30 s after the flood'}; ` +
      `strokes in the notes file: ${inFile} of ${drawn}`);
  } finally {
    await s.close();
  }
}

// One page request; resolves with its time in ms, or null when it failed
// or took longer than LATE_MS.
function pageRequest(srv, agent) {
  const t0 = process.hrtime.bigint();
  return new Promise((resolve) => {
    const req = http.request({
      host: '127.0.0.1', port: srv.port, path: '/api/boot', agent,
      headers: { Host: srv.host, 'X-ZV': srv.token }, setHost: false,
    }, (res) => {
      res.resume();
      res.on('end', () => done(res.statusCode === 200 ? Number(process.hrtime.bigint() - t0) / 1e6 : null));
      res.on('error', () => done(null));
    });
    const late = setTimeout(() => { req.destroy(); done(null); }, LATE_MS);
    let settled = false;
    function done(v) {
      if (settled) return;
      settled = true;
      clearTimeout(late);
      resolve(v);
    }
    req.on('error', () => done(null));
    req.end();
  });
}

// Fresh connections: a request every EVERY_MS for `ms`, each on its own,
// not waiting for the one before.
async function freshLoad(srv, ms) {
  const all = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    all.push(pageRequest(srv, false));
    await new Promise((r) => setTimeout(r, EVERY_MS));
  }
  return Promise.all(all);
}

// The kept-alive connection: one request after the other on it, one every
// EVERY_MS at most, as the page's saves and reads go. A connection the
// server closes is opened again (and counted).
async function keptLoad(srv, ms) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  let sockets = 0;
  const origin = agent.createConnection.bind(agent);
  agent.createConnection = (...args) => { sockets++; return origin(...args); };
  const all = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const next = new Promise((r) => setTimeout(r, EVERY_MS));
    all.push(await pageRequest(srv, agent));
    await next;
  }
  agent.destroy();
  return Object.assign(all, { sockets });
}

function figures(results) {
  const ok = results.filter((v) => v !== null).sort((a, b) => a - b);
  const at = (q) => (ok.length ? ok[Math.min(ok.length - 1, Math.floor(q * ok.length))] : NaN);
  const share = ok.length / results.length;
  // Failed requests count as slower than any answered one.
  const all = [...ok, ...Array(results.length - ok.length).fill(Infinity)];
  const p99 = all[Math.min(all.length - 1, Math.floor(0.99 * all.length))];
  return { n: results.length, share, min: ok[0], median: at(0.5), p99, max: ok[ok.length - 1] };
}

function line(label, f) {
  const n = (v) => (Number.isFinite(v) ? v.toFixed(1) : '∞');
  const goal = f.share >= GOAL_SHARE && f.p99 <= GOAL_P99_MS ? 'goal met' : 'goal missed';
  return `${label.padEnd(28)} answered ${(100 * f.share).toFixed(1).padStart(5)} % of ${f.n}  ` +
    `min ${n(f.min)}  median ${n(f.median)}  p99 ${n(f.p99)}  max ${n(f.max)} ms  (${goal})`;
}

const o = options(process.argv.slice(2));
if (o.user && process.getuid() !== 0) throw new Error('--user needs the bench to run as root (runuser)');
const why = pinMissing();
if (why) throw new Error(why);
if (o.serve) process.env.ZV_SERVE = path.resolve(o.serve);
// After ZV_SERVE is set: the harness reads it as it loads.
const H = await import('../../tests/api/harness.js');
const dir = floodFolder(o.user);
const sets = cpuSets();
console.log(`floods as ${o.user || os.userInfo().username}, ${o.seconds} s each, ${o.rounds} round(s) on each set of cores; goal: ${GOAL_SHARE * 100} % answered, p99 <= ${GOAL_P99_MS} ms`);
try {
  for (const kind of Object.keys(FLOODS)) {
    if (o.only && o.only !== kind) continue;
    const rows = sets.map(() => ({ floods: [], fresh: [], alive: [], sockets: 0 }));
    for (let r = 0; r < o.rounds; r++) {
      for (const [k, set] of sets.entries()) {
        const srv = await H.start({ env: { ZVPDF_DEV_LIMITS: undefined }, wrap: wrapOn(set.cpus) });
        try {
          const flood = startFlood(dir, o.user, kind, srv, set.cpus);
          // The flood's first second, so that it is in full swing.
          await new Promise((r) => setTimeout(r, 1000));
          const [fresh, alive] = await Promise.all([freshLoad(srv, o.seconds * 1000), keptLoad(srv, o.seconds * 1000)]);
          rows[k].floods.push(await flood.stop());
          rows[k].fresh.push(...fresh);
          rows[k].alive.push(...alive);
          rows[k].sockets += alive.sockets;
        } finally {
          await srv.stop();
        }
      }
    }
    for (const [k, set] of sets.entries()) {
      const row = rows[k];
      console.log(`${kind}, ${set.name}: flood ${row.floods.map((f) => JSON.stringify(f)).join(' ')}`);
      console.log(line(`  ${kind}, fresh connections`, figures(row.fresh)));
      console.log(line(`  ${kind}, kept-alive`, figures(row.alive)) + `  connections opened: ${row.sockets}`);
    }
  }
  if (o.page) {
    const I = await import('../../tests/e2e/input-helpers.js');
    const browsers = [];
    try {
      for (const set of sets) browsers.push({ ...set, browser: await launchBrowserOn(set.cpus) });
      for (const kind of Object.keys(FLOODS)) {
        if (o.only && o.only !== kind) continue;
        for (let r = 0; r < o.rounds; r++) for (const set of browsers) await realPage(I, set, dir, o.user, kind, o.seconds);
      }
    } finally {
      for (const set of browsers) await set.browser.close();
    }
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
