// Redrawing only the region a change touched gives, pixel for pixel, the ink
// canvas a whole redraw gives: after undoing a stroke, undoing and redoing
// an eraser drag, on a page of little ink and on one full enough to be
// redrawn in slices (where undoing the newest stroke puts back the picture
// kept from before it, and undoing an eraser drag the pictures kept from
// before and after it); on a page so full that a region takes several
// frames, with a line drawn while one is under way; and there, regions drawn
// on workers equal those drawn on the page's thread.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { missing } from './harness.js';
import { appPerCall, pageBox, at, tool, line, items } from './input-helpers.js';
import { mixed, inkDone, differing } from './ink-boards.js';

const why = missing();
const BOARD = { w: 960, h: 540 };

const snap = (page, name) => page.evaluate((name) => {
  const c = window.__zv.V[0].inkC;
  window[name] = c.getContext('2d').getImageData(0, 0, c.width, c.height);
}, name);

// Redraws page 0 whole, as a render at the same scale does, and keeps it.
async function wholeRedraw(page, name) {
  await page.evaluate(() => { window.__zv.V[0].rz = 0; window.__zv.goPage(0); });
  await inkDone(page);
  await snap(page, name);
}

// Counts the pixels copied onto page 0's ink canvas while `fn` runs: a
// region redraw copies its boxes' pixels; a whole redraw copies none.
async function copiedDuring(page, fn) {
  await page.evaluate(() => {
    window.__copied = 0;
    const proto = CanvasRenderingContext2D.prototype;
    if (!proto.__drawImage) {
      proto.__drawImage = proto.drawImage;
      proto.drawImage = function (...a) {
        if (this.canvas === window.__zv.V[0].inkC && a.length === 9) window.__copied += a[7] * a[8];
        return proto.__drawImage.apply(this, a);
      };
    }
  });
  await fn();
  return page.evaluate(() => window.__copied);
}

describe('region redraws', { skip: why || false }, () => {
  const app = appPerCall();

  async function board(n) {
    const id = 'bregion' + n;
    const notes = { v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, ann: { b1: mixed(n) } };
    const state = { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
    const { page, io } = await app({ state, notes: { [id]: notes } }, { dpr: 1.25 });
    await inkDone(page);
    return { page, io, box: await pageBox(page) };
  }

  for (const [what, n] of [['a page of little ink', 120], ['a page full of ink', 1300]]) {
    test(`undo and redo on ${what} redraw regions equal to a whole redraw`, async () => {
      const { page, io, box } = await board(n);
      assert.equal(await page.evaluate(() => !!window.__zv.V[0].inkJob), false);
      const P = (x, y) => at(box, x, y);
      // A pressure stroke across much of the page, then undo.
      const path = [];
      for (let i = 0; i <= 60; i++) path.push([...P(80 + i * 13, 270 + 150 * Math.sin(i / 6)), 0.2 + 0.6 * Math.abs(Math.sin(i / 9))]);
      await io.pen.drag(path);
      assert.ok((await copiedDuring(page, () => page.click('#bUndo'))) > 0, 'the undo redrew a region');
      await snap(page, '__region');
      await wholeRedraw(page, '__whole');
      assert.equal(await differing(page, '__region', '__whole'), 0, 'undoing a stroke');

      // An eraser drag in fine mode cuts strokes and takes shapes and text.
      await tool(page, 'er');
      await page.click('#ctx .seg button[data-v="fine"]');
      await io.mouse.drag(line(...P(150, 120), ...P(330, 220), 12));
      await snap(page, '__erased');
      await wholeRedraw(page, '__whole');
      assert.equal(await differing(page, '__erased', '__whole'), 0, 'erasing');
      assert.ok((await copiedDuring(page, () => page.click('#bUndo'))) > 0, 'undoing the drag redrew a region');
      await snap(page, '__region');
      await wholeRedraw(page, '__whole');
      assert.equal(await differing(page, '__region', '__whole'), 0, 'undoing an eraser drag');
      await page.click('#bRedo');
      await snap(page, '__region');
      await wholeRedraw(page, '__whole');
      assert.equal(await differing(page, '__region', '__whole'), 0, 'redoing an eraser drag');
      assert.equal(await differing(page, '__region', '__erased'), 0, 'redo shows the erased page again');
    });
  }

  test('undo and redo of an eraser drag put back pictures equal to whole redraws', async () => {
    const { page, io, box } = await board(1300);
    const P = (x, y) => at(box, x, y);
    await tool(page, 'er');
    await io.mouse.drag(line(...P(100, 300), ...P(700, 240), 20));
    await inkDone(page);
    await snap(page, '__erased');
    // Both steps show at once from the kept pictures: no region is left to
    // draw after the click.
    const click = (sel) => page.evaluate((sel) => {
      document.querySelector(sel).click();
      const v = window.__zv.V[0];
      return !v.region && !!v.stepPics && !!v.stepPics.after;
    }, sel);
    assert.ok(await click('#bUndo'), 'undo shows at once');
    await snap(page, '__undone');
    assert.ok(await click('#bRedo'), 'redo shows at once');
    await snap(page, '__redone');
    assert.equal(await differing(page, '__redone', '__erased'), 0, 'redo');
    await wholeRedraw(page, '__whole');
    assert.equal(await differing(page, '__redone', '__whole'), 0, 'redo against a whole redraw');
    await page.click('#bUndo');
    await inkDone(page);
    await wholeRedraw(page, '__whole');
    assert.equal(await differing(page, '__undone', '__whole'), 0, 'undo against a whole redraw');
  });

  test('a region drawn over several frames, with a line drawn meanwhile, equals a whole redraw', async () => {
    const { page, io, box } = await board(7000);
    const P = (x, y) => at(box, x, y);
    await tool(page, 'er');
    const zig = [];
    for (let i = 0; i <= 40; i++) zig.push(P(60 + i * 21, 120 + (i % 2) * 300));
    await io.mouse.drag(zig);
    await inkDone(page);
    await snap(page, '__erased');
    await wholeRedraw(page, '__whole');
    assert.equal(await differing(page, '__erased', '__whole'), 0, 'erasing');

    // Undo brings hundreds of items back: more than one frame draws, and a
    // line is drawn before it is done (straight onto the ink canvas at its
    // end, as a whole redraw draws it), which makes the region start over.
    await tool(page, 'shape');
    await page.evaluate(() => { window.__zv.S.shape = 'line'; });
    const sliced = await page.evaluate(() => {
      document.querySelector('#bUndo').click();
      return !!window.__zv.V[0].region;
    });
    assert.ok(sliced, 'the undo is drawn over several frames');
    await io.mouse.drag(line(...P(100, 200), ...P(800, 380), 6));
    assert.equal((await items(page)).at(-1).t, 'sh');
    await inkDone(page);
    await snap(page, '__region');
    await wholeRedraw(page, '__whole');
    assert.equal(await differing(page, '__region', '__whole'), 0, 'undo with a line drawn meanwhile');
  });

  test('regions drawn on workers equal regions drawn on the page\'s thread', async () => {
    const { page, io, box } = await board(7000);
    const P = (x, y) => at(box, x, y);
    // Counts the parts of regions handed to workers.
    await page.evaluate(() => {
      window.__parts = 0;
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (m, t) {
        if (m && m.kind === 'region') window.__parts++;
        return post.call(this, m, t);
      };
    });
    await tool(page, 'er');
    const zig = [];
    for (let i = 0; i <= 30; i++) zig.push(P(80 + i * 26, 140 + (i % 2) * 260));
    const drag = async (name) => {
      await page.evaluate(() => { window.__parts = 0; });
      await io.mouse.drag(zig);
      await inkDone(page);
      await snap(page, name);
      return page.evaluate(() => window.__parts);
    };
    assert.ok((await drag('__workers')) > 0, 'the regions were drawn on workers');
    await page.click('#bUndo');
    await inkDone(page);
    // Without OffscreenCanvas the same drag is drawn on the page's thread.
    await page.evaluate(() => { delete window.OffscreenCanvas; });
    assert.equal(await drag('__thread'), 0, 'the regions were drawn on the page\'s thread');
    assert.equal(await differing(page, '__workers', '__thread'), 0);
    await wholeRedraw(page, '__whole');
    assert.equal(await differing(page, '__thread', '__whole'), 0, 'against a whole redraw');
  });
});
