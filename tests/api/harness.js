// Starts the real zenvar-pdf-serve with its own temporary app data and profile
// folders and talks to it over plain HTTP with full control over Host, method,
// headers and body. With ZV_WINE=1 the same suite drives the Windows build
// under Wine; `p()` maps a local path to the form the server sees. Set
// ZV_KEEP_TMP=1 to keep the temporary folders for a look after a failure.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const WINE = process.env.ZV_WINE === '1';
const SERVE = process.env.ZV_SERVE ? path.resolve(process.env.ZV_SERVE) :
  path.join(ROOT, 'build', 'linux', WINE ? 'zenvar-pdf-serve.exe' : 'zenvar-pdf-serve');
const SEP = WINE ? '\\' : '/';
// Whether the host says that file names tell case apart (boot).
const CASE_SENSITIVE = !WINE;
const START_MS = WINE ? 60000 : 10000;
const LAUNCHER = process.env.ZV_WINE_LAUNCHER;

// Local path -> path text as the server sees it (Wine maps / to drive Z:).
function p(local) {
  if (!WINE) return local;
  return 'Z:' + path.resolve(local).replace(/\//g, '\\');
}

// Joins server-side path pieces with the server's separator.
function join(...parts) {
  return parts.join(SEP);
}

// Temporary folders live until the test file's process ends.
const made = [];
process.on('exit', () => {
  if (process.env.ZV_KEEP_TMP) return;
  for (const d of made) fs.rmSync(d, { recursive: true, force: true });
});

function tmpDir(tag = 'zv') {
  const d = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), `${tag}-`)));
  made.push(d);
  return d;
}

class Server {
  constructor(child, url, dirs) {
    this.child = child;
    this.url = url;
    const m = /^http:\/\/127\.0\.0\.1:(\d+)\/\?k=(.*)$/.exec(url);
    assert.ok(m, `page address has the wrong form: ${JSON.stringify(url)}`);
    this.port = Number(m[1]);
    this.token = m[2];
    this.host = `127.0.0.1:${this.port}`;
    Object.assign(this, dirs);
    this.exit = new Promise((resolve) => {
      child.once('exit', (code, signal) => resolve({ code, signal }));
    });
    this.closed = new Promise((resolve) => child.once('close', resolve));
  }

  // One request on a fresh connection unless an agent is given.
  // opts: method, path, headers (Host is set to the right value unless
  // given; pass host: null to send none), body (Buffer|string), auth (true:
  // X-ZV header with the token).
  request(opts) {
    const headers = { ...(opts.headers || {}) };
    if (opts.auth) headers['X-ZV'] = this.token;
    const host = opts.host === undefined ? this.host : opts.host;
    if (host !== null) headers.Host = host;
    return new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: this.port, method: opts.method || 'GET',
        path: opts.path, headers, setHost: false, agent: opts.agent || false,
      }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({
          status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks),
          get text() { return this.body.toString('utf8'); },
        }));
        res.on('error', reject);
      });
      req.on('error', reject);
      if (opts.body !== undefined) req.end(opts.body); else req.end();
    });
  }

  // An authorised API call: api('notes', {id: 'x'}, {method: 'POST', body}).
  api(name, query = {}, opts = {}) {
    return this.request({ auth: true, ...opts, path: `/api/${name}${qs(query)}` });
  }

  // Sends raw bytes on a new connection and returns everything the server
  // sends back until it closes the connection or `ms` pass.
  raw(text, ms = 1500) {
    return new Promise((resolve) => {
      const sock = net.connect(this.port, '127.0.0.1');
      const chunks = [];
      const done = () => { sock.destroy(); resolve(Buffer.concat(chunks).toString('latin1')); };
      const timer = setTimeout(done, ms);
      sock.on('data', (c) => chunks.push(c));
      sock.on('close', () => { clearTimeout(timer); done(); });
      sock.on('error', () => {});
      sock.write(text);
    });
  }

  async alive() {
    const r = await this.api('boot');
    assert.equal(r.status, 200, 'server stopped answering');
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exit;
    if (WINE) {
      // Killing the Wine loader can leave the Windows process behind; ask it.
      await this.request({ path: `/api/quit?k=${encodeURIComponent(this.token)}` }).catch(() => null);
      const t = setTimeout(() => this.child.kill('SIGKILL'), 10000);
      await this.exit;
      clearTimeout(t);
      // A Windows process that outlives the loader keeps the pipes open,
      // and with them this test file, which then never ends: once the
      // output has had a moment to drain, the pipes are closed on our side.
      let wait;
      await Promise.race([this.closed, new Promise((r) => { wait = setTimeout(r, 2000); })]);
      clearTimeout(wait);
      this.child.stdout.destroy();
      this.child.stderr.destroy();
      return this.exit;
    }
    this.child.kill('SIGKILL');
    return this.exit;
  }
}

let stubDir;
function stubBin() {
  if (!stubDir) {
    stubDir = path.join(tmpDir('zv-bin'), 'bin');
    fs.mkdirSync(stubDir);
    fs.writeFileSync(path.join(stubDir, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  }
  return stubDir;
}

function qs(query) {
  const keys = Object.keys(query);
  if (!keys.length) return '';
  return '?' + keys.map((k) => `${k}=${encodeURIComponent(query[k])}`).join('&');
}

// Starts a server. opts: args (array), cwd, token (ZVPDF_DEV_TOKEN; default a
// fixed test value, '' for the random one), env (extra variables; undefined
// removes one), dir (reuse a base folder, e.g. to start a second run over the
// same app data), wrap (a command and its arguments that start the server,
// named last, in a setting of its own: limits, a file system of its own),
// shell (Linux: a sh script that starts the server as "$0", for arguments
// node cannot pass, such as names that are not UTF-8).
async function start(opts = {}) {
  const base = opts.dir || tmpDir();
  const appdata = path.join(base, 'appdata');
  const profile = path.join(base, 'profile');
  fs.mkdirSync(appdata, { recursive: true });
  fs.mkdirSync(profile, { recursive: true });
  // A do-nothing opener first on PATH, so that a test run never opens files on
  // the desktop; a test may pass its own PATH.
  const env = {
    ...process.env,
    PATH: `${stubBin()}:${process.env.PATH}`,
    APPDATA: p(appdata),
    USERPROFILE: p(profile),
    ...(opts.env || {}),
  };
  env.ZVPDF_DEV_TOKEN = opts.token === undefined ? 'test-token-1234' : opts.token;
  for (const k of Object.keys(env)) if (env[k] === undefined) delete env[k];
  assert.ok(fs.existsSync(SERVE), `server binary missing: ${SERVE}`);
  let cmd = SERVE;
  let args = opts.args || [];
  if (WINE) {
    // Wine replaces APPDATA and USERPROFILE from its registry; the launcher
    // sets them again from ZVENV_* before it starts the server.
    assert.ok(LAUNCHER && fs.existsSync(LAUNCHER), 'ZV_WINE_LAUNCHER must name the launcher .exe');
    env.ZVENV_APPDATA = env.APPDATA ?? '';
    env.ZVENV_USERPROFILE = env.USERPROFILE ?? '';
    cmd = 'wine';
    args = [LAUNCHER, p(SERVE), ...args];
  } else if (opts.wrap) {
    [cmd, ...args] = [...opts.wrap, SERVE, ...args];
  }
  if (opts.shell) {
    args = ['-c', opts.shell, cmd, ...args];
    cmd = 'sh';
  }
  const child = spawn(cmd, args, { cwd: opts.cwd || base, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await firstLine(child);
  return new Server(child, url, {
    base, appdata, profile,
    appdataDir: path.join(appdata, 'Zenvar PDF'),
    appdataHost: join(p(appdata), 'Zenvar PDF'),
    docsDir: path.join(profile, 'Documents', 'Zenvar PDF'),
    docsHost: join(p(profile), 'Documents', 'Zenvar PDF'),
  });
}

function firstLine(child) {
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no page address within ${START_MS} ms; stderr: ${err}`));
    }, START_MS);
    child.output = { stdout: '', stderr: '' }; // everything after the address line
    child.stderr.on('data', (c) => { err += c; child.output.stderr += c; });
    const rest = (c) => { child.output.stdout += c; };
    child.stdout.on('data', function first(c) {
      out += c;
      const i = out.indexOf('\n');
      if (i >= 0) {
        clearTimeout(timer);
        child.stdout.off('data', first);
        child.stdout.on('data', rest);
        child.output.stdout = out.slice(i + 1);
        resolve(out.slice(0, i).replace(/\r$/, ''));
      }
    });
    child.once('error', (e) => {
      clearTimeout(timer);
      reject(new Error(`server could not be started: ${e.message}`));
    });
    child.once('exit', (code, sig) => {
      clearTimeout(timer);
      reject(new Error(`server ended before printing its address (code ${code}, signal ${sig}); stderr: ${err}`));
    });
  });
}

const JSON_TYPE = 'application/json; charset=utf-8';

// A JSON reply byte for byte: status, content type, body incl. the line feed.
function expectJSON(res, status, bodyText) {
  assert.equal(res.status, status, `status; body: ${res.text}`);
  assert.equal(res.headers['content-type'], JSON_TYPE);
  assert.equal(res.text, bodyText + '\n');
}

// The JSON text the server writes for a value: standard escapes plus < > &
// U+2028 U+2029 as \u escapes.
function jsonText(v) {
  return JSON.stringify(v)
    .replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026')
    .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

function expectError(res, status, word) {
  expectJSON(res, status, JSON.stringify({ error: word }));
}

// Waits until fn() is truthy or ms pass; returns the last value.
async function until(fn, ms = 3000) {
  const end = Date.now() + ms;
  let v;
  while (!(v = await fn()) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  return v;
}

// Pseudo-random bytes, the same for a given seed.
function bytes(n, seed = 1) {
  const b = Buffer.alloc(n);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < n; i++) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    b[i] = x & 0xff;
  }
  return b;
}

function listTmp(dir) {
  try {
    return fs.readdirSync(dir).filter((f) => f.endsWith('.tmp'));
  } catch {
    return [];
  }
}

export {
  ROOT, WINE, SERVE, SEP, CASE_SENSITIVE, p, join, tmpDir, start, qs, expectJSON, expectError,
  JSON_TYPE, jsonText, until, bytes, listTmp,
};
