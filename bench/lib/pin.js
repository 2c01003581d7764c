// Benchmarks run twice over: on every core of the machine and pinned to two
// (classroom PCs have two to four). A pinned run starts the browser under
// `taskset`, so its renderers and workers inherit the two cores from their
// first instruction and `navigator.hardwareConcurrency` reports 2, as on a
// real two-core PC; a pinned host is moved onto the same two cores with all
// of its threads (threads it starts later inherit them).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { FLAGS, chromiumPath, startServer, sessionOf } from '../../tests/e2e/harness.js';

const require = createRequire(import.meta.url);

// The two cores a pinned run uses (ZV_BENCH_PIN=2,3 picks others), and
// whether pinned runs are made at all (ZV_BENCH_PIN=none leaves them out).
const PIN = process.env.ZV_BENCH_PIN ?? '0,1';
// The many-core set: every core, or the cores ZV_BENCH_ALL lists ("2-14",
// to keep cores that something else runs on out of it).
const ALL = process.env.ZV_BENCH_ALL || null;

/** @returns {{name: string, cpus: string|null}[]} the machine sets to run on */
export function cpuSets() {
  const all = ALL ? { name: `cores ${ALL}`, cpus: ALL } : { name: `all ${os.cpus().length} cores`, cpus: null };
  if (PIN === 'none') return [all];
  return [all, { name: `2 cores (${PIN})`, cpus: PIN }];
}

function tasksetPath() {
  try {
    return execFileSync('sh', ['-c', 'command -v taskset'], { encoding: 'utf8' }).trim() || null;
  } catch (e) {
    return null;
  }
}

/** How many cores a list such as "0,1" or "2-3" names. */
export function cpuCount(cpus) {
  return cpus.split(',').reduce((n, part) => {
    const [a, b = a] = part.split('-').map(Number);
    return n + b - a + 1;
  }, 0);
}

/** Why pinned runs cannot be made here, or false. */
export function pinMissing() {
  return tasksetPath() ? false : 'taskset not found (util-linux)';
}

// A launcher that starts Chromium under taskset: Playwright takes only an
// executable, so the pinning goes into a small script of its own.
function pinnedChromium(cpus) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-pin-'));
  const f = path.join(dir, 'chromium');
  fs.writeFileSync(f, `#!/bin/sh\nexec ${JSON.stringify(tasksetPath())} -c ${cpus} ${JSON.stringify(chromiumPath())} "$@"\n`, { mode: 0o755 });
  return f;
}

/** The Chromium executable to start on `cpus` (null: the plain one). */
export function chromiumOn(cpus) {
  return cpus ? pinnedChromium(cpus) : chromiumPath();
}

/**
 * A command and its arguments, to be started on `cpus` (under taskset, so
 * that it and every process it starts keep to them) or free (null); for
 * spawn and spawnSync alike: `const [cmd, args] = commandOn(...)`.
 */
export function commandOn(cpus, cmd, args = []) {
  return cpus ? [tasksetPath(), ['-c', cpus, cmd, ...args]] : [cmd, args];
}

/**
 * The command that starts a program on `cpus` when named before it (the
 * `wrap` of the API tests' harness), or undefined to start it free.
 */
export function wrapOn(cpus) {
  return cpus ? [tasksetPath(), '-c', cpus] : undefined;
}

/**
 * Launches headless Chromium with the e2e suite's flags, pinned to `cpus`
 * ("0,1") or free on every core (null).
 */
export async function launchBrowserOn(cpus, { args = [] } = {}) {
  const { chromium } = require('playwright-core');
  return chromium.launch({ executablePath: chromiumOn(cpus), headless: true, args: [...FLAGS, ...args] });
}

/** Moves a running process and every thread of it onto `cpus`. */
export function pinProcess(pid, cpus) {
  if (cpus) execFileSync(tasksetPath(), ['-a', '-p', '-c', cpus, String(pid)], { stdio: 'ignore' });
}

/** startServer of the e2e harness, its host pinned to `cpus` (or not). */
export async function startServerOn(cpus, opts) {
  const srv = await startServer(opts);
  pinProcess(srv.proc.pid, cpus);
  return srv;
}

/**
 * session of the e2e harness, its host pinned to `cpus` before the page
 * opens (or not): one server and one tab; close() ends both.
 */
export async function sessionOn(browser, cpus, { viewport, dpr, before, ...opts } = {}) {
  return sessionOf(browser, await startServerOn(cpus, opts), { viewport, dpr, before });
}

// The cores this process was started on, to go back to after a pinned run.
let ownCpus = null;

/**
 * Moves this process (every thread of it) onto `cpus`, or back onto the
 * cores it was started on (null): for a figure measured inside the
 * benchmark's own process, such as a hash that the host's is set against.
 */
export function pinSelf(cpus) {
  if (ownCpus === null) {
    const out = execFileSync(tasksetPath(), ['-c', '-p', String(process.pid)], { encoding: 'utf8' });
    ownCpus = out.trim().split(/\s+/).pop();
  }
  pinProcess(process.pid, cpus || ownCpus);
}

const sorted = (a) => [...a].sort((x, y) => x - y);

/** min / median / max of `a`, each with `digits` decimals. */
export function range(a, digits = 0) {
  if (!a.length) return 'n/a';
  const s = sorted(a);
  const f = (v) => (Number.isFinite(v) ? v.toFixed(digits) : 'n/a');
  return `${f(s[0])} / ${f(s[s.length >> 1])} / ${f(s[s.length - 1])}`;
}

export const median = (a) => sorted(a)[a.length >> 1];
