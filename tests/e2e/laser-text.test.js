// The laser pointer's fading trail and typed text boxes, against the real
// page: pixels of the laser overlay, the items a box stores, its keys, and a
// box opened near the page's right edge, on screen and in the copy.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { missing } from './harness.js';
import { freshPagePerTest, at, items, tool, history, frame, settings, pageBox } from './input-helpers.js';

const why = missing();

// Alpha of the laser overlay at client point (x, y).
const laserAlpha = (page, x, y) => page.evaluate(([x, y]) => {
  const c = document.querySelector('#laser');
  const r = c.getBoundingClientRect();
  if (!c.width || !c.height) return 0;
  return c.getContext('2d').getImageData(Math.round(x - r.left), Math.round(y - r.top), 1, 1).data[3];
}, [x, y]);

const frames = async (page, n = 3) => { for (let i = 0; i < n; i++) await frame(page); };

describe('laser pointer', { skip: why || false }, () => {
  let page, io, box;
  freshPagePerTest((c) => ({ page, io, box } = c));

  test('the head stays while held, the trail behind it fades, all gone 900 ms after release', async () => {
    await tool(page, 'laser');
    const [x0, y] = at(box, 60, 100);
    const [x1] = at(box, 200, 100);
    await io.clock.set(10000);
    await io.mouse.down(x0, y);
    for (let i = 1; i <= 10; i++) await io.mouse.move(x0 + (x1 - x0) * i / 10, y);
    await frames(page);
    assert.ok(await laserAlpha(page, (x0 + x1) / 2, y) > 0, 'trail drawn');
    // Held still for five seconds, frame by frame: the trail has faded, the head has not.
    for (let t = 10300; t <= 15000; t += 300) {
      await io.clock.set(t);
      await frames(page, 2);
    }
    assert.equal(await laserAlpha(page, (x0 + x1) / 2, y), 0, 'old trail gone');
    assert.ok(await laserAlpha(page, x1, y) > 200, 'head shown while held');
    // A last stretch of movement, then release: it fades out within 900 ms.
    const [x2] = at(box, 260, 100);
    await io.mouse.move((x1 + x2) / 2, y);
    await io.mouse.move(x2, y);
    await io.mouse.up();
    await io.clock.set(14800 + 450);
    await frames(page);
    assert.ok(await laserAlpha(page, (x1 + x2) / 2, y) > 0, 'the last stretch still fading');
    assert.ok(await laserAlpha(page, x2, y) < 200, 'no head after release');
    await io.clock.set(14800 + 900);
    await frames(page);
    assert.equal(await laserAlpha(page, (x1 + x2) / 2, y), 0, 'nothing left');
    assert.deepEqual(await items(page), [], 'the laser stores nothing');
    assert.equal((await history(page)).undo, 0);
    await io.clock.release();
  });

  test('a second contact starts a new trail, not joined to the fading old one', async () => {
    await tool(page, 'laser');
    await io.clock.set(20000);
    const [ax, ay] = at(box, 60, 80);
    const [bx] = at(box, 200, 80);
    const [, cy] = at(box, 60, 300);
    await io.mouse.drag([[ax, ay], [(ax + bx) / 2, ay], [bx, ay]]);
    await io.clock.set(20300);
    await io.mouse.drag([[ax, cy], [(ax + bx) / 2, cy], [bx, cy]]);
    await frames(page);
    assert.ok(await laserAlpha(page, (ax + bx) / 2, ay) > 0, 'first trail still fading');
    assert.ok(await laserAlpha(page, (ax + bx) / 2, cy) > 0, 'second trail');
    // A joining line would run from the first trail's end to the second's start.
    assert.equal(await laserAlpha(page, (ax + bx) / 2, (ay + cy) / 2), 0, 'no line between the contacts');
    await io.clock.release();
  });

  test('two fingers moving at once in multi-touch mode draw two trails, not a zigzag between them', async () => {
    await settings(page, { multi: true });
    await tool(page, 'laser');
    await io.clock.set(30000);
    const [x0, y1] = at(box, 60, 80);
    const [, y2] = at(box, 60, 300);
    await io.touch.down(1, x0, y1);
    await io.touch.down(2, x0, y2);
    for (let i = 1; i <= 8; i++) await io.touch.moveAll({ 1: [x0 + i * 30, y1], 2: [x0 + i * 30, y2] });
    await frames(page);
    for (const x of [x0 + 75, x0 + 135, x0 + 195]) {
      assert.ok(await laserAlpha(page, x, y1) > 0 && await laserAlpha(page, x, y2) > 0, `both trails at ${x}`);
      assert.equal(await laserAlpha(page, x, (y1 + y2) / 2), 0, `nothing between them at ${x}`);
    }
    await io.touch.up(1);
    await io.touch.up(2);
    await io.clock.release();
  });
});

describe('text boxes', { skip: why || false }, () => {
  let page, io, box;
  // Performance mode off, as a machine of more than four cores starts: its
  // pixel limit would keep the render scale below the zoom a test reaches.
  freshPagePerTest((c) => ({ page, io, box } = c), { state: { v: 2, set: { perf: false } } });

  const open = async (bx, by) => {
    const [x, y] = at(box, bx, by);
    await io.mouse.down(x, y);
    await io.mouse.up(x, y);
    await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('ted'));
  };
  const boxes = () => page.$$eval('.ted', (l) => l.length);

  test('two lines typed and a tap elsewhere store one item; the tap opens a new box', async () => {
    await tool(page, 'text');
    await open(100, 120);
    await page.keyboard.type('Merhaba');
    await page.keyboard.press('Enter');
    await page.keyboard.type('dünya');
    await open(100, 400);
    const list = await items(page);
    assert.equal(list.length, 1);
    const S = await page.evaluate(() => window.__zv.S);
    assert.deepEqual(list[0], { t: 't', x: 100, y: 120, s: S.w.text, c: S.color, tx: 'Merhaba\ndünya' });
    assert.equal(await boxes(), 1, 'the second tap has its own box');
    // A press inside the box neither commits it nor draws.
    const [x, y] = at(box, 110, 410);
    await io.mouse.down(x, y);
    await io.mouse.up(x, y);
    assert.equal(await boxes(), 1);
    assert.equal((await items(page)).length, 1);
  });

  test('Escape stores nothing, Ctrl+Enter stores; trailing blank lines go, leading spaces stay', async () => {
    await tool(page, 'text');
    await open(80, 100);
    await page.keyboard.type('silinecek');
    await page.keyboard.press('Escape');
    assert.equal(await boxes(), 0);
    assert.deepEqual(await items(page), []);
    assert.equal((await history(page)).undo, 0);
    await open(80, 100);
    await page.keyboard.type('  girintili');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Enter');
    await page.keyboard.press('Control+Enter');
    assert.equal(await boxes(), 0);
    assert.deepEqual((await items(page)).map((i) => i.tx), ['  girintili']);
    // Only white space: nothing stored, no history step.
    await open(80, 300);
    await page.keyboard.type('   ');
    await page.keyboard.press('Control+Enter');
    assert.equal((await items(page)).length, 1);
    assert.equal((await history(page)).undo, 1);
  });

  test('keys typed in a box trigger no shortcut; a colour chosen while open recolours, a size does not', async () => {
    await tool(page, 'text');
    const size = await page.evaluate(() => window.__zv.S.w.text);
    await open(80, 100);
    await page.keyboard.type('1234 ');
    await page.keyboard.press('Control+z');
    assert.equal(await page.evaluate(() => window.__zv.S.tool), 'text', 'digits chose no tool');
    await page.click('#swatches .sw[data-c="#ff3030"]');
    assert.equal(await page.$eval('.ted', (t) => t.style.color), 'rgb(255, 48, 48)');
    await page.$eval('#wr', (r) => { r.value = '90'; r.dispatchEvent(new Event('input', { bubbles: true })); });
    await page.focus('.ted');
    await page.keyboard.type('kırmızı');
    await page.keyboard.press('Control+Enter');
    const [it] = await items(page);
    assert.equal(it.c, '#ff3030');
    assert.equal(it.s, size);
  });

  test('undo with an open box stores its text and takes it back at once', async () => {
    await tool(page, 'text');
    await open(80, 100);
    await page.keyboard.type('birinci');
    await page.keyboard.press('Control+Enter');
    await open(80, 300);
    await page.keyboard.type('ikinci');
    await page.click('#bUndo');
    assert.equal(await boxes(), 0);
    assert.deepEqual((await items(page)).map((i) => i.tx), ['birinci']);
    assert.deepEqual(await history(page), { undo: 1, redo: 1, types: ['add'] });
    await page.click('#bRedo');
    assert.deepEqual((await items(page)).map((i) => i.tx), ['birinci', 'ikinci']);
  });

  // Where the open box lies and what has scrolled sideways.
  const where = () => page.evaluate(() => {
    const t = document.querySelector('.ted'), vw = document.querySelector('#viewer');
    const pg = t.closest('.page');
    const b = t.getBoundingClientRect(), p = pg.getBoundingClientRect(), v = vw.getBoundingClientRect();
    return {
      left: b.left - p.left, right: b.right - p.left, pageW: p.width,
      seenLeft: v.left + vw.clientLeft - p.left, seenRight: v.left + vw.clientLeft + vw.clientWidth - p.left,
      viewer: vw.scrollLeft, page: pg.scrollLeft,
    };
  });
  // Types a line key by key; the sideways scroll of the viewer and of the
  // page must not move at any key.
  const typeStill = async (text) => {
    const was = await where();
    for (const ch of text) {
      await page.keyboard.type(ch);
      const w = await where();
      assert.deepEqual([w.viewer, w.page], [was.viewer, 0], `scrolled sideways at ${JSON.stringify(ch)}`);
    }
    return where();
  };
  const LINE = 'Çarşamba teslim edilecek ödev';

  test('a box opened near the right edge moves left as it grows: in the page, no sideways scroll, whole in the copy', async () => {
    await tool(page, 'text');
    const W = box.w / box.z;
    await open(W - 30, 150);
    const w = await typeStill(LINE);
    assert.ok(w.right <= w.pageW + 0.5 && w.left >= 0, `box ${w.left}..${w.right} within 0..${w.pageW}`);
    assert.ok(w.right > w.pageW - 1, 'it keeps to the edge it was opened at');
    await page.keyboard.press('Control+Enter');
    const [it] = await items(page);
    assert.equal(it.tx, LINE);
    assert.equal(it.y, 150);
    const textW = await page.evaluate((it) => {
      const c = document.createElement('canvas').getContext('2d');
      c.font = it.s + 'px "Segoe UI",system-ui,sans-serif';
      return c.measureText(it.tx).width;
    }, it);
    assert.ok(it.x + textW <= W, `stored text ${it.x}..${it.x + textW} within the page of ${W}`);
    assert.ok(Math.abs(it.x - w.left / box.z) < 0.02, 'stored where the box showed it');

    // The copy: the text picture lies whole within the page.
    const file = await page.evaluate(() => window.__zv.exportPdf(true));
    assert.ok(file, 'copy written');
    const out = path.join(path.dirname(file), 'edge');
    execFileSync('pdftoppm', ['-r', '72', '-gray', '-singlefile', file, out]);
    const g = fs.readFileSync(out + '.pgm');
    const m = g.toString('latin1', 0, 40).match(/^P5\s+(\d+)\s+(\d+)\s+\d+\s/);
    const [pw, ph] = [Number(m[1]), Number(m[2])], px = g.subarray(m[0].length);
    let x0 = Infinity, x1 = -1;
    for (let y = 0; y < ph; y++) {
      for (let x = 0; x < pw; x++) if (px[y * pw + x] < 128) { x0 = Math.min(x0, x); x1 = Math.max(x1, x); }
    }
    assert.ok(x1 < pw - 1, `the text ends at ${x1}, before the page's edge at ${pw}`);
    assert.ok(x1 - x0 > 0.9 * textW, `the whole line is drawn: ${x0}..${x1} of ${textW.toFixed(1)}`);
  });

  test('zoomed in, a box opened at the edge of the view stays in sight and the view stays put', async () => {
    await page.evaluate(() => { window.__zv.D.fit = null; window.__zv.setZoom(2.5); });
    await page.waitForFunction(() => Math.abs(window.__zv.V[0].rz - 2.5) < 0.01);
    await page.evaluate(() => { const v = document.querySelector('#viewer'); v.scrollLeft = v.scrollWidth / 3; });
    const b = await pageBox(page);
    const seenRight = await page.evaluate(() => {
      const v = document.querySelector('#viewer');
      return v.getBoundingClientRect().left + v.clientLeft + v.clientWidth;
    });
    assert.ok(b.x + b.w > seenRight + 200, 'the page runs on past the view');
    await tool(page, 'text');
    await open((seenRight - 40 - b.x) / b.z, 200 / 2.5);
    const w = await typeStill(LINE);
    assert.ok(w.right <= w.seenRight + 0.5 && w.left >= w.seenLeft, `box ${w.left}..${w.right} in sight ${w.seenLeft}..${w.seenRight}`);
  });
});
