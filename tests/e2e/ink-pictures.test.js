// Kept pictures of a page's ink: a page full of ink opens again from the
// picture kept of it, pixel for pixel the ink a whole redraw gives; a
// picture of another list is never shown; at another size it stands in,
// stretched, until the redraw is complete. And the notes, read on a worker
// and handed over in parts, come back whole, odd members and all.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { missing, startServer, launchBrowser, openApp } from './harness.js';
import { inkDone } from './ink-boards.js';
import { DRAWING_VERSION } from '../../pdf/web/src/core/ink.js';

const why = missing();
const BOARD = { w: 960, h: 540 };
const ID = 'bkept';

function rng(seed) {
  let s = seed;
  return () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
}

// Enough pressure strokes, highlighter and text for a redraw in slices.
function items(n) {
  const rnd = rng(9), r2 = (v) => Math.round(v * 100) / 100;
  const out = [];
  for (let i = 0; i < n; i++) {
    let x = 40 + rnd() * 880, y = 40 + rnd() * 460;
    if (i % 50 === 49) { out.push({ t: 't', x: r2(x), y: r2(y), s: 16, c: '#2060ff', tx: 'Çizim ' + i }); continue; }
    const hl = i % 7 === 0;
    const p = [];
    for (let k = 0; k < 24; k++) {
      x += (rnd() - 0.5) * 12; y += (rnd() - 0.5) * 12;
      p.push(r2(x), r2(y));
      if (!hl) p.push(r2(0.2 + rnd() * 0.6));
    }
    out.push(hl ? { t: 's', tool: 'hl', c: '#ffde4d', w: 14, d: 2, p } : { t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p });
  }
  return out;
}

const notesOf = (ann) => ({ v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, ann });
const state = { v: 2, recent: [{ id: ID, path: null, name: 'Tahta', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: ID };

// Counts pictures (ImageBitmaps) laid on an ink canvas whole; the rows of
// bands drawn on workers are copied with a source rectangle and not counted.
function countLaid() {
  window.__laid = 0;
  const proto = CanvasRenderingContext2D.prototype;
  const draw = proto.drawImage;
  proto.drawImage = function (src, ...rest) {
    if (src instanceof ImageBitmap && rest.length < 8 && this.canvas.classList.contains('ink')) window.__laid++;
    return draw.call(this, src, ...rest);
  };
}

// A digest of page 0's ink canvas pixels.
const digest = (page) => page.evaluate(async () => {
  const c = window.__zv.V[0].inkC;
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const h = new Uint8Array(await crypto.subtle.digest('SHA-256', d));
  return c.width + 'x' + c.height + ':' + Array.from(h, (b) => b.toString(16).padStart(2, '0')).join('');
});

// Page 0 redrawn whole, as a render at the same scale does.
async function wholeDigest(page) {
  await page.evaluate(() => { window.__zv.V[0].rz = 0; window.__zv.goPage(0); });
  await inkDone(page);
  return digest(page);
}

describe('kept ink pictures', { skip: why || false }, () => {
  let browser, srv;
  const list = items(1200);
  before(async () => {
    browser = await launchBrowser();
    srv = await startServer({ state, notes: { [ID]: notesOf({ b1: list }) } });
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.stop();
  });

  async function open(viewport = { width: 1280, height: 800 }) {
    const page = await openApp(browser, srv, { viewport, dpr: 1.25, before: (p) => p.addInitScript(countLaid) });
    await inkDone(page);
    return page;
  }
  const laid = (page) => page.evaluate(() => window.__laid);
  // Closes a tab once its writes (notes, pictures) have reached the host, so
  // that none lands after the test changes the files.
  const close = async (page) => {
    await page.evaluate(() => window.__zv.picturesWritten());
    await page.context().close();
  };

  test('a page opens again from its picture, exactly; a changed list or size is drawn anew', async () => {
    const first = await open();
    assert.equal(await laid(first), 0, 'nothing was kept before the first opening');
    const drawn = await digest(first);
    await first.evaluate(() => window.__zv.picturesWritten());
    assert.equal(await first.evaluate(() => window.__zv.D.pics && Object.keys(window.__zv.D.pics).length), 0);
    await close(first);
    const file = path.join(srv.data, 'cizimler', ID + '.b1');
    assert.ok(fs.statSync(file).size > 1000, 'the picture is kept beside the notes');

    const again = await open();
    assert.equal(await laid(again), 1, 'the kept picture was laid on');
    assert.equal(await digest(again), drawn, 'the picture gives the very pixels drawn');
    assert.equal(await wholeDigest(again), drawn);
    await close(again);

    // The same notes in another window size: the picture stands in, then the
    // page is drawn at its own size.
    const wider = await open({ width: 1500, height: 900 });
    assert.equal(await laid(wider), 1, 'the picture stood in while the page was drawn');
    const at = await digest(wider);
    assert.notEqual(at.split(':')[0], drawn.split(':')[0]);
    assert.equal(await wholeDigest(wider), at, 'what shows is the page drawn at its size');
    await close(wider);

    // The notes changed behind the picture's back (one stroke fewer): the
    // picture is not shown.
    const notes = JSON.parse(fs.readFileSync(srv.notesPath(ID), 'utf8'));
    notes.ann.b1.splice(600, 1);
    fs.writeFileSync(srv.notesPath(ID), JSON.stringify(notes));
    const changed = await open();
    assert.equal(await laid(changed), 0, 'a picture of another list is never shown');
    const now = await digest(changed);
    assert.notEqual(now, drawn);
    assert.equal(await wholeDigest(changed), now);
    await close(changed);
  });

  test('notes read on the worker come back whole: odd keys, members and items are written back as they were', async () => {
    const odd = {
      v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, extra: { keep: [1, 2] },
      ann: JSON.parse('{"b1":[],"__proto__":[{"t":"s","tool":"pen","c":"#111111","w":2,"d":2,"p":[1,2,3,4]}],"2":"not a list","x":[null,7,{"t":"zz"}]}'),
    };
    odd.ann.b1 = list.concat([{ t: 'new-kind', q: 1 }]);
    // As written here, and as another program may write it, with white
    // space between the items and inside them.
    for (const text of [JSON.stringify(odd), JSON.stringify(odd, null, 1)]) await backAsWere(odd, text);
  });

  async function backAsWere(odd, text) {
    const s2 = await startServer({ state, notes: { [ID]: text } });
    try {
      const page = await openApp(browser, s2, { dpr: 1 });
      await inkDone(page);
      const got = await page.evaluate(() => {
        const a = window.__zv.D.ann;
        return { keys: Object.keys(a), proto: Object.getPrototypeOf(a) === Object.prototype, n: a.b1.length, own: Array.isArray(a.__proto__) };
      });
      assert.deepEqual(got, { keys: ['2', 'b1', '__proto__', 'x'], proto: true, n: 1201, own: true });
      await page.evaluate(() => { window.__zv.changed(); });
      await page.evaluate(() => new Promise((r) => setTimeout(r, 600)));
      const back = fs.readFileSync(s2.notesPath(ID), 'utf8');
      const want = JSON.stringify({ v: 1, name: 'Tahta', path: null, rot: 0, order: ['b1'], blanks: { b1: BOARD }, ann: JSON.parse(JSON.stringify(odd)).ann });
      assert.equal(back, want);
      await page.context().close();
    } finally {
      await s2.stop();
    }
  }
});

describe('a kept picture that does not fit its stamp', { skip: why || false }, () => {
  let browser, srv;
  const list = items(1200);
  before(async () => {
    browser = await launchBrowser();
    srv = await startServer({ state, notes: { [ID]: notesOf({ b1: list }) } });
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.stop();
  });

  // The stamp stays (so its hash still fits the list); the PNG becomes one
  // of 3 x 3 pixels, all transparent.
  const smaller = async (page, stamp) => Buffer.concat([stamp, Buffer.from(await page.evaluate(async () => {
    const c = new OffscreenCanvas(3, 3);
    c.getContext('2d');
    const b = await c.convertToBlob({ type: 'image/png' });
    return [...new Uint8Array(await b.arrayBuffer())];
  }))]);
  // The PNG stays; the stamp says another drawing made it, one that drew
  // the same items otherwise than this version does.
  const olderDrawing = async (page, stamp, png) => {
    const st = JSON.parse(stamp.toString('utf8'));
    assert.equal(st.v, DRAWING_VERSION);
    return Buffer.concat([Buffer.from(JSON.stringify({ ...st, v: DRAWING_VERSION - 1 }) + '\n'), png]);
  };
  const spoilers = [['of another size', smaller], ['of another drawing version', olderDrawing]];
  for (const [what, spoil] of spoilers) {
    test(`a picture ${what} (its list unchanged) is dropped and the page drawn from its items`, async () => {
      let page = await openApp(browser, srv, { dpr: 1.25 });
      await inkDone(page);
      const drawn = await digest(page);
      await page.evaluate(() => window.__zv.picturesWritten());
      const file = path.join(srv.data, 'cizimler', ID + '.b1');
      const kept = fs.readFileSync(file);
      const nl = kept.indexOf(10);
      const spoilt = await spoil(page, kept.subarray(0, nl + 1), kept.subarray(nl + 1));
      await page.context().close();
      fs.writeFileSync(file, spoilt);

      const reopen = async () => {
        const p = await openApp(browser, srv, { dpr: 1.25, before: (q) => q.addInitScript(countLaid) });
        await inkDone(p);
        return { p, laid: await p.evaluate(() => window.__laid), shown: await digest(p) };
      };
      const bad = await reopen();
      assert.deepEqual([bad.laid, bad.shown], [0, drawn], 'not laid on; the page shows its ink');
      // A fitting picture is written from the drawing, and laid on next time.
      await bad.p.evaluate(() => window.__zv.picturesWritten());
      await bad.p.context().close();
      assert.ok(fs.statSync(file).size > 1000, 'a fitting picture replaced it');
      const good = await reopen();
      assert.deepEqual([good.laid, good.shown], [1, drawn]);
      await good.p.context().close();
    });
  }
});
