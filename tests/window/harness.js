// Window test harness: a virtual X display (Xvfb) with a window manager
// (openbox), the real zenvar-pdf window on it with throw-away app data, real
// X input through xdotool, window-manager requests through wmctrl, and the
// page read through Qt WebEngine's remote debugging port (the DevTools
// protocol over a WebSocket).
import fs from 'node:fs';
import os from 'node:os';
import net from 'node:net';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { until, sleep } from '../e2e/harness.js';

export { until, sleep };

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
const APPNAME = 'Zenvar PDF';
const TOOLS = ['Xvfb', 'openbox', 'xdotool', 'wmctrl', 'xprop'];


export function windowBinary() {
  return process.env.ZV_WINDOW || path.join(ROOT, 'build/linux/zenvar-pdf');
}

function have(tool) {
  try {
    execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
    return true;
  } catch (e) {
    return false;
  }
}

// Why the window suite cannot run here, or false when it can. A missing
// program binary is a build fault and fails instead.
export function missing() {
  const absent = TOOLS.filter((t) => !have(t));
  return absent.length ? `window tools not installed: ${absent.join(', ')} (scripts/bootstrap installs them)` : false;
}

// Starts Xvfb on a free display number (it picks one itself through
// -displayfd) and openbox on it; resolves once the window manager runs.
export async function startDisplay({ width = 1600, height = 1000 } = {}) {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const num = await new Promise((resolve, reject) => {
    let buf = '';
    const t = setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
    x.stdio[3].on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) { clearTimeout(t); resolve(buf.trim()); }
    });
    x.on('exit', (c) => { clearTimeout(t); reject(new Error('Xvfb exited with ' + c)); });
  });
  const display = ':' + num;
  const env = { ...process.env, DISPLAY: display };
  const wm = spawn('openbox', [], { env, stdio: 'ignore' });
  const d = {
    display, env, width, height,
    run(cmd, args) { return execFileSync(cmd, args, { env, encoding: 'utf8' }); },
    async stop() {
      for (const p of [wm, x]) if (p.exitCode === null) p.kill('SIGTERM');
      await sleep(100);
    },
  };
  await until(() => { try { return /window id/.test(d.run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])); } catch (e) { return false; } });
  return d;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    s.on('error', reject);
  });
}

// Starts the window program with its own app data and documents folders;
// `state` and `notes` are stored first, `launch` is its command-line file,
// `env` adds to its environment. The DevTools port is free when chosen, but
// on a shared machine another program may take it before the web engine
// binds it: the start is then made again on another port.
// `spawned(dir)` is called as soon as the program has been started, before
// its window is there.
export async function startWindow(d, opts = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startWindowOnce(d, opts);
    } catch (e) {
      if (attempt >= 3 || !/Cannot start http server for devtools/.test(e.message)) throw e;
    }
  }
}

async function startWindowOnce(d, { state, notes, launch, env, spawned } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zvwin-'));
  const data = path.join(dir, 'appdata', APPNAME);
  fs.mkdirSync(path.join(data, 'notlar'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'home'), { recursive: true });
  if (state !== undefined) fs.writeFileSync(path.join(data, 'state.json'), JSON.stringify(state));
  for (const [id, n] of Object.entries(notes || {})) fs.writeFileSync(path.join(data, 'notlar', id + '.json'), JSON.stringify(n));
  const token = crypto.randomBytes(16).toString('hex');
  const port = await freePort();
  const started = Date.now();
  const proc = spawn(windowBinary(), launch ? [launch] : [], {
    env: {
      ...d.env, APPDATA: path.join(dir, 'appdata'), USERPROFILE: path.join(dir, 'home'),
      ZVPDF_DEV_TOKEN: token, QTWEBENGINE_REMOTE_DEBUGGING: String(port), ...(env || {}),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  if (spawned) spawned(dir);
  let stderr = '';
  proc.stderr.on('data', (c) => { stderr += c; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
  const w = new AppWindow(d, { dir, data, token, port, proc, exited, started });
  w.stderr = () => stderr;
  try {
    await w.attach();
  } catch (e) {
    await w.kill();
    throw new Error(`${e.message}\n${stderr}`);
  }
  return w;
}

class AppWindow {
  constructor(d, o) { Object.assign(this, o); this.d = d; this.exitedAt = null; }

  async attach() {
    this.id = await until(() => this.findWindow(), 20000, 100);
    this.page = await until(() => this.pageTarget(), 20000, 100);
    this.cdp = await Cdp.connect(this.page.webSocketDebuggerUrl);
    this.origin = new URL(this.page.url).origin;
    await this.settle();
  }

  // The program's top-level window: the client window whose _NET_WM_PID is
  // ours. Until the window manager has managed a first window there is no
  // client list, and wmctrl fails: not yet.
  findWindow() {
    let lines;
    try {
      lines = this.d.run('wmctrl', ['-lp']).split('\n');
    } catch (e) {
      return null;
    }
    for (const l of lines) {
      const [id, , pid] = l.trim().split(/\s+/);
      if (Number(pid) === this.proc.pid) return id;
    }
    return null;
  }

  async pageTarget() {
    try {
      const list = await (await fetch(`http://127.0.0.1:${this.port}/json`)).json();
      return list.find((t) => t.type === 'page' && t.url.startsWith('http://127.0.0.1')) || null;
    } catch (e) {
      return null;
    }
  }

  eval(fn, arg) { return this.cdp.evaluate(fn, arg); }

  // Welcome screen open, or a document whose current page has been drawn.
  settle(timeout = 20000) {
    return until(() => this.eval(() => {
      const z = window.__zv;
      if (!z) return false;
      const busy = document.querySelector('#busy');
      if (busy && busy.classList.contains('open')) return false;
      if (document.querySelector('#welcome.open') && !z.D) return true;
      const v = z.D && z.V[z.cur];
      return !!v && v.rz > 0;
    }), timeout, 100);
  }

  api(name, query = {}, method = 'POST') {
    const q = new URLSearchParams(query).toString();
    return fetch(`${this.origin}/api/${name}${q ? '?' + q : ''}`, { method, headers: { 'X-ZV': this.token } });
  }

  title() { return this.d.run('xprop', ['-id', this.id, '_NET_WM_NAME']).replace(/^[^=]*= "?|"?\n$/g, ''); }
  states() { return this.d.run('xprop', ['-id', this.id, '_NET_WM_STATE']).replace(/^[^=]*=\s*/, '').trim().split(/,\s*/).filter(Boolean); }
  geometry() {
    const out = this.d.run('xdotool', ['getwindowgeometry', '--shell', this.id]);
    const g = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    return { x: g.X, y: g.Y, w: g.WIDTH, h: g.HEIGHT };
  }

  // A page point (CSS pixels of the view) on the screen.
  async toScreen(px, py) {
    const g = this.geometry();
    const dpr = await this.eval(() => window.devicePixelRatio);
    return [Math.round(g.x + px * dpr), Math.round(g.y + py * dpr)];
  }

  // The middle of the element `sel`, in page coordinates.
  async centre(sel) {
    return this.eval((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    }, sel);
  }

  async click(sel) {
    const [x, y] = await this.toScreen(...await this.centre(sel));
    this.d.run('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1']);
  }

  // A mouse stroke with real X events through `points` (page coordinates).
  async stroke(points) {
    const scr = [];
    for (const [x, y] of points) scr.push(await this.toScreen(x, y));
    const run = (...a) => this.d.run('xdotool', a.map(String));
    run('mousemove', '--sync', scr[0][0], scr[0][1]);
    run('mousedown', 1);
    for (const [x, y] of scr.slice(1)) { run('mousemove', '--sync', x, y); await sleep(16); }
    run('mouseup', 1);
  }

  // A close request through the window manager (_NET_CLOSE_WINDOW, which
  // openbox turns into WM_DELETE_WINDOW), as the title bar's close button does.
  requestClose() { this.d.run('wmctrl', ['-i', '-c', this.id]); return Date.now(); }

  // The page's renderer processes: Chromium's zygote processes are the
  // program's children, and the renderers are forked from them.
  renderers() {
    const kids = (pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
      } catch (e) {
        return [];
      }
    };
    return kids(this.proc.pid).flatMap(kids);
  }

  // Stops the page's renderer, as a page caught in an endless loop would be.
  hangPage() {
    const r = this.renderers();
    if (!r.length) throw new Error('no renderer process found');
    for (const p of r) process.kill(p, 'SIGSTOP');
    this.stopped = r;
  }

  readState() { return readJson(path.join(this.data, 'state.json')); }
  readNotes(id) { return readJson(path.join(this.data, 'notlar', id + '.json')); }

  async screenshot(file) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    this.d.run('import', ['-window', 'root', file]);
    return file;
  }

  async kill() {
    if (this.cdp) this.cdp.close();
    for (const p of this.stopped || []) { try { process.kill(p, 'SIGKILL'); } catch (e) { /* gone */ } }
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill('SIGKILL');
      await this.exited;
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

function readJson(f) {
  try { return JSON.parse(fs.readFileSync(f, 'utf8')); } catch (e) { return null; }
}

// The smallest DevTools protocol client: Runtime.evaluate of a function.
class Cdp {
  static async connect(url) {
    const ws = new WebSocket(url);
    await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = () => reject(new Error('DevTools connection failed')); });
    return new Cdp(ws);
  }

  constructor(ws) {
    this.ws = ws;
    this.next = 0;
    this.waiting = new Map();
    ws.onmessage = (m) => {
      const d = JSON.parse(m.data);
      const w = this.waiting.get(d.id);
      if (w) { this.waiting.delete(d.id); w(d); }
    };
    ws.onclose = () => { for (const w of this.waiting.values()) w({ error: { message: 'connection closed' } }); this.waiting.clear(); };
  }

  send(method, params) {
    return new Promise((resolve, reject) => {
      const id = ++this.next;
      this.waiting.set(id, (d) => (d.error ? reject(new Error(d.error.message)) : resolve(d.result)));
      this.ws.send(JSON.stringify({ id, method, params }));
    });
  }

  async evaluate(fn, arg) {
    const expression = `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})`;
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error('page: ' + (r.exceptionDetails.exception?.description || r.exceptionDetails.text));
    return r.result.value;
  }

  close() { try { this.ws.close(); } catch (e) { /* closed */ } }
}

// Reads the window manager's client list as fast as it can until stopped;
// resolves with every window id that was in it meanwhile.
export function watchClients(d) {
  const p = spawn('sh', ['-c', 'while :; do xprop -root _NET_CLIENT_LIST; done'], { env: d.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const ids = new Set();
  let rest = '';
  p.stdout.on('data', (c) => {
    const lines = (rest + c).split('\n');
    rest = lines.pop();
    for (const l of lines) for (const m of l.matchAll(/0x[0-9a-f]+/g)) ids.add('0x' + m[0].slice(2).padStart(8, '0'));
  });
  return {
    async stop() {
      if (p.exitCode === null && p.signalCode === null) {
        const gone = new Promise((r) => p.once('exit', r));
        p.kill('SIGKILL');
        await gone;
      }
      return [...ids];
    },
  };
}

// The lines of `wmctrl -l`. A window that goes while wmctrl reads the list
// makes it fail (BadWindow); it is then asked again.
export function windowList(d) {
  for (let attempt = 0; ; attempt++) {
    try {
      return d.run('wmctrl', ['-l']).split('\n');
    } catch (e) {
      if (attempt >= 10) throw e;
    }
  }
}

// The id of a mapped window titled exactly `title` (a message box of a
// Windows program under Wine, say), or null.
export function windowId(d, title) {
  const l = windowList(d).find((x) => x.endsWith(` ${title}`));
  return l ? l.split(/\s+/)[0] : null;
}

// Presses Return, through real X key events, on the window titled `title`
// (a message box's default button) until `proc` has ended.
export async function pressReturnUntilEnd(d, title, proc) {
  await until(async () => {
    if (proc.exitCode !== null) return true;
    const id = windowId(d, title);
    try {
      if (id) d.run('wmctrl', ['-i', '-a', id]);
      await sleep(200);
      d.run('xdotool', ['key', 'Return']);
    } catch (e) { /* the box went meanwhile */ }
    await sleep(500);
    return proc.exitCode !== null;
  }, 30000, 0);
}
