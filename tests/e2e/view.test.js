// The page view: sizes, fit and zoom rules, the current page, the page
// field, render limits and on-demand loading of a long document.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as H from './harness.js';
import { inputs } from './input-helpers.js';

const skip = H.missing();
const frames = (page, n = 3) => page.evaluate((k) => new Promise((r) => {
  const f = () => (k-- <= 0 ? r() : requestAnimationFrame(f));
  f();
}), n);

describe('page view', { skip }, () => {
  let browser;
  let F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  it('pages take their own size on first render; /Rotate and offset boxes count', async () => {
    const s = await H.session(browser, { launch: F.mixed });
    try {
      const { page } = s;
      const box = (i) => page.evaluate((k) => {
        const r = window.__zv.V[k].el.getBoundingClientRect();
        return [r.width / window.__zv.D.zoom, r.height / window.__zv.D.zoom];
      }, i);
      const near = (a, b) => Math.abs(a[0] - b[0]) < 1 && Math.abs(a[1] - b[1]) < 1;
      assert.ok(near(await box(3), [400, 300]), 'unrendered pages carry the size of page 1');
      const want = [[400, 300], [800, 1000], [400, 600], [500, 700]];
      for (let i = 0; i < 4; i++) {
        await page.evaluate((k) => window.__zv.goPage(k), i);
        await H.until(() => page.evaluate((k) => window.__zv.V[k].rz > 0 && window.__zv.D.pages[k].sized, i));
        assert.ok(near(await box(i), want[i]), `page ${i + 1}: ${await box(i)}`);
        const c = await page.evaluate((k) => { const v = window.__zv.V[k]; return v.pdfC && [v.pdfC.width, v.pdfC.height, v.el.firstChild === v.pdfC]; }, i);
        assert.ok(c && c[2], 'the PDF canvas is the first layer');
        assert.ok(Math.abs(c[0] / c[1] - want[i][0] / want[i][1]) < 0.02, 'canvas has the page shape');
      }
    } finally { await s.close(); }
  });

  it('auto fit: height fit raised to 150 %, limited by the width fit', async () => {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 700, height: 1400 }, { width: 1900, height: 2200 }]) {
      const s = await H.session(browser, { launch: F.turkish, viewport });
      try {
        const d = await s.page.evaluate(() => {
          const v = document.querySelector('#viewer');
          return { cw: v.clientWidth, ch: v.clientHeight, zoom: window.__zv.D.zoom, fit: window.__zv.D.fit, zl: document.querySelector('#zl').textContent };
        });
        const zw = (d.cw - 40) / 595;
        const zh = (d.ch - 30) / 842;
        const want = Math.min(zw, Math.max(zh, 1.5));
        assert.ok(Math.abs(d.zoom - want) < 1e-9, `${viewport.width}x${viewport.height}: ${d.zoom} vs ${want}`);
        assert.equal(d.fit, 'auto');
        assert.equal(d.zl, Math.round(want * 100) + '%');
      } finally { await s.close(); }
    }
  });

  it('zoom bounds, tiny changes ignored, the zoom label, and fit from the label', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page } = s;
      const z = (v) => page.evaluate((x) => { window.__zv.D.fit = null; window.__zv.setZoom(x); return [window.__zv.D.zoom, document.querySelector('#zl').textContent]; }, v);
      assert.deepEqual(await z(50), [6, '600%']);
      assert.deepEqual(await z(0.01), [0.15, '15%']);
      assert.deepEqual(await z(1), [1, '100%']);
      const st = await page.evaluate(() => { const v = document.querySelector('#viewer'); v.scrollTop = 500; window.__zv.setZoom(1.00005); return [window.__zv.D.zoom, v.scrollTop]; });
      assert.deepEqual(st, [1, 500]);
      await page.click('#zl');
      assert.equal(await page.evaluate(() => window.__zv.D.fit), 'width');
      await page.click('#zl');
      assert.equal(await page.evaluate(() => window.__zv.D.fit), 'page');
      const fitted = await page.evaluate(() => window.__zv.D.zoom);
      await page.click('#bZi');
      const [fit, zoomed] = await page.evaluate(() => [window.__zv.D.fit, window.__zv.D.zoom]);
      assert.equal(fit, null, 'a manual zoom leaves the fit mode');
      assert.ok(Math.abs(zoomed - fitted * 1.2) < 1e-9);
      await page.evaluate(() => window.__zv.setZoom(1));
      await page.click('#bZi');
      assert.ok(Math.abs(await page.evaluate(() => window.__zv.D.zoom) - 1.2) < 1e-9);
      // A resize refits only while a fit mode is in force.
      await page.setViewportSize({ width: 1000, height: 800 });
      await H.sleep(400);
      assert.ok(Math.abs(await page.evaluate(() => window.__zv.D.zoom) - 1.2) < 1e-9, 'free zoom stays');
      await page.click('#zl');
      const wide = await page.evaluate(() => window.__zv.D.zoom);
      await page.setViewportSize({ width: 800, height: 800 });
      const narrow = await H.until(() => page.evaluate((z) => window.__zv.D.zoom !== z && window.__zv.D.zoom, wide), 2000);
      const cw = await page.evaluate(() => document.querySelector('#viewer').clientWidth);
      assert.ok(Math.abs(narrow - (cw - 40) / 595) < 1e-9, 'width fit follows the window');
    } finally { await s.close(); }
  });

  it('goPage clamps; the reference line picks the nearer page, the earlier on a tie', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page } = s;
      for (const [i, want] of [[-4, 0], [99, 5], [2, 2]]) {
        assert.equal(await page.evaluate((k) => { window.__zv.goPage(k); return window.__zv.cur; }, i), want);
      }
      // Zoom 0.5 makes A4 boxes exactly 421 px high: page 1 spans 6..427, page 2 443..864.
      await page.evaluate(() => { window.__zv.D.fit = null; window.__zv.setZoom(0.5); window.__zv.goPage(0); });
      await frames(page);
      // Make 40 % of the viewer height a whole number of pixels, so the line
      // can sit exactly in the middle of the gap.
      let ch = await page.evaluate(() => document.querySelector('#viewer').clientHeight);
      if (ch % 5) {
        await page.setViewportSize({ width: 1280, height: 800 + 5 - (ch % 5) });
        await frames(page);
        ch = await page.evaluate(() => document.querySelector('#viewer').clientHeight);
      }
      assert.equal(ch % 5, 0);
      for (const [line, want] of [[431, 0], [435, 0], [436, 1], [440, 1], [300, 0], [600, 1]]) {
        const top = line - ch * 0.4;
        const got = await page.evaluate(async (t) => {
          const v = document.querySelector('#viewer');
          v.scrollTop = t;
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          return [window.__zv.cur, v.scrollTop];
        }, top);
        assert.equal(got[1], top, 'scrolled where asked');
        assert.equal(got[0], want, `line at ${line}`);
      }
    } finally { await s.close(); }
  });

  it('the page field keeps what is typed while the document scrolls, then goes there', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page } = s;
      await page.click('#pg');
      await page.keyboard.type('5');
      await page.evaluate(() => { document.querySelector('#viewer').scrollTop += 3000; });
      await H.until(() => page.evaluate(() => window.__zv.cur > 0));
      assert.equal(await page.inputValue('#pg'), '5');
      await page.keyboard.press('Enter');
      const d = await page.evaluate(() => ({ cur: window.__zv.cur, pg: document.querySelector('#pg').value, focus: document.activeElement.id }));
      assert.deepEqual(d, { cur: 4, pg: '5', focus: d.focus === 'pg' ? 'not pg' : d.focus });
      for (const [text, want] of [['abc', 0], ['0', 0], ['3. sayfa', 2], ['999', 5]]) {
        await page.fill('#pg', text);
        await page.dispatchEvent('#pg', 'change');
        assert.equal(await page.evaluate(() => window.__zv.cur), want, text);
      }
    } finally { await s.close(); }
  });

  it('render limits: 1.5 device pixels at most, 4 million pixels, 1.8 million in performance mode', async () => {
    for (const [perf, dpr, maxPx] of [[false, 2, 4e6], [true, 2, 1.8e6]]) {
      const s = await H.session(browser, { launch: F.huge, dpr, state: { v: 2, set: { perf } } });
      try {
        const { page } = s;
        await page.evaluate(() => { window.__zv.D.fit = null; window.__zv.setZoom(0.1); });
        const small = await H.until(() => page.evaluate(() => { const v = window.__zv.V[0]; return v.rz > 0 && Math.abs(v.rz - (0.15 * (document.body.classList.contains('perf') ? 1 : 1.5))) < 0.002 && v.pdfC && v.pdfC.width; }), 8000);
        assert.equal(small, Math.floor(2400 * 0.15 * (perf ? 1 : 1.5)), 'device ratio capped at 1.5, or 1 in performance mode');
        await page.evaluate(() => window.__zv.setZoom(6));
        const px = await H.until(() => page.evaluate(() => {
          const v = window.__zv.V[0];
          return v.rz > 0.3 && v.pdfC && { px: v.pdfC.width * v.pdfC.height, ink: v.inkC.width * v.inkC.height, w: v.el.getBoundingClientRect().width };
        }), 10000);
        assert.ok(px.px <= maxPx && px.px > maxPx * 0.99, `${px.px} pixels`);
        assert.ok(px.ink <= maxPx);
        assert.ok(Math.abs(px.w - 2400 * 6) < 2, 'the box is shown at full zoom, stretched');
      } finally { await s.close(); }
    }
  });

  it('500 pages: opening fetches a small part of the file; canvases only near the view', async () => {
    const size = fs.statSync(F.big).size;
    const s = await H.session(browser, { launch: F.big });
    try {
      const { page } = s;
      const before = page.files.bytes();
      assert.ok(before < size * 0.1, `${before} of ${size} bytes before the first page`);
      assert.ok(page.files.list().every((r) => r.status === 206 || r.bytes === 0), 'ranges only');
      const n = await page.evaluate(() => window.__zv.D.pages.length);
      assert.equal(n, 500);
      await page.evaluate(() => { const v = document.querySelector('#viewer'); v.scrollTop = v.scrollHeight; });
      await H.until(() => page.evaluate(() => window.__zv.cur === 499 && window.__zv.V[499].rz > 0), 15000);
      await frames(page, 5);
      const c = await page.evaluate(() => ({ canvases: document.querySelectorAll('#pages canvas').length, vis: window.__zv.V.filter((v) => v.vis).length }));
      assert.ok(c.canvases <= 2 * c.vis && c.vis <= 6, JSON.stringify(c));
      assert.ok(page.files.bytes() < size * 0.2, 'the pages between were never fetched');
    } finally { await s.close(); }
  });

  it('no page renders while a pen stroke is in progress; rendering resumes after it', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page } = s;
      const io = await inputs(page);
      const r = await page.evaluate(() => { const b = window.__zv.V[0].el.getBoundingClientRect(); return { x: b.left + 200, y: b.top + 300 }; });
      const rz0 = await page.evaluate(() => window.__zv.V[0].rz);
      await io.pen.down(r.x, r.y, { force: 0.5 });
      await io.pen.move(r.x + 40, r.y + 10);
      await page.evaluate(() => { window.__zv.D.fit = null; window.__zv.setZoom(1); });
      await H.sleep(600);
      assert.equal(await page.evaluate(() => window.__zv.V[0].rz), rz0, 'held while drawing');
      await io.pen.up();
      await H.until(() => page.evaluate(() => Math.abs(window.__zv.V[0].rz - 1) < 0.002), 3000);
    } finally { await s.close(); }
  });

  // A board page has no PDF layer, so a render that starts within a step
  // also ends within it. Performance mode is off: its pixel limit would keep
  // the render scale below the zoom this test reaches.
  it('a lone zoom step renders at once; a wheel series, or a step right after another, renders after its last', async () => {
    const s = await H.session(browser, { state: { v: 2, set: { perf: false } } });
    try {
      const { page } = s;
      await page.evaluate(() => window.__zv.openBoard());
      await H.settle(page);
      await H.sleep(300);
      const steps = await page.evaluate(() => {
        const v = window.__zv.V[0], rz = [v.rz];
        document.querySelector('#bZi').click();
        rz.push(v.rz);
        document.querySelector('#bZi').click();
        rz.push(v.rz);
        return rz;
      });
      assert.notEqual(steps[1], steps[0], 'the button step rendered at once');
      assert.equal(steps[2], steps[1], 'the step right after it waits');
      const settled = () => page.evaluate(() => {
        const z = window.__zv, v = z.V[0];
        return Math.abs(v.rz - z.D.zoom) < 0.002;
      });
      await H.until(settled, 15000);
      await H.sleep(300);
      const wheel = await page.evaluate(() => {
        const z = window.__zv, v = z.V[0], rz = v.rz, b = v.el.getBoundingClientRect();
        const e = { deltaY: -100, ctrlKey: true, clientX: b.left + 50, clientY: b.top + 50, bubbles: true, cancelable: true };
        document.querySelector('#viewer').dispatchEvent(new WheelEvent('wheel', e));
        return { zoomed: Math.abs(z.D.zoom - rz) > 0.002, waits: v.rz === rz };
      });
      assert.deepEqual(wheel, { zoomed: true, waits: true });
      await H.until(settled, 15000);
    } finally { await s.close(); }
  });
});

describe('fit with real scroll bars', { skip }, () => {
  let browser;
  let F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser({ scrollbars: true }); });
  after(async () => { if (browser) await browser.close(); });

  const layout = (page) => page.evaluate(() => {
    const v = document.querySelector('#viewer');
    const vr = v.getBoundingClientRect();
    const pr = window.__zv.V[window.__zv.cur].el.getBoundingClientRect();
    return {
      bar: v.offsetWidth - v.clientWidth, over: v.scrollWidth - v.clientWidth,
      page: { top: pr.top - vr.top, bottom: pr.bottom - vr.top, left: pr.left - vr.left, right: pr.right - vr.left },
      cw: v.clientWidth, ch: v.clientHeight,
    };
  });

  it('a fitted page leaves no horizontal scroll bar; fit to page shows the whole current page', async () => {
    const s = await H.session(browser, {});
    try {
      const { page } = s;
      await page.evaluate(() => window.__zv.openBoard());
      await H.settle(page);
      await frames(page);
      let d = await layout(page);
      assert.ok(d.bar > 0, 'the scroll bar takes room in this browser');
      assert.ok(d.over <= 0, `board at its starting fit overflows by ${d.over} px`);
      await page.evaluate((f) => window.__zv.openPath(f), F.mixed);
      await H.settle(page);
      for (const mode of ['width', 'page']) {
        await page.evaluate(() => window.__zv.goPage(1));
        await page.evaluate((m) => window.__zv.applyFit(m), mode);
        await frames(page);
        d = await layout(page);
        assert.ok(d.over <= 0, `${mode}: overflows by ${d.over} px`);
      }
      const whole = (q) => q.page.top >= 0 && q.page.bottom <= q.ch && q.page.left >= 0 && q.page.right <= q.cw;
      assert.equal(await page.evaluate(() => window.__zv.cur), 1);
      assert.ok(whole(d), `page 2: ${JSON.stringify(d.page)} in ${d.cw} x ${d.ch}`);
      // The small first page fitted while the big second one makes the row
      // wider than the viewer: it is still shown whole.
      await page.evaluate(() => { window.__zv.goPage(0); window.__zv.applyFit('page'); });
      await frames(page);
      d = await layout(page);
      assert.ok(whole(d), `page 1: ${JSON.stringify(d.page)} in ${d.cw} x ${d.ch}`);
    } finally { await s.close(); }
  });
});
