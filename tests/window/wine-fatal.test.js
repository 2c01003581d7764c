// The Windows window program under Wine, which has no WebView2 runtime: it
// must show the fatal message box captioned "Zenvar PDF" and end with exit
// code 0 once the message is dismissed. A runtime that is missing gets the
// message that says how to install one, not one of a failing runtime.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import * as H from './harness.js';

const EXE = process.env.ZV_WIN64_WINDOW || path.join(H.ROOT, 'build/win64/zenvar-pdf.exe');
const SHOTS = path.join(H.ROOT, 'build/linux/window-shots');
const haveWine = (() => { try { execFileSync('sh', ['-c', 'command -v wine'], { stdio: 'ignore' }); return true; } catch (e) { return false; } })();
const MISSING = 'Bu uygulama Microsoft Edge WebView2 bileşenini kullanır ve bu bilgisayarda bulunamadı.\n\n' +
  'Microsoft\'un sitesinden "WebView2 Runtime" (Evergreen) kurup uygulamayı yeniden açın.';
const skip = H.missing() || (!haveWine && 'window tools not installed: wine (scripts/bootstrap installs it)');

describe('Windows window under Wine', { skip }, () => {
  let d;
  let prefix;
  let env;
  before(async () => {
    assert.ok(fs.existsSync(EXE), `${EXE} is missing: build it first (make win)`);
    d = await H.startDisplay();
    prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-wine-'));
    env = { ...d.env, WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'winemenubuilder.exe=d' };
    execFileSync('wineboot', ['-i'], { env, stdio: 'ignore', timeout: 300000 });
    execFileSync('wineserver', ['-w'], { env, stdio: 'ignore' });
    execFileSync('x86_64-w64-mingw32-gcc', ['-municode', '-static', '-O2', '-o', path.join(prefix, 'wintool.exe'),
      path.join(H.ROOT, 'tests/win/wintool.c'), '-lversion']);
  });
  after(async () => {
    if (env) { try { execFileSync('wineserver', ['-k'], { env, stdio: 'ignore' }); } catch (e) { /* not running */ } }
    if (prefix) fs.rmSync(prefix, { recursive: true, force: true });
    if (d) await d.stop();
  });

  test('no WebView2 runtime: the fatal message, then exit code 0 when it is dismissed', { timeout: 120000 }, async () => {
    const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-wine-data-'));
    const proc = spawn('wine', [EXE], { env: { ...env, APPDATA: appdata }, stdio: 'ignore' });
    const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
    try {
      // Wine may map a window more than once while it sets the box up: wait
      // until the same one has stayed for a moment before looking at it.
      const boxId = () => H.windowId(d, 'Zenvar PDF');
      let seen = null;
      await H.until(async () => {
        const id = boxId();
        const same = id && id === seen;
        seen = id;
        if (!same) await H.sleep(400);
        return same;
      }, 60000, 100);
      fs.mkdirSync(SHOTS, { recursive: true });
      d.run('import', ['-window', 'root', path.join(SHOTS, 'wine-fatal.png')]);
      assert.equal(proc.exitCode, null, 'the program waits for the message to be dismissed');
      const text = execFileSync('wine', [path.join(prefix, 'wintool.exe'), 'box-text', 'Zenvar PDF'], { env, encoding: 'utf8', timeout: 30000 });
      assert.equal(text.replace(/\r/g, '').trimEnd(), MISSING);
      // Return on the box's default button (OK).
      await H.pressReturnUntilEnd(d, 'Zenvar PDF', proc);
      assert.equal(await exited, 0);
    } finally {
      if (proc.exitCode === null) proc.kill('SIGKILL');
      fs.rmSync(appdata, { recursive: true, force: true });
    }
  });
});
