// The Windows window program under Wine against the project's stand-in
// WebView2 runtime (tests/win/standin): installed into a fresh prefix as an
// installed runtime is (registry value and versioned folder, nothing beside
// the program), found by the program's own lookup, started, sized,
// navigated and closed. One CTest entry per build: ZV_STANDIN_BUILD is
// win64 or win32.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import * as H from './harness.js';

const BUILD = process.env.ZV_STANDIN_BUILD || 'win64';
const built = (b, f) => path.join(H.ROOT, 'build', b, f);
const EXE = built(BUILD, 'zenvar-pdf.exe');
const SETUP = built('win32', 'kurulum/kurulum-scripted.exe');
const VERSION = '120.0.2210.91';
const RUNTIME = `C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\${VERSION}`;
const STABLE = 'HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const ARGS = '--disable-pinch --overscroll-history-navigation=0 --disable-background-networking --disable-features=Translate';
const E_NOINTERFACE = 0x80004002 | 0;

// Every call the program may make of the runtime; anything else fails.
const ALLOWED = new Set([
  'entry', 'check', 'options', 'invoke.environment', 'invoke.controller', 'invoke.ExecuteScript',
  'Environment.CreateCoreWebView2Controller',
  'Controller.put_Bounds', 'Controller.MoveFocus', 'Controller.NotifyParentWindowPositionChanged',
  'Controller.Close', 'Controller.get_CoreWebView2',
  'WebView.get_Settings', 'WebView.Navigate', 'WebView.ExecuteScript',
  'Settings.put_AreDevToolsEnabled', 'Settings.put_AreDefaultContextMenusEnabled',
]);

const haveWine = (() => { try { execFileSync('sh', ['-c', 'command -v wine'], { stdio: 'ignore' }); return true; } catch (e) { return false; } })();
const skip = H.missing() || (!haveWine && 'window tools not installed: wine (scripts/bootstrap installs it)');
const winPath = (p) => 'Z:' + path.resolve(p).replace(/\//g, '\\');

describe(`Windows window (${BUILD}) against the stand-in runtime`, { skip }, () => {
  let d;
  let work;
  let env;
  let runs = 0;
  const inPrefix = (win) => path.join(work, 'prefix', 'drive_c', ...win.slice(3).split('\\'));

  before(async () => {
    for (const f of [EXE, built(BUILD, 'tests/win/standin/EmbeddedBrowserWebView.dll')])
      assert.ok(fs.existsSync(f), `${f} is missing: build it first (make win)`);
    d = await H.startDisplay();
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-standin-'));
    fs.mkdirSync(path.join(work, 'home'));
    env = {
      ...d.env, WINEPREFIX: path.join(work, 'prefix'), WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'winemenubuilder.exe=d', HOME: path.join(work, 'home'), LANG: 'C.UTF-8',
    };
    execFileSync('wineboot', ['-i'], { env, stdio: 'ignore', timeout: 300000 });
    execFileSync('wineserver', ['-w'], { env, stdio: 'ignore' });
    // The runtime of both architectures, as the real one installs them.
    for (const [b, arch] of [['win64', 'x64'], ['win32', 'x86']]) {
      const dll = built(b, 'tests/win/standin/EmbeddedBrowserWebView.dll');
      if (!fs.existsSync(dll)) continue;
      const at = inPrefix(`${RUNTIME}\\EBWebView\\${arch}\\EmbeddedBrowserWebView.dll`);
      fs.mkdirSync(path.dirname(at), { recursive: true });
      fs.copyFileSync(dll, at);
    }
    execFileSync('wine', ['reg', 'add', STABLE, '/v', 'EBWebView', '/t', 'REG_SZ', '/d', RUNTIME, '/f', '/reg:32'],
      { env, stdio: 'ignore' });
    for (const tool of ['wintool', 'zvenv']) {
      execFileSync('x86_64-w64-mingw32-gcc', ['-municode', '-static', '-O2', '-o', path.join(work, `${tool}.exe`),
        path.join(H.ROOT, 'tests/win', `${tool}.c`)]);
    }
  });
  after(async () => {
    if (env) { try { execFileSync('wineserver', ['-k'], { env, stdio: 'ignore' }); } catch (e) { /* not running */ } }
    if (work) fs.rmSync(work, { recursive: true, force: true });
    if (d) await d.stop();
  });

  const wintool = (...args) => execFileSync('wine', [path.join(work, 'wintool.exe'), ...args], { env, encoding: 'utf8' });

  // The stand-in's log of one run: `calls()` reads it so far, `waitFor`
  // waits for a call (or for `proc`, when given, to end).
  function watch(log, proc) {
    const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
    const waitFor = async (pred, what, ms = 60000) => {
      let found;
      await H.until(() => (found = calls().find(pred)) || (proc && proc.exitCode !== null), ms, 100);
      const ended = proc && proc.exitCode !== null ? ` (the program ended with ${proc.exitCode})` : '';
      assert.ok(found, `${what} was not called${ended}; calls: ${JSON.stringify(calls())}`);
      return found;
    };
    return { calls, waitFor };
  }

  // Starts a program under Wine with a log of its own.
  function start(args, extra = {}) {
    const log = path.join(work, `calls-${++runs}.jsonl`);
    const proc = spawn('wine', args, { env: { ...env, ZV_STANDIN_LOG: winPath(log), ...extra }, stdio: 'ignore' });
    const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
    return { proc, exited, log, ...watch(log, proc) };
  }
  const startProgram = (extra) => start([EXE], extra);

  // The address the program navigated to, checked, with its port and token.
  async function navigated(run) {
    const nav = await run.waitFor((c) => c.call === 'WebView.Navigate', 'Navigate');
    const m = /^http:\/\/127\.0\.0\.1:(\d+)\/\?k=([0-9a-f]{32})$/.exec(nav.uri);
    assert.ok(m, `the page address: ${nav.uri}`);
    const base = `http://127.0.0.1:${m[1]}`;
    const api = (p, method = 'GET') => fetch(`${base}/api/${p}`, { method, headers: { 'X-ZV': m[2] } });
    return { uri: nav.uri, token: m[2], base, api };
  }

  function checkCalls(calls) {
    for (const c of calls) {
      assert.ok(ALLOWED.has(c.call) && !c.unexpected, `unexpected call ${c.call} (slot ${c.slot})`);
      if (c.call === 'check') {
        assert.deepEqual([c.own, c.unknown, c.marshal], [0, 0, E_NOINTERFACE], `${c.object} answers its own interface and IUnknown only`);
      }
      if (c.call === 'Controller.put_Bounds') assert.deepEqual(c.bounds, c.client, 'the control fills the client area');
    }
  }

  async function endWith(run, code) {
    const t = setTimeout(() => run.proc.kill('SIGKILL'), 30000);
    assert.equal(await run.exited, code);
    clearTimeout(t);
  }

  // The fatal message box: waits for it, dismisses it on its default button.
  async function dismissFatal(run) {
    await H.until(() => H.windowId(d, 'Zenvar PDF') || run.proc.exitCode !== null, 60000, 200);
    assert.equal(run.proc.exitCode, null, 'the program waits for its message to be dismissed');
    await H.pressReturnUntilEnd(d, 'Zenvar PDF', run.proc);
  }

  test('start-up: the runtime is found, the control fills the maximised window, the page is served', { timeout: 180000 }, async () => {
    const run = startProgram();
    try {
      const page = await navigated(run);
      const order = ['entry', 'invoke.environment', 'Environment.CreateCoreWebView2Controller', 'invoke.controller',
        'Controller.get_CoreWebView2', 'WebView.get_Settings', 'Controller.put_Bounds', 'WebView.Navigate'];
      const seen = run.calls().map((c) => c.call);
      let at = -1;
      for (const name of order) {
        at = seen.indexOf(name, at + 1);
        assert.ok(at >= 0, `${name} in order in ${seen.join(', ')}`);
      }
      const calls = run.calls();
      const entry = calls.find((c) => c.call === 'entry');
      assert.equal(entry.first, 1);
      assert.equal(entry.kind, 0, 'an installed runtime');
      assert.match(entry.userDataFolder, /\\Zenvar PDF\\webview$/);
      assert.equal(entry.environmentArguments, ARGS);
      assert.equal(entry.options, 1);
      const options = calls.find((c) => c.call === 'options');
      assert.equal(options.arguments, ARGS, 'the browser arguments through the options object');
      assert.match(options.targetVersion, /^\d+\.\d+\.\d+\.\d+$/);
      assert.equal(options.singleSignOn, 0);
      assert.deepEqual(calls.filter((c) => c.call === 'check').map((c) => c.object).sort(),
        ['ControllerDone', 'EnvironmentDone', 'EnvironmentOptions']);
      const made = calls.find((c) => c.call === 'Environment.CreateCoreWebView2Controller');
      assert.deepEqual([made.topLevel, made.ownProcess, made.title, made.class], [1, 1, 'Zenvar PDF', 'ZenvarPdfWindow']);
      for (const name of ['Settings.put_AreDevToolsEnabled', 'Settings.put_AreDefaultContextMenusEnabled'])
        assert.equal(calls.find((c) => c.call === name).value, 0, name);
      await run.waitFor((c) => c.call === 'Controller.put_Bounds' && c.maximised === 1, 'put_Bounds of the maximised window');

      const html = await fetch(page.uri);
      assert.equal(html.status, 200);
      assert.match(await html.text(), /<html/i);
      const boot = await page.api('boot');
      assert.equal(boot.status, 200);
      assert.equal(typeof (await boot.json()), 'object');

      for (const [w, h] of [[900, 600], [1100, 700]]) {
        const [l, t, r, b] = wintool('size-window', String(w), String(h)).trim().split(/\s+/).map(Number);
        assert.ok(r > 0 && b > 0);
        await run.waitFor((c) => c.call === 'Controller.put_Bounds' && c.bounds.join() === [l, t, r, b].join(),
          `put_Bounds of the ${w}x${h} window`);
      }
      checkCalls(run.calls());

      // An acknowledgement before any close request changes nothing: the
      // close button still runs the page's hook.
      assert.equal((await page.api('closeack', 'POST')).status, 200);
      wintool('close-window');
      const script = await run.waitFor((c) => c.call === 'WebView.ExecuteScript', 'ExecuteScript');
      assert.equal(script.script, `window.zvClose ? window.zvClose() : fetch('/api/quit?k=${page.token}',{method:'POST'})`);
      await page.api('closeack', 'POST');
      await H.sleep(3000);
      assert.equal(run.proc.exitCode, null, 'an acknowledged close waits beyond 2 s');
      await page.api('quit', 'POST');
      await endWith(run, 0);
      checkCalls(run.calls());
      assert.equal(run.calls().at(-1).call, 'Controller.Close');
    } finally {
      if (run.proc.exitCode === null) run.proc.kill('SIGKILL');
    }
  });

  test('closing: without an acknowledgement about 2 s after the request; a second request at once', { timeout: 180000 }, async () => {
    const quiet = startProgram();
    await navigated(quiet);
    wintool('close-window');
    await quiet.waitFor((c) => c.call === 'WebView.ExecuteScript', 'ExecuteScript');
    const t0 = Date.now();
    await endWith(quiet, 0);
    const waited = Date.now() - t0;
    assert.ok(waited > 1500 && waited < 8000, `ended ${waited} ms after the request`);

    const twice = startProgram();
    const page = await navigated(twice);
    wintool('close-window');
    await twice.waitFor((c) => c.call === 'WebView.ExecuteScript', 'ExecuteScript');
    // Acknowledged: only the second request can end it before 92 s.
    await page.api('closeack', 'POST');
    wintool('close-window');
    await endWith(twice, 0);
    checkCalls([...quiet.calls(), ...twice.calls()]);
  });

  test('a failing runtime ends in the fatal message and exit code 0', { timeout: 300000 }, async () => {
    const stops = {
      entry: 'invoke.environment',
      environment: 'Environment.CreateCoreWebView2Controller',
      controller: 'Controller.get_CoreWebView2',
    };
    for (const [fail, never] of Object.entries(stops)) {
      const run = startProgram({ ZV_STANDIN_FAIL: fail });
      try {
        await dismissFatal(run);
        await endWith(run, 0);
        const seen = run.calls().map((c) => c.call);
        assert.ok(seen.includes('entry'), fail);
        assert.ok(!seen.includes(never) && !seen.includes('WebView.Navigate'), `${fail}: ${seen.join(', ')}`);
        checkCalls(run.calls());
      } finally {
        if (run.proc.exitCode === null) run.proc.kill('SIGKILL');
      }
    }
  });

  test('a window closed while the runtime starts ends quietly; nothing more is asked of the runtime', { timeout: 120000 }, async () => {
    const run = startProgram({ ZV_STANDIN_DELAY: '4000' });
    await run.waitFor((c) => c.call === 'entry', 'the entry point');
    wintool('close-window');
    await endWith(run, 0);
    assert.deepEqual([...new Set(run.calls().map((c) => c.call))].sort(), ['check', 'entry', 'options']);
  });

  test('a runtime that does not answer in 30 s: the fatal message; its late answer does nothing', { timeout: 180000 }, async () => {
    const run = startProgram({ ZV_STANDIN_DELAY: '34000' });
    try {
      await run.waitFor((c) => c.call === 'entry', 'the entry point');
      const t0 = Date.now();
      await H.until(() => H.windowId(d, 'Zenvar PDF'), 60000, 200);
      const waited = Date.now() - t0;
      assert.ok(waited > 25000 && waited < 34000, `the message came ${waited} ms after the start`);
      // The answer arrives while the message is shown, through its loop.
      await run.waitFor((c) => c.call === 'invoke.environment', 'the late answer', 20000);
      await H.sleep(500);
      await dismissFatal(run);
      await endWith(run, 0);
      assert.deepEqual([...new Set(run.calls().map((c) => c.call))].sort(), ['check', 'entry', 'invoke.environment', 'options']);
    } finally {
      if (run.proc.exitCode === null) run.proc.kill('SIGKILL');
    }
  });

  test('a second start hands its PDF to the running window and ends with 0; one before the page is ready waits for it', { timeout: 120000 }, async () => {
    const first = startProgram();
    try {
      const page = await navigated(first);
      // Before the page has taken what came while it started: the file waits.
      const early = path.join(work, 'Ders 4.pdf');
      fs.writeFileSync(early, '%PDF-1.4\n');
      assert.equal(await start([EXE, winPath(early)]).exited, 0);
      const taken = await (await page.api('handoffs')).json();
      assert.deepEqual(taken.files.map((f) => f.path), [winPath(early)]);
      assert.ok(!first.calls().some((c) => c.call === 'WebView.ExecuteScript' && c.script.startsWith('window.zvOpen')),
        'nothing was handed to a page that could not open it');
      const pdf = path.join(work, 'Ders 5.pdf');
      fs.writeFileSync(pdf, '%PDF-1.4\n');
      const t0 = Date.now();
      const second = start([EXE, winPath(pdf)]);
      assert.equal(await second.exited, 0);
      const took = Date.now() - t0;
      const opened = await first.waitFor((c) => c.call === 'WebView.ExecuteScript' && c.script.startsWith('window.zvOpen'), 'the hand-off');
      const info = JSON.parse(/^window\.zvOpen && window\.zvOpen\((.*)\)$/.exec(opened.script)[1]);
      assert.equal(info.path, winPath(pdf));
      assert.deepEqual(second.calls(), [], 'the second start never loads the runtime');
      assert.ok(took < 5000, `the second start took ${took} ms`);
      await page.api('quit', 'POST');
      await endWith(first, 0);
      checkCalls(first.calls());
    } finally {
      if (first.proc.exitCode === null) first.proc.kill('SIGKILL');
    }
  });

  test('a window that is closing takes no file: the later start runs on its own', { timeout: 120000 }, async () => {
    const first = startProgram();
    let later;
    try {
      await navigated(first);
      wintool('close-window');
      await first.waitFor((c) => c.call === 'WebView.ExecuteScript', 'ExecuteScript');
      const pdf = path.join(work, 'Ders 6.pdf');
      fs.writeFileSync(pdf, '%PDF-1.4\n');
      later = start([EXE, winPath(pdf)]);
      const page = await navigated(later);
      await endWith(first, 0);
      assert.ok(!first.calls().some((c) => c.call === 'WebView.ExecuteScript' && c.script.startsWith('window.zvOpen')),
        'the closing window was handed nothing');
      await page.api('quit', 'POST');
      await endWith(later, 0);
      checkCalls([...first.calls(), ...later.calls()]);
    } finally {
      for (const r of [first, later]) if (r && r.proc.exitCode === null) r.proc.kill('SIGKILL');
    }
  });

  test('the program that kurulum installs runs against the runtime it found', { timeout: 300000 }, async () => {
    assert.ok(fs.existsSync(SETUP), `${SETUP} is missing: build it first (make win)`);
    const messages = path.join(work, 'setup.jsonl');
    const answers = { ZV_KURULUM_ANSWERS: BUILD === 'win64' ? 'yes,yes' : 'yes,no', ZV_KURULUM_LOG: winPath(messages) };
    // A 32-bit Windows: the setup is told so through the launcher (Wine
    // sets the architecture variables itself).
    const args = BUILD === 'win64' ? [SETUP] : [path.join(work, 'zvenv.exe'), winPath(SETUP)];
    const setup = start(args, { ...answers, ZVENV_PROCESSOR_ARCHITEW6432: '', ZVENV_PROCESSOR_ARCHITECTURE: 'x86' });
    assert.equal(await setup.exited, 0);
    const shown = fs.readFileSync(messages, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(shown.map((m) => m.flags), [0x24, 0x44], 'M2, then M6: the setup found the runtime');

    const user = os.userInfo().username;
    const installed = inPrefix(`C:\\users\\${user}\\AppData\\Local\\Programs\\Zenvar PDF\\Zenvar PDF.exe`);
    assert.ok(fs.readFileSync(installed).equals(fs.readFileSync(EXE)), `the ${BUILD} build is installed`);
    // On x64 the setup started the program itself (M6 answered yes); it
    // writes to the setup's log.
    const run = BUILD === 'win64' ? watch(setup.log) : start([winPath(installed)]);
    const page = await navigated(run);
    assert.equal((await page.api('boot')).status, 200);
    await page.api('quit', 'POST');
    await run.waitFor((c) => c.call === 'Controller.Close', 'Close');
    checkCalls(run.calls());
    if (run.proc) await endWith(run, 0);
  });
});
