// The tools block: tool keys and buttons, the width slider and its preview
// dot, the colour row with the custom colour, and the context segment.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { missing } from './harness.js';
import { freshPagePerTest, inputs, newBoard, at, items, tool } from './input-helpers.js';

const why = missing();

describe('tools and colours', { skip: why || false }, () => {
  let page;
  freshPagePerTest((c) => ({ page } = c), { board: false });

  const S = () => page.evaluate(() => JSON.parse(JSON.stringify(window.__zv.S)));
  const slide = (v) => page.$eval('#wr', (r, v) => {
    r.value = String(v);
    r.dispatchEvent(new Event('input', { bubbles: true }));
  }, v);
  const dot = () => page.$eval('#wdot > *', (d) => {
    const cs = getComputedStyle(d);
    return { size: parseFloat(cs.width), bg: cs.backgroundColor, ring: cs.boxShadow, opacity: cs.opacity };
  });

  test('keys 1 to 8 pick the tools and the slider shows each tool\'s own width', async () => {
    const cases = [['1', 'pen', 38], ['2', 'hl', 54], ['4', 'er', 47], ['5', 'laser', 52], ['7', 'text', 38], ['8', 'hand', null]];
    for (const [key, t, slider] of cases) {
      await page.keyboard.press(key);
      assert.equal((await S()).tool, t, key);
      assert.equal(await page.$eval('body', (b) => b.dataset.tool), t);
      assert.deepEqual(await page.$$eval('.tool.on', (b) => b.map((x) => x.dataset.t)), [t]);
      if (slider !== null) assert.equal(await page.$eval('#wr', (r) => Number(r.value)), slider, t);
    }
    await page.keyboard.press('Control+1');
    assert.equal((await S()).tool, 'hand', 'Ctrl+1 selects nothing');
    // The page field shows only with a document.
    await newBoard(page);
    await page.focus('#pg');
    await page.keyboard.press('3');
    assert.equal((await S()).tool, 'hand', 'typing into a field selects nothing');
  });

  test('the slider maps by the square law and every tool keeps its own width', async () => {
    for (const [pos, w] of [[38, 2.42], [0, 0.8], [100, 12]]) {
      await slide(pos);
      assert.equal((await S()).w.pen, w, `slider ${pos}`);
    }
    await tool(page, 'hl');
    await slide(0);
    await tool(page, 'pen');
    const s = await S();
    assert.equal(s.w.hl, 6);
    assert.equal(s.w.pen, 12);
    assert.equal(await page.$eval('#wr', (r) => Number(r.value)), 100);
  });

  test('the hand tool hides the width box without moving the colour row', async () => {
    const row = () => page.$eval('#swatches', (e) => e.getBoundingClientRect().left);
    const x0 = await row();
    await tool(page, 'hand');
    assert.equal(await page.$eval('#wbox', (e) => getComputedStyle(e).visibility), 'hidden');
    assert.equal(await row(), x0);
    await tool(page, 'pen');
    assert.equal(await page.$eval('#wbox', (e) => getComputedStyle(e).visibility), 'visible');
  });

  test('the preview dot follows tool, width and colour', async () => {
    await page.click('#swatches .sw[data-c="#ffffff"]');
    assert.match((await dot()).ring, /inset/, 'white gets the inner ring');
    await page.click('#swatches .sw[data-c="#ff3030"]');
    let d = await dot();
    assert.equal(d.ring, 'none');
    assert.equal(d.bg, 'rgb(255, 48, 48)');
    assert.ok(Math.abs(d.size - 2.4 * 1.6) < 0.05);
    await tool(page, 'hl');
    assert.equal((await dot()).opacity, '0.5');
    await tool(page, 'er');
    d = await dot();
    assert.ok(Math.abs(d.size - 10) < 0.05, `eraser dot ${d.size}`);
    assert.equal(d.bg, 'rgba(0, 0, 0, 0)');
    assert.match(d.ring, /inset/);
    await tool(page, 'laser');
    assert.equal((await dot()).bg, 'rgb(255, 48, 48)');
  });

  test('the custom swatch opens the picker until a colour is picked, then returns to it', async () => {
    await page.$eval('#cpick', (cp) => {
      window.__opened = 0;
      cp.click = () => { window.__opened++; };
    });
    const opened = () => page.evaluate(() => window.__opened);
    const custom = '#swatches .sw.custom';
    assert.deepEqual(await page.$$eval('#swatches .sw', (s) => s.map((b) => b.title)),
      ['Siyah', 'Kırmızı', 'Yeşil', 'Mavi', 'Sarı', 'Beyaz', 'Özel renk']);
    await page.click(custom);
    assert.equal(await opened(), 1, 'nothing picked yet: the picker opens');
    await page.$eval('#cpick', (cp) => { cp.value = '#123456'; cp.dispatchEvent(new Event('input', { bubbles: true })); });
    let s = await S();
    assert.equal(s.color, '#123456');
    assert.equal(s.custom, '#123456');
    assert.equal(await page.$eval(custom, (b) => b.dataset.c), '#123456');
    assert.equal(await page.$eval(custom, (b) => b.classList.contains('on')), true);
    await page.click('#swatches .sw[data-c="#ff3030"]');
    await page.click(custom);
    s = await S();
    assert.equal(s.color, '#123456', 'back to the picked colour');
    assert.equal(await opened(), 1, 'without opening the picker');
    await page.click(custom);
    assert.equal(await opened(), 2, 'a second click on the current custom colour opens it');
  });

  test('the context segment sets the eraser mode and the shape kind', async () => {
    const io = await inputs(page);
    const box = await newBoard(page);
    await tool(page, 'er');
    assert.deepEqual(await page.$$eval('#ctx .seg button', (b) => b.map((x) => [x.title, x.textContent, x.classList.contains('on')])),
      [['Çizgiyi sil', 'Çizgiyi sil', true], ['Hassas sil', 'Hassas sil', false]]);
    await page.click('#ctx .seg button[title="Hassas sil"]');
    assert.equal((await S()).eraser, 'fine');
    assert.equal(await page.$eval('#ctx .seg button.on', (b) => b.title), 'Hassas sil');
    await tool(page, 'shape');
    assert.deepEqual(await page.$$eval('#ctx .seg button', (b) => b.map((x) => [x.title, !!x.querySelector('svg')])),
      [['Çizgi', true], ['Ok', true], ['Dikdörtgen', true], ['Elips', true]]);
    await page.click('#ctx .seg button[title="Dikdörtgen"]');
    assert.equal((await S()).shape, 'rect');
    await io.mouse.drag([at(box, 100, 100), at(box, 200, 150)]);
    assert.equal((await items(page))[0].k, 'rect');
    await tool(page, 'pen');
    assert.equal(await page.$eval('#ctx', (c) => c.children.length), 0);
  });
});
