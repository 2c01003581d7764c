// One window program per user and app data folder: a second start hands
// its PDF (or nothing) to the running window and ends.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { spawn } from 'node:child_process';
import * as H from './harness.js';
import { FIX, ensureFixtures } from '../fixtures/make.js';

const skip = H.missing();

describe('one window program', { skip }, () => {
  let d;
  before(async () => {
    await ensureFixtures();
    d = await H.startDisplay();
  });
  after(async () => { if (d) await d.stop(); });

  // A later start over the same app data; resolves to its exit code and
  // how long it ran (`proc` is the process itself).
  function startAgain(w, args) {
    const t0 = Date.now();
    const p = spawn(H.windowBinary(), args, {
      env: { ...d.env, APPDATA: path.join(w.dir, 'appdata'), USERPROFILE: path.join(w.dir, 'home') },
      stdio: 'ignore',
    });
    const ended = new Promise((resolve) => p.on('exit', (code) => resolve({ code, ms: Date.now() - t0 })));
    return Object.assign(ended, { proc: p });
  }

  const openPath = (w) => w.eval(() => (window.__zv.D ? window.__zv.D.path : null));
  const ourWindows = () => d.run('wmctrl', ['-l']).split('\n').filter((l) => l.endsWith(' Zenvar PDF') || l.includes(' turkce') || l.includes(' karisik')).length;

  test('a second start hands its PDF over and ends with 0 within a second; a missing file is told; one with nothing only raises the window', { timeout: 120000 }, async () => {
    const w = await H.startWindow(d, { launch: FIX.turkish });
    try {
      await H.until(async () => (await openPath(w)) === FIX.turkish, 20000, 100);
      const windows = ourWindows();
      const handed = await startAgain(w, [FIX.mixed]);
      assert.deepEqual([handed.code, handed.ms < 1000], [0, true], `exit ${handed.code} after ${handed.ms} ms`);
      await H.until(async () => (await openPath(w)) === FIX.mixed, 20000, 100);
      assert.equal(ourWindows(), windows, 'no second window');

      // A file that is not there (a stale shortcut) is told in the window.
      const gone = await startAgain(w, [path.join(w.dir, 'yok.pdf')]);
      assert.equal(gone.code, 0);
      await H.until(() => w.eval(() => document.body.innerText.includes('Bu dosya açılamadı')), 20000, 100);
      assert.equal(await openPath(w), FIX.mixed, 'the open document stays');

      const bare = await startAgain(w, []);
      assert.deepEqual([bare.code, bare.ms < 1000], [0, true], `exit ${bare.code} after ${bare.ms} ms`);
      await H.sleep(500);
      assert.equal(await openPath(w), FIX.mixed, 'the open document stays');
      assert.equal(w.proc.exitCode, null);
    } finally {
      await w.kill();
    }
  });

  const recentPaths = (w) => w.eval(() => window.__zv.S.recent.map((r) => r && r.path));

  // Starts while the first one is still coming up find a page that cannot
  // open anything yet: their files wait for it.
  for (const [what, files] of [['one start', [FIX.mixed]], ['two starts at once', [FIX.mixed, FIX.search]]]) {
    test(`${what} 0.2 s after the first: every file reaches the window, the last shown, the others in the recent list`, { timeout: 120000 }, async () => {
      let later = [];
      const w = await H.startWindow(d, {
        launch: FIX.turkish,
        spawned: (dir) => { later = H.sleep(200).then(() => Promise.all(files.map((f) => startAgain({ dir }, [f])))); },
      });
      try {
        const ends = await later;
        assert.deepEqual(ends.map((e) => e.code), files.map(() => 0));
        const all = [FIX.turkish, ...files];
        await H.until(async () => {
          const recent = await recentPaths(w);
          return all.every((f) => recent.includes(f)) && files.includes(await openPath(w));
        }, 30000, 100);
        const shown = await openPath(w);
        await H.sleep(1000);
        assert.equal(await openPath(w), shown, 'the document shown stays');
        assert.equal(ourWindows(), 1, 'one window');
        // Raised while still starting, it comes up maximised all the same.
        await H.until(() => w.states().includes('_NET_WM_STATE_MAXIMIZED_VERT'), 5000);
      } finally {
        await w.kill();
      }
    });
  }

  test('a window that is closing takes no file: the later start opens it in a window of its own', { timeout: 120000 }, async () => {
    const w = await H.startWindow(d, { launch: FIX.turkish });
    let later;
    try {
      await H.until(async () => (await openPath(w)) === FIX.turkish, 20000, 100);
      // A page that never answers the close request: the window goes 2 s after it.
      await w.eval(() => { window.zvClose = () => {}; });
      w.requestClose();
      await H.sleep(300);
      later = startAgain(w, [FIX.mixed]);
      const first = await Promise.race([later, H.sleep(3000).then(() => null)]);
      assert.equal(first, null, `the later start ended (${JSON.stringify(first)}) instead of opening its own window`);
      await w.exited;
      await H.until(() => d.run('wmctrl', ['-l']).split('\n').some((l) => l.includes(' karisik')), 20000, 200);
    } finally {
      if (later && later.proc.exitCode === null) later.proc.kill('SIGKILL');
      await w.kill();
    }
  });
});
