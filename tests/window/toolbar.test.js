// The tool bar in the real window under Xvfb, maximised on screens as narrow
// as a board split between two programs: every command is found and pressed
// with the X mouse, the menu's bar and performance switches included, with
// the bar at the top and at the bottom. Also the notice for a launch file
// that is not there. Screenshots land in build/linux/window-shots.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as H from './harness.js';
import { FIX, ensureFixtures } from '../fixtures/make.js';
import { unreachableCommands, barLayout } from '../e2e/bar-commands.js';

const SHOTS = path.join(H.ROOT, 'build/linux/window-shots');
const skip = H.missing();
// Performance mode off, as on a machine of more than four cores; the
// switch test turns it on and off again itself.
const STATE = { v: 2, set: { perf: false } };

const setting = (w, key) => w.eval((k) => window.__zv.S.set[k], key);

// A picture for the eye, not a check: the page's last frames and the
// buttons' short transitions are given time to reach the screen first.
async function shot(w, name) {
  await w.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await H.sleep(500);
  await w.screenshot(path.join(SHOTS, name));
}

// The menu switch labelled `label`, pressed with the X mouse: the menu opens
// from its button, scrolls to the switch where the window is too low to
// show it all (as a finger would), and closes again from its button.
async function pressSwitch(w, label) {
  await w.click('#bMenu');
  await H.until(() => w.eval(() => document.querySelector('#menu').classList.contains('open')), 5000);
  const found = await w.eval((l) => {
    const row = [...document.querySelectorAll('#menu .mi.tg')].find((b) => b.textContent.trim() === l);
    if (!row) return false;
    row.id = 'pressMe';
    row.scrollIntoView({ block: 'nearest' });
    return true;
  }, label);
  assert.ok(found, `the menu has "${label}"`);
  await w.click('#pressMe');
  await w.eval(() => document.querySelector('#pressMe').removeAttribute('id'));
  await w.click('#bMenu');
  await H.until(() => w.eval(() => !document.querySelector('#menu').classList.contains('open')), 5000);
}

// Each tool chosen with the X mouse; with every one, all commands are found.
async function everyCommand(w, where) {
  for (const tool of ['pen', 'er', 'shape', 'pen']) {
    await w.click(`#bar .tool[data-t="${tool}"]`);
    await H.until(() => w.eval((t) => window.__zv.S.tool === t, tool), 5000);
    assert.deepEqual(await w.eval(unreachableCommands), [], `${where}, ${tool}`);
  }
}

describe('tool bar in the Linux window', { skip }, () => {
  before(async () => { await ensureFixtures(); });

  for (const [width, height, lines] of [[720, 720, 2], [800, 600, 2], [960, 720, 2], [1280, 720, 1], [1920, 1080, 1]]) {
    test(`${width} × ${height}: every command is found and pressed`, async () => {
      const d = await H.startDisplay({ width, height });
      const w = await H.startWindow(d, { launch: FIX.turkish, state: STATE }).catch(async (e) => { await d.stop(); throw e; });
      try {
        await H.until(() => w.eval((x) => innerWidth === x, width), 10000);
        await w.settle();
        assert.deepEqual(await w.eval(barLayout), { scrolls: false, lines, toolsBelow: lines === 2 });
        await everyCommand(w, 'top');
        await shot(w, `bar-${width}.png`);
        await pressSwitch(w, 'Araç çubuğu altta');
        assert.equal(await setting(w, 'bottom'), true);
        await H.until(() => w.eval(() => document.body.classList.contains('bottom')), 5000);
        await everyCommand(w, 'bottom');
        await shot(w, `bar-${width}-bottom.png`);
        await pressSwitch(w, 'Performans modu (eski bilgisayarlar)');
        assert.equal(await setting(w, 'perf'), true);
        await everyCommand(w, 'bottom, performance mode');
        await pressSwitch(w, 'Performans modu (eski bilgisayarlar)');
        await pressSwitch(w, 'Araç çubuğu altta');
        assert.deepEqual([await setting(w, 'perf'), await setting(w, 'bottom')], [false, false]);
      } finally {
        await w.kill();
        await d.stop();
      }
    });
  }

  test('a launch file that is not there: the open notice over the welcome screen', async () => {
    const d = await H.startDisplay({ width: 1280, height: 720 });
    const gone = path.join(os.tmpdir(), `zv-yok-${process.pid}`, 'yok.pdf');
    assert.ok(!fs.existsSync(gone));
    const w = await H.startWindow(d, { launch: gone, state: STATE }).catch(async (e) => { await d.stop(); throw e; });
    const toast = () => w.eval(() => {
      const t = document.querySelector('#toast');
      return t.classList.contains('open') ? t.querySelector('span').textContent : null;
    });
    try {
      await H.until(async () => (await toast()) === 'Bu dosya açılamadı. Dosya taşınmış ya da bozulmuş olabilir.', 10000);
      await w.settle();
      assert.equal(await w.eval(() => !!document.querySelector('#welcome.open') && !window.__zv.D), true);
      await shot(w, 'launch-missing.png');
      assert.equal(w.proc.exitCode, null, 'the window stays');
    } finally {
      await w.kill();
      await d.stop();
    }
  });
});
