// Browser test harness: runs zenvar-pdf-serve with throw-away app data and
// documents folders, drives Debian's Chromium headless through
// playwright-core, and reads the page's state through window.__zv.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { ensureFixtures } from '../fixtures/make.js';
import { hash } from '../../pdf/web/src/core/util.js';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');

export const FLAGS = [
  '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export function serveBinary() {
  return process.env.ZV_SERVE || path.join(ROOT, 'build/linux/zenvar-pdf-serve');
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim() || null;
  } catch (e) {
    return null;
  }
}

// Why the browser suite cannot run here, or false when it can. Tests skip
// with this text rather than pass silently.
// Only a missing browser skips a suite (CTest reports it as skipped); a
// missing host binary is a build fault and must fail the run.
export function missing() {
  if (!chromiumPath()) return 'chromium not found (install it or set CHROMIUM)';
  return false;
}

export const fixtures = () => ensureFixtures();

const APPNAME = 'Zenvar PDF';

// Starts the host. `state` (object or raw text) is written as state.json
// first; `notes` maps document ids to notes records; `launch` is the file
// given on the command line. `user` ({ uid, gid }) runs the host as that
// user, owner of its folders: a test running as root can so meet folders
// that the program cannot write.
export async function startServer({ state, notes, launch, env, user } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zvpdf-'));
  const appdata = path.join(dir, 'appdata');
  const home = path.join(dir, 'home');
  const data = path.join(appdata, APPNAME);
  fs.mkdirSync(path.join(data, 'notlar'), { recursive: true });
  fs.mkdirSync(home, { recursive: true });
  if (state !== undefined) fs.writeFileSync(path.join(data, 'state.json'), typeof state === 'string' ? state : JSON.stringify(state));
  for (const [id, n] of Object.entries(notes || {})) {
    fs.writeFileSync(path.join(data, 'notlar', id + '.json'), typeof n === 'string' ? n : JSON.stringify(n));
  }
  const token = crypto.randomBytes(16).toString('hex');
  const args = launch ? [launch] : [];
  if (user) chownTree(dir, user.uid, user.gid);
  const proc = spawn(serveBinary(), args, {
    env: { ...process.env, APPDATA: appdata, USERPROFILE: home, ZVPDF_DEV_TOKEN: token, ...(env || {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
    ...(user ? { uid: user.uid, gid: user.gid } : {}),
  });
  const url = await new Promise((resolve, reject) => {
    let buf = '';
    const t = setTimeout(() => reject(new Error('server printed no address')), 10000);
    proc.stdout.on('data', (d) => {
      buf += d;
      const nl = buf.indexOf('\n');
      if (nl >= 0) { clearTimeout(t); resolve(buf.slice(0, nl).trim()); }
    });
    proc.on('exit', (c) => { clearTimeout(t); reject(new Error('server exited with ' + c)); });
  });
  const origin = new URL(url).origin;
  return {
    url, origin, token, dir, appdata, home, data, proc,
    statePath: path.join(data, 'state.json'),
    notesPath: (id) => path.join(data, 'notlar', id + '.json'),
    readState() { return readJson(path.join(data, 'state.json')); },
    readNotes(id) { return readJson(path.join(data, 'notlar', id + '.json')); },
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await new Promise((r) => { proc.once('exit', r); setTimeout(r, 2000); });
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

function chownTree(p, uid, gid) {
  fs.chownSync(p, uid, gid);
  if (!fs.statSync(p).isDirectory()) return;
  for (const e of fs.readdirSync(p)) chownTree(path.join(p, e), uid, gid);
}

function readJson(f) {
  try { return JSON.parse(fs.readFileSync(f, 'utf8')); } catch (e) { return null; }
}

// Headless Chromium hides scroll bars unless told otherwise; the window
// shows them, so layout that depends on them is tested with `scrollbars`.
export async function launchBrowser({ scrollbars = false } = {}) {
  const { chromium } = require('playwright-core');
  return chromium.launch({
    executablePath: chromiumPath(), headless: true, args: FLAGS,
    ignoreDefaultArgs: scrollbars ? ['--hide-scrollbars'] : [],
  });
}

// Opens the page in a new tab and waits until boot has settled: a document
// shows its current page, or the welcome screen is open.
// `before(page)` runs ahead of the first navigation (routes, emulation).
export async function openApp(browser, server, { viewport = { width: 1280, height: 800 }, dpr = 1, before } = {}) {
  const ctx = await browser.newContext({ viewport, deviceScaleFactor: dpr });
  const page = await ctx.newPage();
  if (before) await before(page);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  const files = await trackFiles(page);
  page.files = files;
  await page.goto(server.url);
  await settle(page);
  return page;
}

// Resolves when the page is idle: welcome screen open, or a document whose
// current page has been rendered and no open is in progress.
export async function settle(page, timeout = 15000) {
  await page.waitForFunction(() => {
    const z = window.__zv;
    if (!z) return false;
    const busy = document.querySelector('#busy');
    if (busy && busy.classList.contains('open')) return false;
    if (document.querySelector('#welcome.open') && !z.D) return true;
    const d = z.D;
    if (!d) return false;
    const v = z.V[z.cur];
    return !!v && v.rz > 0;
  }, null, { timeout, polling: 50 });
}

// Opens a document through the page and waits for it to show.
export async function openPdf(page, file, name) {
  await page.evaluate(([p, n]) => window.__zv.openPath(p, n), [file, name]);
  await settle(page);
}

export const zv = (page, fn, arg) => page.evaluate(fn, arg);

// Counts the requests to the host's `file` endpoint and the bytes they
// brought, through the DevTools protocol.
export async function trackFiles(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  const reqs = new Map();
  cdp.on('Network.requestWillBeSent', (e) => {
    if (e.request.url.includes('/api/file')) reqs.set(e.requestId, { url: e.request.url, range: e.request.headers.Range || e.request.headers.range || null, bytes: 0, status: 0 });
  });
  cdp.on('Network.responseReceived', (e) => { const r = reqs.get(e.requestId); if (r) r.status = e.response.status; });
  cdp.on('Network.dataReceived', (e) => { const r = reqs.get(e.requestId); if (r) r.bytes += e.dataLength; });
  return {
    list: () => [...reqs.values()],
    bytes: () => [...reqs.values()].reduce((a, r) => a + r.bytes, 0),
    reset: () => reqs.clear(),
  };
}

export async function shot(page, file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await page.screenshot({ path: file });
  return file;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value.
export async function until(fn, timeout = 5000, step = 50) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + (fn.name || fn.toString().slice(0, 80)));
    await sleep(step);
  }
}

// One server and one tab with the given stored state; close() ends both.
export async function session(browser, { state, notes, launch, viewport, dpr, before, env, user } = {}) {
  return sessionOf(browser, await startServer({ state, notes, launch, env, user }), { viewport, dpr, before });
}

// A tab on a running server, as a session: close() ends both.
export async function sessionOf(browser, srv, { viewport, dpr, before } = {}) {
  try {
    const page = await openApp(browser, srv, { viewport, dpr, before });
    return { srv, page, async close() { await page.context().close(); await srv.stop(); } };
  } catch (e) {
    await srv.stop();
    throw e;
  }
}

// Text of the current notice.
export const toastText = (page) => page.evaluate(() => {
  const t = document.querySelector('#toast');
  return t && t.classList.contains('open') ? t.querySelector('span').textContent : null;
});

export { hash };
// A PDF's notes id on this system, whose file names tell case apart: the
// hash of the exact path (lowerId: the id that earlier versions used).
export const docId = (p) => 'f' + hash(p);
export const lowerId = (p) => 'f' + hash(p.toLowerCase());
