// The Windows window program under Wine against the project's stand-in
// WebView2 runtime (tests/win/standin): installed into a fresh prefix as an
// installed runtime is (registry value and versioned folder, nothing beside
// the program), found by the program's own lookup, started, sized,
// navigated and closed. The stand-in fails where a real runtime would (see
// its comment): a fault it finds ends the program and is reported here by
// its kind, object and slot. One CTest entry per build: ZV_STANDIN_BUILD is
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
// The slots of the settings the program puts, and the value of each.
const SETTINGS = { 12: 0, 14: 0 }; // put_AreDevToolsEnabled, put_AreDefaultContextMenusEnabled
const MOVE_FOCUS_PROGRAMMATIC = 0;

// Every call the program may make of the runtime; anything else fails.
const ALLOWED = new Set([
  'entry', 'apartment', 'check', 'options', 'freed', 'leaks', 'invoke.environment', 'invoke.controller', 'invoke.ExecuteScript',
  'Environment.CreateCoreWebView2Controller',
  'Controller.put_Bounds', 'Controller.MoveFocus', 'Controller.NotifyParentWindowPositionChanged',
  'Controller.Close', 'Controller.get_CoreWebView2',
  'WebView.get_Settings', 'WebView.Navigate', 'WebView.ExecuteScript',
  'Settings.put_AreDevToolsEnabled', 'Settings.put_AreDefaultContextMenusEnabled',
]);

const haveWine = (() => { try { execFileSync('sh', ['-c', 'command -v wine'], { stdio: 'ignore' }); return true; } catch (e) { return false; } })();
const skip = H.missing() || (!haveWine && 'window tools not installed: wine (scripts/bootstrap installs it)');
const winPath = (p) => 'Z:' + path.resolve(p).replace(/\//g, '\\');
// The entry point refuses a thread that is not in a single-threaded
// apartment (APTTYPE_STA 0, APTTYPE_MAINSTA 3), as the runtime does.
const refused = (c) => c.call === 'apartment' && ![0, 3].includes(c.type);
const describeFault = (f) => `the stand-in found a fault: ${f.kind} in ${f.object}, slot ${f.slot} (${f.detail})`;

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
        path.join(H.ROOT, 'tests/win', `${tool}.c`), '-lversion']);
    }
  });
  after(async () => {
    if (env) { try { execFileSync('wineserver', ['-k'], { env, stdio: 'ignore' }); } catch (e) { /* not running */ } }
    if (work) fs.rmSync(work, { recursive: true, force: true });
    if (d) await d.stop();
  });

  const wintool = (...args) => execFileSync('wine', [path.join(work, 'wintool.exe'), ...args], { env, encoding: 'utf8', timeout: 30000 });

  // The stand-in's log of one run: `calls()` reads it so far, `waitFor`
  // waits for a call (or for `proc`, when given, to end). A fault the
  // stand-in found ends the wait at once, named.
  function watch(log, proc) {
    const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
    const waitFor = async (pred, what, ms = 60000) => {
      let found;
      let fault;
      await H.until(() => {
        const now = calls();
        fault = now.find((c) => c.call === 'fault' || c.unexpected || refused(c));
        return (found = now.find(pred)) || fault || (proc && proc.exitCode !== null);
      }, ms, 100);
      if (fault && !found) {
        assert.fail(fault.unexpected ? `unexpected call ${fault.call} (slot ${fault.slot})`
          : refused(fault) ? `the runtime refused the UI thread's apartment: ${JSON.stringify(fault)}` : describeFault(fault));
      }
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

  const user = os.userInfo().username;
  const START_LOG = `C:\\users\\${user}\\AppData\\Roaming\\Zenvar PDF\\hatalar.log`;
  const startLog = () => {
    const f = inPrefix(START_LOG);
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\r\n').filter(Boolean) : [];
  };

  // The address the program navigated to, checked, with its port and token.
  async function navigated(run) {
    const nav = await run.waitFor((c) => c.call === 'WebView.Navigate', 'Navigate');
    const m = /^http:\/\/127\.0\.0\.1:(\d+)\/\?k=([0-9a-f]{32})$/.exec(nav.uri);
    assert.ok(m, `the page address: ${nav.uri}`);
    const base = `http://127.0.0.1:${m[1]}`;
    const api = (p, method = 'GET') => fetch(`${base}/api/${p}`, { method, headers: { 'X-ZV': m[2] } });
    return { uri: nav.uri, token: m[2], base, api };
  }

  // What holds for every call of a run: only the calls the program may
  // make, no fault, the handlers answering as they must, the values each
  // slot was given, nothing asked of the controller after Close.
  function checkCalls(calls) {
    for (const c of calls) {
      if (c.call === 'fault') assert.fail(describeFault(c));
      assert.ok(ALLOWED.has(c.call) && !c.unexpected, `unexpected call ${c.call} (slot ${c.slot})`);
      if (c.call === 'check') {
        assert.deepEqual([c.own, c.unknown, c.marshal], [0, 0, E_NOINTERFACE], `${c.object} answers its own interface and IUnknown only`);
      }
      assert.ok(!refused(c), `the runtime refused the UI thread's apartment: ${JSON.stringify(c)}`);
      if (c.call === 'Controller.put_Bounds') assert.deepEqual(c.bounds, c.client, 'the control fills the client area');
      if (c.call === 'Controller.MoveFocus') assert.equal(c.reason, MOVE_FOCUS_PROGRAMMATIC, 'MoveFocus: programmatic');
      if (c.call.startsWith('Settings.put_')) assert.equal(c.value, SETTINGS[c.slot], `${c.call} (slot ${c.slot})`);
      if (c.call.startsWith('Controller.') && c.call !== 'Controller.Close') assert.equal(c.afterClose, 0, `${c.call} after Close`);
    }
  }

  // The process is gone: the stand-in's account of what was still
  // referenced then (no line when the runtime was never loaded).
  function checkReleased(run) {
    const calls = run.calls();
    if (!calls.some((c) => c.call === 'entry')) return;
    const leaks = calls.filter((c) => c.call === 'leaks');
    assert.equal(leaks.length, 1, 'the stand-in was unloaded once, at the end');
    assert.deepEqual(leaks[0].objects, [], 'the program released every object of the runtime');
  }

  // Waits for the program to end with `code`; one that does not end in
  // 30 s is ended here and reported.
  async function endWith(run, code) {
    let killed = false;
    const t = setTimeout(() => { killed = true; run.proc.kill('SIGKILL'); }, 30000);
    const got = await run.exited;
    clearTimeout(t);
    assert.ok(!killed, 'the program did not end within 30 s and was killed');
    // A fault the stand-in found ends the program with its own code: named
    // first.
    checkCalls(run.calls());
    assert.equal(got, code, 'exit code');
    checkReleased(run);
  }

  // The text of the message box captioned "Zenvar PDF", once it is up.
  async function boxText() {
    let text = '';
    await H.until(() => {
      try { text = wintool('box-text', 'Zenvar PDF'); } catch (e) { text = ''; }
      return text.trim() !== '';
    }, 30000, 200);
    return text;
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
      const order = ['entry', 'apartment', 'invoke.environment', 'Environment.CreateCoreWebView2Controller', 'invoke.controller',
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
      // The local app data folder, not the roaming one that domains redirect.
      assert.equal(entry.userDataFolder, `C:\\users\\${user}\\AppData\\Local\\Zenvar PDF\\webview`);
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
      // Each setting by its slot in the runtime's table, not by the name
      // the program gave it.
      const settings = Object.fromEntries(calls.filter((c) => c.call.startsWith('Settings.put_')).map((c) => [c.slot, c.value]));
      assert.deepEqual(settings, SETTINGS, 'developer tools (slot 12) and default context menus (slot 14) off');
      await run.waitFor((c) => c.call === 'Controller.put_Bounds' && c.maximised === 1, 'put_Bounds of the maximised window');
      await run.waitFor((c) => c.call === 'Controller.MoveFocus', 'MoveFocus when the window is activated');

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
      // Close, then the program's last releases free every object.
      const tail = run.calls().map((c) => c.call);
      const closed = tail.indexOf('Controller.Close');
      assert.ok(closed >= 0, 'Controller.Close');
      assert.deepEqual([...new Set(tail.slice(closed + 1))].sort(), ['freed', 'leaks']);
      assert.deepEqual(run.calls().filter((c) => c.call === 'freed').map((c) => c.object).sort(),
        ['Controller', 'Environment', 'Settings', 'WebView']);
      assert.deepEqual(startLog(), [], 'a runtime that starts leaves no start log');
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
  });

  test('a runtime that is found but fails: its own message names the step and the code, the same line is logged', { timeout: 500000 }, async () => {
    // Runtimes that cannot start: a library that is no program, and one
    // without the entry point, as fixed-version folders.
    const arch = BUILD === 'win64' ? 'x64' : 'x86';
    const folder = (name) => path.join(work, name);
    const dllIn = (name) => path.join(folder(name), 'EBWebView', arch, 'EmbeddedBrowserWebView.dll');
    for (const name of ['damaged', 'other']) fs.mkdirSync(path.dirname(dllIn(name)), { recursive: true });
    fs.writeFileSync(dllIn('damaged'), Buffer.alloc(4096, 0x5a));
    const system = inPrefix(BUILD === 'win64' ? 'C:\\windows\\system32\\version.dll' : 'C:\\windows\\syswow64\\version.dll');
    fs.copyFileSync(system, dllIn('other'));
    const fixed = (name) => ({ WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: winPath(folder(name)) });
    // What the stand-in or the folder does, the code, what the message
    // says, and a call that must not come after it (null: the runtime is
    // never entered).
    const cases = [
      [fixed('damaged'), /0x8007[0-9A-F]{4}/, `çalışma zamanı kitaplığı yüklenemedi: ${winPath(dllIn('damaged'))}`, null],
      [fixed('other'), '0x8007007F', `çalışma zamanı kitaplığında giriş noktası yok: ${winPath(dllIn('other'))}`, null],
      [{ ZV_STANDIN_FAIL: 'entry' }, '0x80070002', 'çalışma zamanı ortam oluşturma isteğini reddetti', 'invoke.environment'],
      [{ ZV_STANDIN_FAIL: 'apartment' }, '0x80010106', 'programın ana iş parçacığı tek iş parçacıklı COM kipinde (STA) değil', 'invoke.environment'],
      [{ ZV_STANDIN_FAIL: 'userdata' }, '0x80070005',
        `web görünümünün veri klasörü kullanılamıyor: C:\\users\\${user}\\AppData\\Local\\Zenvar PDF\\webview`,
        'Environment.CreateCoreWebView2Controller'],
      [{ ZV_STANDIN_FAIL: 'environment' }, '0x80004005', 'WebView2 ortamı oluşturulamadı', 'Environment.CreateCoreWebView2Controller'],
      [{ ZV_STANDIN_FAIL: 'controller' }, '0x80004005', 'tarayıcı denetimi pencerede oluşturulamadı', 'Controller.get_CoreWebView2'],
    ];
    for (const [extra, code, says, never] of cases) {
      const what = JSON.stringify(extra);
      const logged = startLog().length;
      const run = startProgram(extra);
      try {
        const text = await boxText();
        assert.ok(text.startsWith('Microsoft Edge WebView2 bu bilgisayarda bulundu ama başlatılamadı.'), `${what}: ${text}`);
        const shown = /^WebView2 başlatılamadı: (.*) \(HRESULT (0x[0-9A-F]{8})\)$/m.exec(text);
        assert.ok(shown, `${what}: the box has the step and the code on one line: ${text}`);
        assert.equal(shown[1], says, `${what}: the step`);
        if (typeof code === 'string') assert.equal(shown[2], code, `${what}: the code`);
        else assert.match(shown[2], code, `${what}: the code`);
        assert.ok(text.includes(`Bu satır şu dosyaya da yazıldı: ${START_LOG}`), `${what}: the box names the log: ${text}`);
        const log = startLog();
        assert.equal(log.length, logged + 1, `${what}: one line more in the log`);
        assert.match(log.at(-1), /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ /);
        assert.equal(log.at(-1).replace(/^\S+ /, ''), shown[0], `${what}: the logged line`);
        await dismissFatal(run);
        await endWith(run, 0);
        const seen = run.calls().map((c) => c.call);
        if (never) {
          assert.ok(seen.includes('entry'), what);
          assert.ok(!seen.includes(never) && !seen.includes('WebView.Navigate'), `${what}: ${seen.join(', ')}`);
        } else {
          assert.deepEqual(seen, [], `${what}: the runtime is never entered`);
        }
      } finally {
        if (run.proc.exitCode === null) run.proc.kill('SIGKILL');
      }
    }

    // A log that cannot be written (here a folder in its place): the box
    // does not claim it was.
    fs.rmSync(inPrefix(START_LOG));
    fs.mkdirSync(inPrefix(START_LOG));
    const run = startProgram({ ZV_STANDIN_FAIL: 'controller' });
    try {
      const text = await boxText();
      assert.ok(text.includes(`Bu satır şu dosyaya yazılamadı: ${START_LOG}`), text);
      await dismissFatal(run);
      await endWith(run, 0);
    } finally {
      if (run.proc.exitCode === null) run.proc.kill('SIGKILL');
      fs.rmSync(inPrefix(START_LOG), { recursive: true, force: true });
    }
  });

  test('a window closed while the runtime starts ends quietly; nothing more is asked of the runtime', { timeout: 120000 }, async () => {
    const run = startProgram({ ZV_STANDIN_DELAY: '4000' });
    await run.waitFor((c) => c.call === 'entry', 'the entry point');
    wintool('close-window');
    await endWith(run, 0);
    assert.deepEqual([...new Set(run.calls().map((c) => c.call))].sort(), ['apartment', 'check', 'entry', 'leaks', 'options']);
  });

  test('a runtime that does not answer in 30 s: the fatal message; its late answer does nothing', { timeout: 180000 }, async () => {
    const run = startProgram({ ZV_STANDIN_DELAY: '34000' });
    try {
      await run.waitFor((c) => c.call === 'entry', 'the entry point');
      const t0 = Date.now();
      await H.until(() => H.windowId(d, 'Zenvar PDF'), 60000, 200);
      const waited = Date.now() - t0;
      assert.ok(waited > 25000 && waited < 34000, `the message came ${waited} ms after the start`);
      const line = 'WebView2 başlatılamadı: çalışma zamanı 30 saniye içinde yanıt vermedi (HRESULT 0x800705B4)';
      assert.ok((await boxText()).includes(line), line);
      assert.equal(startLog().at(-1).replace(/^\S+ /, ''), line);
      // The answer arrives while the message is shown, through its loop.
      await run.waitFor((c) => c.call === 'invoke.environment', 'the late answer', 20000);
      await H.sleep(500);
      await dismissFatal(run);
      await endWith(run, 0);
      assert.deepEqual([...new Set(run.calls().map((c) => c.call))].sort(),
        ['apartment', 'check', 'entry', 'freed', 'invoke.environment', 'leaks', 'options']);
    } finally {
      if (run.proc.exitCode === null) run.proc.kill('SIGKILL');
    }
  });

  test("a school's Windows: the user's browser switches, a user-data folder and a relative fixed-version folder", { timeout: 300000 }, async () => {
    // A copy of the program with a fixed-version runtime beside it.
    const app = path.join(work, 'app');
    const arch = BUILD === 'win64' ? 'x64' : 'x86';
    const beside = path.join(app, 'rt', 'EBWebView', arch, 'EmbeddedBrowserWebView.dll');
    fs.mkdirSync(path.dirname(beside), { recursive: true });
    fs.copyFileSync(EXE, path.join(app, 'zenvar-pdf.exe'));
    fs.copyFileSync(built(BUILD, 'tests/win/standin/EmbeddedBrowserWebView.dll'), beside);
    const own = '--lang=tr --proxy-server=vekil.okul.local:8080';
    const cases = [
      ['own switches', [EXE], { WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: own },
        (entry, options) => {
          assert.equal(entry.environmentArguments, `${own} ${ARGS}`, 'the user\'s switches kept, ours after them');
          assert.equal(options.arguments, `${own} ${ARGS}`);
        }],
      ['user-data folder', [EXE], { WEBVIEW2_USER_DATA_FOLDER: 'C:\\okul\\profil' },
        (entry) => assert.equal(entry.userDataFolder, 'C:\\okul\\profil')],
      ['relative fixed-version folder', [winPath(path.join(app, 'zenvar-pdf.exe'))], { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: 'rt' },
        (entry) => assert.equal(entry.kind, 1, 'the fixed-version runtime beside the program')],
    ];
    for (const [what, args, extra, check] of cases) {
      const run = start(args, extra);
      try {
        const page = await navigated(run);
        const calls = run.calls();
        check(calls.find((c) => c.call === 'entry'), calls.find((c) => c.call === 'options'));
        await page.api('quit', 'POST');
        await endWith(run, 0);
      } catch (e) {
        e.message = `${what}: ${e.message}`;
        throw e;
      } finally {
        if (run.proc.exitCode === null) run.proc.kill('SIGKILL');
      }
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
