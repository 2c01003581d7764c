// Pointer input rules in the real page: palm rejection, the quick second
// finger, pen-only and multi-touch modes, taps, shapes, the pen's eraser end,
// pointercancel, pinch thresholds and pressure.
import { describe, test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { missing } from './harness.js';
import { freshPagePerTest, pageBox, frame, at, items, history, settings, tool, line } from './input-helpers.js';

const why = missing();

describe('pointer input', { skip: why || false }, () => {
  let page, io, box;
  freshPagePerTest((c) => ({ page, io, box } = c));
  // Every test starts long after any pen contact, with the clock held.
  beforeEach(() => io.clock.set(1e6));

  const P = (bx, by) => at(box, bx, by);
  const fingerStroke = async (id, bx, by) => {
    const pts = line(...P(bx, by), ...P(bx + 80, by + 20), 6);
    await io.touch.down(id, ...pts[0]);
    for (const p of pts.slice(1)) await io.touch.move(id, ...p);
    await io.touch.up(id);
  };
  const zoomTo = (z) => page.evaluate((z) => window.__zv.setZoom(z), z);
  const scroll = () => page.evaluate(() => {
    const v = document.querySelector('#viewer');
    return { x: v.scrollLeft, y: v.scrollTop };
  });
  const zoom = () => page.evaluate(() => ({ z: window.__zv.D.zoom, fit: window.__zv.D.fit }));

  test('palm rejection: a touch 599 ms after a pen lifted is ignored, at 600 ms it draws', async () => {
    for (const [gap, drawn] of [[599, 0], [600, 1]]) {
      const t = 2e6 + gap * 10;
      await io.clock.set(t);
      await io.pen.down(...P(50, 50), { force: 0.5 });
      await io.pen.up();
      const n = (await items(page)).length;
      await io.clock.set(t + gap);
      await fingerStroke(1, 100, 100);
      assert.equal((await items(page)).length - n, drawn, `touch ${gap} ms after the pen`);
    }
    // While a pen is down, touches are ignored even long after its landing.
    await io.clock.set(3e6);
    await io.pen.down(...P(50, 300), { force: 0.5 });
    await io.clock.set(3e6 + 5000);
    const n = (await items(page)).length;
    await fingerStroke(1, 100, 300);
    assert.equal((await items(page)).length, n);
    await io.pen.up();
  });

  test('a pen landing cancels a finger stroke with no step; the finger\'s erasing stays as one step', async () => {
    const pts = line(...P(100, 100), ...P(200, 140), 5);
    await io.touch.down(1, ...pts[0]);
    for (const p of pts.slice(1)) await io.touch.move(1, ...p);
    await io.pen.down(...P(500, 400), { force: 0.5 });
    await io.touch.move(1, ...P(250, 160));
    await io.touch.up(1);
    await io.pen.up();
    const left = await items(page);
    assert.equal(left.length, 1, 'only the pen tap is stored');
    assert.equal(left[0].d, 3);
    assert.deepEqual((await history(page)).types, ['add']);

    // An erasing finger keeps what it erased when the pen lands.
    await io.clock.set(2e6);
    await tool(page, 'er');
    const [x, y] = P(500, 400);
    await io.touch.down(2, x, y);
    await io.touch.move(2, x + 3, y);
    assert.equal((await items(page)).length, 0);
    await io.pen.down(...P(50, 50));
    await io.touch.up(2);
    await io.pen.up();
    assert.deepEqual((await history(page)).types, ['add', 'set']);
  });

  test('a quick second finger turns the stroke into pan and pinch; a slow or far one is ignored', async () => {
    const cases = [
      ['200 ms, 10 px', 200, 10, true],
      ['300 ms, 10 px', 300, 10, false],
      ['200 ms, 20 px', 200, 20, false],
    ];
    let t = 2e6;
    for (const [name, ms, px, gesture] of cases) {
      await page.evaluate(() => window.__zv.applyFit('page'));
      const z0 = (await zoom()).z;
      const n = (await items(page)).length;
      const steps = (await history(page)).undo;
      t += 10000;
      await io.clock.set(t);
      const [x, y] = P(300, 250);
      await io.touch.down(1, x, y);
      await io.touch.move(1, x + px / 2, y);
      await io.touch.move(1, x + px, y);
      await io.clock.set(t + ms);
      await io.touch.down(2, x + px + 100, y);
      await io.clock.set(t + ms + 20);
      await io.touch.moveAll({ 1: [x + px - 50, y], 2: [x + px + 150, y] });
      await io.touch.up(2);
      await io.touch.up(1);
      const z = await zoom();
      if (gesture) {
        assert.equal((await items(page)).length, n, name);
        assert.equal((await history(page)).undo, steps, name);
        assert.ok(Math.abs(z.z / z0 - 2) < 0.01, `${name}: zoom ${z0} -> ${z.z}`);
        assert.equal(z.fit, null);
      } else {
        assert.equal((await items(page)).length, n + 1, name);
        assert.equal(z.z, z0, name);
      }
    }
  });

  test('pen-only: a finger pans with every tool, the pen draws', async () => {
    await settings(page, { penOnly: true });
    await zoomTo(3);
    for (const t of ['pen', 'er', 'shape', 'text']) {
      await tool(page, t);
      const s0 = await scroll();
      const [x, y] = P(300, 250);
      await io.touch.drag(1, [[x, y], [x - 30, y - 60], [x - 60, y - 120]]);
      const s1 = await scroll();
      assert.ok(Math.abs(s1.y - s0.y - 120) <= 2 && Math.abs(s1.x - s0.x - 60) <= 2, `${t}: ${JSON.stringify([s0, s1])}`);
    }
    assert.equal((await items(page)).length, 0);
    await tool(page, 'pen');
    await io.pen.drag(line(...P(300, 250), ...P(320, 260), 4), { force: 0.5 });
    assert.equal((await items(page)).length, 1);
  });

  test('multi-touch: two fingers write two strokes at once', async () => {
    await settings(page, { multi: true });
    const a = line(...P(100, 100), ...P(200, 100), 5), b = line(...P(100, 300), ...P(200, 320), 5);
    await io.touch.down(1, ...a[0]);
    await io.touch.down(2, ...b[0]);
    for (let i = 1; i < a.length; i++) await io.touch.moveAll({ 1: a[i], 2: b[i] });
    await io.touch.up(1);
    await io.touch.up(2);
    const got = await items(page);
    assert.equal(got.length, 2);
    assert.ok(got.every((it) => it.t === 's' && it.p.length / it.d === 6));
    assert.deepEqual((await history(page)).types, ['add', 'add']);
  });

  test('taps store one-point strokes; the right button does nothing, a pen barrel button draws', async () => {
    const cases = [
      ['pen tap', 'pen', {}, 3],
      ['mouse tap', 'mouse', {}, 2],
      ['right mouse button', 'mouse', { button: 'right' }, 0],
      ['pen barrel button', 'pen', { button: 'right' }, 3],
    ];
    for (const [name, dev, o, len] of cases) {
      const before = (await items(page)).length;
      await io[dev].down(...P(100, 100), { force: 0.5, ...o });
      await io[dev].up();
      const got = await items(page);
      if (!len) { assert.equal(got.length, before, name); continue; }
      assert.equal(got.length, before + 1, name);
      assert.equal(got.at(-1).p.length, len, name);
    }
  });

  test('a shape needs more than 4 px of travel; out and back counts', async () => {
    await tool(page, 'shape');
    const [x, y] = P(200, 200);
    await io.mouse.drag([[x, y], [x + 2, y], [x + 4, y]]);
    assert.equal((await items(page)).length, 0, '4 px stores nothing');
    await io.mouse.drag([[x, y], [x + 3, y], [x, y]]);
    const back = await items(page);
    assert.equal(back.length, 1, 'out and back, 6 px of travel');
    assert.equal(back[0].a[0], back[0].a[2]);
    assert.equal(back[0].a[1], back[0].a[3]);
    await io.mouse.drag([[x, y], [x + 50, y + 30]]);
    const [, sh] = await items(page);
    assert.equal(sh.t, 'sh');
    assert.equal(sh.k, 'line');
    assert.deepEqual(Object.keys(sh), ['t', 'k', 'a', 'c', 'w']);
    assert.ok(Math.abs(sh.a[2] - sh.a[0] - 50 / box.z) < 0.02);
  });

  test('the pen\'s eraser end erases even with the hand tool', async () => {
    await io.mouse.drag(line(...P(100, 100), ...P(300, 100), 8));
    assert.equal((await items(page)).length, 1);
    await tool(page, 'hand');
    const [x, y] = P(200, 100);
    await io.synthetic('pointerdown', x, y - 20, { buttons: 32, button: 5 });
    await io.synthetic('pointermove', x, y, { buttons: 32 });
    await io.synthetic('pointerup', x, y + 20, { buttons: 0, button: 5 });
    assert.equal((await items(page)).length, 0);
    assert.deepEqual((await history(page)).types, ['add', 'set']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#ering')).display), 'none');
  });

  test('pointercancel keeps the stroke as recorded so far', async () => {
    const pts = line(...P(100, 100), ...P(200, 150), 4);
    await io.touch.down(1, ...pts[0]);
    for (const p of pts.slice(1)) await io.touch.move(1, ...p);
    await io.touch.cancel();
    const got = await items(page);
    assert.equal(got.length, 1);
    assert.equal(got[0].p.length / got[0].d, pts.length);
    assert.deepEqual((await history(page)).types, ['add']);
  });

  test('a pinch whose fingers start 40 px apart only pans; 60 px apart zooms', async () => {
    await tool(page, 'hand');
    for (const [gap, zooms] of [[40, false], [60, true]]) {
      await zoomTo(2);
      const z0 = (await zoom()).z;
      const s0 = await scroll();
      const [x, y] = P(300, 250);
      await io.touch.down(1, x, y);
      await io.touch.down(2, x + gap, y);
      await io.touch.moveAll({ 1: [x - 40, y - 50], 2: [x + gap + 40, y - 50] });
      const z = (await zoom()).z;
      const s1 = await scroll();
      await io.touch.up(1);
      await io.touch.up(2);
      if (zooms) assert.ok(Math.abs(z / z0 - (gap + 80) / gap) < 0.01, `${gap}: ${z0} -> ${z}`);
      else {
        assert.equal(z, z0, `${gap} px apart`);
        assert.ok(Math.abs(s1.y - s0.y - 50) <= 1, `${gap}: pans ${JSON.stringify([s0, s1])}`);
      }
    }
    assert.equal((await items(page)).length, 0);
  });

  test('Ctrl with the wheel zooms by 1.1 at the mouse; the wheel alone scrolls', async () => {
    await zoomTo(2);
    const [x, y] = P(300, 200);
    const wheel = (dy, modifiers = 0) => io.cdp.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x, y, deltaX: 0, deltaY: dy, modifiers });
    const under = async () => {
      const b = await pageBox(page);
      return [(x - b.x) / b.z, (y - b.y) / b.z];
    };
    const u0 = await under();
    await wheel(-100, 2);
    const z = await zoom();
    assert.ok(Math.abs(z.z - 2.2) < 1e-9, `zoom ${z.z}`);
    assert.equal(z.fit, null);
    const u1 = await under();
    // Within the page column's fixed padding, which does not scale with the zoom.
    assert.ok(Math.hypot(u1[0] - u0[0], u1[1] - u0[1]) * box.z * 2.2 < 4, `the point under the mouse stays: ${u0} -> ${u1}`);
    await wheel(100, 2);
    assert.ok(Math.abs((await zoom()).z - 2) < 1e-9);
    const s0 = await scroll();
    await wheel(100);
    await page.waitForFunction((y0) => document.querySelector('#viewer').scrollTop > y0, s0.y);
    assert.ok(Math.abs((await zoom()).z - 2) < 1e-9);
  });

  test('a window blur commits every stroke in progress; live layers go 2.5 s after the last one', async () => {
    await settings(page, { multi: true });
    await tool(page, 'hl');
    await io.touch.down(1, ...P(100, 100));
    await io.touch.move(1, ...P(150, 120));
    await io.touch.down(2, ...P(100, 300));
    await io.touch.move(2, ...P(150, 320));
    await frame(page);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    const got = await items(page);
    assert.deepEqual(got.map((it) => [it.tool, it.p.length]), [['hl', 4], ['hl', 4]]);
    // Their later events find nothing to continue.
    await io.touch.move(1, ...P(200, 150));
    await io.touch.up(1);
    await io.touch.up(2);
    assert.equal((await items(page)).length, 2);
    assert.equal(await page.evaluate(() => !!window.__zv.V[0].liveC), true);
    await page.waitForFunction(() => !window.__zv.V[0].liveC, null, { timeout: 4000, polling: 100 });
  });

  test('context menu, drag and selection start are suppressed outside fields', async () => {
    const prevented = await page.evaluate(() => {
      const out = {};
      for (const [type, sel] of [['contextmenu', '#viewer'], ['dragstart', '#viewer'], ['selectstart', '#pages'], ['contextmenu', '#pg'], ['selectstart', '#pg']]) {
        const e = new Event(type, { bubbles: true, cancelable: true });
        document.querySelector(sel).dispatchEvent(e);
        out[type + ' ' + sel] = e.defaultPrevented;
      }
      return out;
    });
    assert.deepEqual(prevented, {
      'contextmenu #viewer': true, 'dragstart #viewer': true, 'selectstart #pages': true,
      'contextmenu #pg': false, 'selectstart #pg': false,
    });
  });

  test('a one-finger flick glides on after the finger lifts; a slow drag stops with it', async () => {
    await io.clock.release();
    await tool(page, 'hand');
    await zoomTo(4);
    for (const [step, glides] of [[40, true], [1, false]]) {
      await page.evaluate(() => { document.querySelector('#viewer').scrollTop = 400; });
      const [x, y] = P(300, 250);
      await io.touch.down(1, x, y);
      for (let i = 1; i <= 6; i++) { await io.touch.move(1, x, y - i * step); await frame(page); }
      await io.touch.up(1);
      const s0 = await scroll();
      await page.waitForTimeout(300);
      const s1 = await scroll();
      if (glides) assert.ok(s1.y - s0.y > 20, `glide ${s0.y} -> ${s1.y}`);
      else assert.equal(s1.y, s0.y);
    }
  });

  test('pressure: a first sample of 0 or 1 records none; later zeros are stored as 0.5', async () => {
    const cases = [[0, 2], [1, 2], [0.3, 3]];
    for (const [f, d] of cases) {
      await io.pen.drag([[...P(100, 100)], [...P(120, 100), 0.6], [...P(140, 100), 0]], { force: f });
      const it = (await items(page)).at(-1);
      assert.equal(it.d, d, `first pressure ${f}`);
      if (d === 3) assert.deepEqual([it.p[2], it.p[5], it.p[8]], [0.3, 0.6, 0.5]);
    }
    // With the pressure setting off, the pen records no pressure either.
    await settings(page, { pressure: false });
    await io.pen.drag(line(...P(100, 200), ...P(140, 200), 3), { force: 0.3 });
    assert.equal((await items(page)).at(-1).d, 2);
  });
});
