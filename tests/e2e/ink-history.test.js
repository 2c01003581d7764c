// Edit history, erasing and persistence of ink in the real page and host.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { missing, until, sleep } from './harness.js';
import { appPerCall, newBoard, pageBox, at, items, history, settings, tool, line } from './input-helpers.js';

const why = missing();

describe('history, erasing and notes', { skip: why || false }, () => {
  const app = appPerCall();

  test('the 121st step drops the oldest (41st in performance mode); a new step empties redo', async () => {
    const { page, io } = await app();
    for (const [perf, limit] of [[false, 120], [true, 40]]) {
      const box = await newBoard(page);
      await settings(page, { perf });
      for (let i = 0; i <= limit; i++) {
        const [x, y] = at(box, 20 + (i % 40) * 20, 20 + Math.floor(i / 40) * 20);
        await io.mouse.down(x, y);
        await io.mouse.up();
      }
      const r = await page.evaluate(() => {
        const D = window.__zv.D, list = D.ann[D.pages[0].k];
        return { n: D.undo.length, items: list.length, oldest: D.undo[0].it === list[1] };
      });
      assert.deepEqual(r, { n: limit, items: limit + 1, oldest: true }, `perf ${perf}`);
    }
    // Turned on after a long history: adding steps keeps its length.
    await settings(page, { perf: false });
    const box = await newBoard(page);
    for (let i = 0; i < 60; i++) { await io.mouse.down(...at(box, 20 + i * 10, 50)); await io.mouse.up(); }
    await settings(page, { perf: true });
    await io.mouse.down(...at(box, 20, 100)); await io.mouse.up();
    assert.equal((await history(page)).undo, 60);
    // Undo, then a new step: nothing is left to redo.
    await page.click('#bUndo');
    assert.equal((await history(page)).redo, 1);
    await io.mouse.down(...at(box, 40, 100)); await io.mouse.up();
    assert.equal((await history(page)).redo, 0);
    assert.equal(await page.$eval('#bRedo', (b) => b.disabled), true);
  });

  test('undoing an eraser drag restores exactly the list before it; redo repeats it', async () => {
    const { page, io } = await app();
    const box = await newBoard(page);
    const P = (x, y) => at(box, x, y);
    for (const y of [100, 150, 200]) await io.mouse.drag(line(...P(100, y), ...P(400, y), 10));
    await tool(page, 'shape');
    await io.mouse.drag([P(500, 80), P(560, 300)]);
    await tool(page, 'er');
    await page.click('#ctx .seg button[data-v="fine"]');
    await page.evaluate(() => { const D = window.__zv.D; window.__before = D.ann[D.pages[0].k].slice(); });
    const steps = (await history(page)).undo;

    // One drag across all three strokes and the line shape: three cut, one gone.
    await io.mouse.drag([...line(...P(250, 60), ...P(250, 240), 12), ...line(...P(530, 240), ...P(530, 60), 12)]);
    const cut = await items(page);
    assert.equal(cut.length, 6);
    assert.ok(cut.every((it) => it.t === 's'));
    const h = await history(page);
    assert.equal(h.undo, steps + 1);
    assert.equal(h.types.at(-1), 'set');
    await page.evaluate(() => { const D = window.__zv.D; window.__after = D.ann[D.pages[0].k].slice(); });

    // The page gets a list of its own, never the history record's list,
    // which a later stroke would otherwise change in place.
    const same = (name) => page.evaluate((name) => {
      const D = window.__zv.D, list = D.ann[D.pages[0].k], want = window[name];
      const u = D.undo.concat(D.redo).find((s) => s.type === 'set');
      return list !== want && list !== u.before && list !== u.after &&
        list.length === want.length && list.every((it, i) => it === want[i]);
    }, name);
    await page.click('#bUndo');
    assert.ok(await same('__before'), 'undo brings back the very items, in order');
    await page.click('#bRedo');
    assert.ok(await same('__after'), 'redo installs the erased state again');

    // A drag that erases nothing is no step.
    await io.mouse.drag(line(...P(700, 400), ...P(800, 450), 5));
    assert.equal((await history(page)).undo, steps + 1);
  });

  test('notes are written 350 ms after the last change and come back after a restart', async () => {
    const { server, page, io } = await app();
    const box = await newBoard(page);
    const id = await page.evaluate(() => window.__zv.D.id);
    const strokes = () => ((server.readNotes(id) || {}).ann || {})[box.k] || [];
    await until(() => server.readNotes(id)); // a new board is written at once
    await io.pen.drag(line(...at(box, 100, 100), ...at(box, 300, 200), 10).map(([x, y], i) => [x, y, 0.2 + i * 0.05]), { force: 0.2 });
    await sleep(200);
    await io.mouse.drag(line(...at(box, 100, 300), ...at(box, 300, 300), 6));
    await sleep(200);
    assert.equal(strokes().length, 0, 'nothing written while changes keep coming');
    await until(() => strokes().length === 2, 2000);
    assert.equal(await page.$eval('#saved', (e) => e.textContent), 'Kaydedildi');
    const want = await items(page);
    assert.deepEqual(strokes(), want);
    await until(() => (server.readState() || {}).last === id, 3000);

    // Restart: a new host over the same files opens the board with its ink.
    const again = await app({ state: server.readState(), notes: { [id]: server.readNotes(id) } });
    assert.equal(await again.page.evaluate(() => window.__zv.D.id), id);
    assert.deepEqual(await items(again.page), want);
  });

  test('unreadable items in a notes file are skipped, survive erasing and are written back', async () => {
    const id = 'bmalformed1';
    const ok = { t: 's', tool: 'pen', c: '#ff3030', w: 4, d: 2, p: [100, 100, 300, 100] };
    const odd = [
      { t: 'arc', x: 100, y: 100 },
      { t: 's', tool: 'brush', c: '#111111', w: 2, d: 2, p: [100, 100, 300, 100] },
      { t: 's', tool: 'pen', c: '#111111', d: 2, p: [100, 100, 300, 100] },
      { t: 's', tool: 'pen', c: '#111111', w: 2, d: 3, p: [100, 100, 0.5, 300] },
      { t: 'sh', k: 'star', a: [100, 90, 300, 110], c: '#111111', w: 2 },
      { t: 't', x: 100, y: 100, s: 10, c: '#111111' },
      null,
    ];
    const list = [odd[0], ok, ...odd.slice(1)];
    const notes = {
      v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1', 'b2'],
      blanks: { b1: { w: 960, h: 540 }, b2: { w: 960, h: 540 } }, ann: { b1: list, b2: { x: 1 } },
    };
    const state = { v: 2, recent: [{ id, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: id };
    const { server, page, io } = await app({ state, notes: { [id]: notes } });
    assert.equal(await page.evaluate(() => window.__zv.D.id), id);
    const box = await page.evaluate(() => {
      const r = window.__zv.V[0].el.getBoundingClientRect();
      return { x: r.left, y: r.top, z: r.width / 960 };
    });
    await tool(page, 'er');
    await io.mouse.drag(line(...at(box, 200, 60), ...at(box, 200, 140), 8));
    assert.deepEqual(await items(page), [odd[0], ...odd.slice(1)]);
    await io.mouse.drag(line(...at(box, 150, 60), ...at(box, 150, 140), 8)); // nothing left to erase
    assert.equal((await history(page)).undo, 1);
    await until(() => {
      const n = server.readNotes(id);
      return n && n.ann.b1.length === odd.length && n;
    }, 3000);
    assert.deepEqual(server.readNotes(id).ann.b1, odd);

    // A page whose entry is not a list holds nothing readable; writing on it starts a list.
    await page.evaluate(() => window.__zv.goPage(1));
    await page.waitForFunction(() => window.__zv.V[1].rz > 0);
    const b2 = await pageBox(page, 1);
    await tool(page, 'er');
    await io.mouse.drag(line(...at(b2, 100, 100), ...at(b2, 200, 100), 4));
    await tool(page, 'pen');
    await io.mouse.down(...at(b2, 100, 100));
    await io.mouse.up();
    assert.equal((await items(page, 1)).length, 1);
  });
});
