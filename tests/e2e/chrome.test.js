// The page's chrome in the real browser against the real host: notices, the
// busy overlay, the dialog card, icons, and the looks that the body switches
// and narrow windows give the layout.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import * as esbuild from 'esbuild';
import * as H from './harness.js';
import { inputs } from './input-helpers.js';
import { unreachableCommands, barLayout } from './bar-commands.js';

const skip = H.missing();

// A second copy of the notice and dialog module, bundled from the same source
// and run against the page's own elements and styles, so a test can call it
// with any arguments.
async function uiModule(page) {
  const r = await esbuild.build({
    entryPoints: [path.join(H.ROOT, 'pdf/web/src/ui/notices.js')],
    bundle: true, write: false, format: 'iife', globalName: '__ui', target: 'chrome102',
  });
  await page.addScriptTag({ content: r.outputFiles[0].text });
}

const toastState = (page) => page.evaluate(() => {
  const t = document.querySelector('#toast');
  const b = t.querySelector('button');
  return {
    open: t.classList.contains('open') && getComputedStyle(t).display !== 'none',
    text: t.querySelector('span').textContent,
    act: b.hidden || getComputedStyle(b).display === 'none' ? null : b.textContent,
  };
});

describe('notices, busy overlay and dialog', { skip }, () => {
  let browser, s, page, clock;
  before(async () => {
    browser = await H.launchBrowser();
    // The page clock runs normally through boot and is then stopped, so the
    // notice timers can be stepped to the millisecond.
    s = await H.session(browser, { before: (p) => p.clock.install({ time: 1_700_000_000_000 }) });
    page = s.page;
    clock = page.clock;
    await clock.pauseAt(await page.evaluate(() => Date.now() + 100));
    await uiModule(page);
  });
  after(async () => {
    if (s) await s.close();
    if (browser) await browser.close();
  });

  // Shows a notice and then lets `ms` of page time pass.
  const show = (args) => page.evaluate((a) => window.__ui.toast(...a), args);

  it('a notice stays 4500 ms, one with an action 9000 ms', async () => {
    for (const [args, life] of [[['Bu sayfada çizim yok.'], 4500], [['Sayfadaki çizimler silindi.', 'Geri al', null], 9000]]) {
      await show(args);
      assert.deepEqual(await toastState(page), { open: true, text: args[0], act: args[1] || null });
      await clock.runFor(life - 1);
      assert.equal((await toastState(page)).open, true, `open at ${life - 1} ms`);
      await clock.runFor(1);
      assert.equal((await toastState(page)).open, false, `closed at ${life} ms`);
    }
  });

  it('a second notice replaces text, action and timer of the first', async () => {
    // Later than the first notice would have ended: the timer restarted.
    await show(['Birinci']);
    await clock.runFor(4000);
    await show(['İkinci']);
    await clock.runFor(4499);
    assert.deepEqual(await toastState(page), { open: true, text: 'İkinci', act: null });
    await clock.runFor(1);
    assert.equal((await toastState(page)).open, false);
    // Earlier than the first one's 9000 ms: its action and its timer are gone.
    await show(['Birinci', 'Geri al', null]);
    await clock.runFor(1000);
    await show(['İkinci']);
    assert.deepEqual(await toastState(page), { open: true, text: 'İkinci', act: null });
    await clock.runFor(4500);
    assert.equal((await toastState(page)).open, false);
  });

  it('using the action closes the notice at once and runs its function once', async () => {
    await page.evaluate(() => {
      window.__acts = [];
      window.__ui.toast('Sayfadaki çizimler silindi.', 'Geri al', () => {
        window.__acts.push(document.querySelector('#toast').classList.contains('open'));
      });
    });
    await page.click('#toast button');
    assert.equal((await toastState(page)).open, false);
    await clock.runFor(9000);
    // The function saw the notice already closed, so a notice it shows would stay.
    assert.deepEqual(await page.evaluate(() => window.__acts), [false]);
  });

  it('notice text is shown as text', async () => {
    const name = '<img src=x onerror="window.__ran=1">.pdf';
    await show([name, '<b>Aç</b>', null]);
    const r = await page.evaluate(() => ({
      imgs: document.querySelectorAll('#toast img, #toast b').length,
      ran: window.__ran === 1,
    }));
    assert.deepEqual(r, { imgs: 0, ran: false });
    assert.deepEqual(await toastState(page), { open: true, text: name, act: '<b>Aç</b>' });
    await clock.runFor(9000);
  });

  it('busy covers the window and takes the pointer while it has a message', async () => {
    const hit = () => page.evaluate(() => {
      const b = document.querySelector('#busy');
      return { open: b.classList.contains('open'), text: b.textContent, top: document.elementFromPoint(640, 400)?.id === 'busy' };
    });
    await page.evaluate(() => window.__ui.busy('Açılıyor…'));
    assert.deepEqual(await hit(), { open: true, text: 'Açılıyor…', top: true });
    for (const off of [[], ['']]) {
      await page.evaluate((a) => window.__ui.busy(...a), off);
      assert.deepEqual(await hit(), { open: false, text: '', top: false });
      await page.evaluate(() => window.__ui.busy('Kaydediliyor…'));
    }
    await page.evaluate(() => window.__ui.busy());
  });

  it('dialog: buttons in order, card presses keep it, the backdrop closes it without running anything', async () => {
    await page.evaluate(() => {
      window.__ran = [];
      window.__ui.modal('<h2>Bu boş sayfa silinsin mi?</h2><p class="sub">Sayfadaki çizimler de silinir ve geri alınamaz.</p>', [
        ['Vazgeç', () => window.__ran.push('no')],
        ['Sayfayı sil', () => window.__ran.push(document.querySelector('#modal').classList.contains('open') ? 'yes-open' : 'yes'), true],
      ]);
    });
    const state = () => page.evaluate(() => ({
      open: document.querySelector('#modal').classList.contains('open'),
      buttons: [...document.querySelectorAll('#mcard .mfoot button')].map((b) => b.className + ':' + b.textContent),
      ran: window.__ran,
    }));
    assert.deepEqual(await state(), { open: true, buttons: ['btn:Vazgeç', 'btn pri:Sayfayı sil'], ran: [] });
    // On the card: the heading and the card's own padding beside it.
    await page.click('#mcard h2');
    const card = await page.locator('#mcard').boundingBox();
    await page.mouse.click(card.x + 8, card.y + card.height / 2);
    assert.equal((await state()).open, true);
    // On the backdrop around the card.
    await page.mouse.click(5, 5);
    assert.deepEqual(await state(), { open: false, buttons: ['btn:Vazgeç', 'btn pri:Sayfayı sil'], ran: [] });
  });

  it('dialog: a button closes it first and then runs; a new dialog replaces the open one', async () => {
    await page.evaluate(() => {
      window.__ran = [];
      const mark = (k) => () => window.__ran.push(k + (document.querySelector('#modal').classList.contains('open') ? '-open' : ''));
      window.__ui.modal('<h2>Bir</h2>', [['A', mark('a')]]);
      window.__ui.modal('<h2>İki</h2>', [['Vazgeç'], ['Tamam', mark('ok'), true]]);
    });
    const r = await page.evaluate(() => ({
      h: [...document.querySelectorAll('#mcard h2')].map((e) => e.textContent),
      feet: document.querySelectorAll('#mcard .mfoot').length,
    }));
    assert.deepEqual(r, { h: ['İki'], feet: 1 });
    await page.click('#mcard .btn.pri');
    assert.deepEqual(await page.evaluate(() => [window.__ran, document.querySelector('#modal').classList.contains('open')]), [['ok'], false]);
    // A button without a function just closes.
    await page.evaluate(() => window.__ui.modal('<h2>Üç</h2>', [['Tamam', null, true]]));
    await page.click('#mcard .btn');
    assert.equal(await page.evaluate(() => document.querySelector('#modal').classList.contains('open')), false);
  });

  it('closePops closes the menu unless it is the one kept', async () => {
    const open = () => page.evaluate(() => document.querySelector('#menu').classList.contains('open'));
    for (const [keep, stays] of [[undefined, false], ['menu', true], ['find', false]]) {
      await page.evaluate(() => document.querySelector('#menu').classList.add('open'));
      await page.evaluate((k) => window.__ui.closePops(k), keep);
      assert.equal(await open(), stays, String(keep));
    }
  });

  it('every icon hook holds its drawing after start-up', async () => {
    const bad = await page.evaluate(() => [...document.querySelectorAll('[data-i]')]
      .filter((e) => !(e.firstElementChild?.tagName === 'svg' && e.firstElementChild.childElementCount > 0))
      .map((e) => e.id || e.dataset.t || e.dataset.i));
    assert.deepEqual(bad, []);
  });
});

describe('layout and body switches', { skip }, () => {
  let browser, F;
  before(async () => { F = await H.fixtures(); browser = await H.launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  const setBody = (page, cls) => page.evaluate((c) => {
    for (const k of ['perf', 'night', 'bottom', 'hideink']) document.body.classList.toggle(k, c.includes(k));
  }, cls);

  it('bottom: the tool bar sits below the work area, the menu opens upward, notices show at the top', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page } = s;
      await uiModule(page);
      const geo = () => page.evaluate(() => {
        document.querySelector('#menu').classList.add('open');
        const r = (q) => document.querySelector(q).getBoundingClientRect();
        const bar = r('#bar'), stage = r('#stage'), menu = r('#menu'), toast = r('#toast'), blk = r('#bar .blk');
        return { barBelow: blk.top > stage.bottom - 40, menuTop: menu.top - stage.top, menuBottom: stage.bottom - menu.bottom, toastTop: toast.top, toastBottom: innerHeight - toast.bottom, barH: bar.height };
      });
      await page.evaluate(() => window.__ui.toast('Bu sayfada çizim yok.'));
      const top = await geo();
      assert.equal(top.barBelow, false);
      assert.equal(top.menuTop, 4);
      assert.equal(top.toastBottom, 26);
      await setBody(page, ['bottom']);
      const bot = await geo();
      assert.equal(bot.barBelow, true);
      assert.equal(bot.menuBottom, 4);
      assert.equal(bot.toastTop, 26);
      // The blocks end 12 px from the window's bottom edge.
      assert.equal(await page.evaluate(() => innerHeight - document.querySelector('#bar .blk').getBoundingClientRect().bottom), 12);
    } finally { await s.close(); }
  });

  // The plain look is the glass one: the stored settings say so, since
  // without them a machine of four cores or fewer starts in performance mode.
  it('night turns only the PDF layer, hideink hides only the ink layers, perf makes the panels flat and still', async () => {
    const s = await H.session(browser, { launch: F.turkish, state: { v: 2, set: { perf: false } } });
    try {
      const { page } = s;
      const look = () => page.evaluate(() => {
        const pg = document.querySelector('.page');
        const cs = (e) => getComputedStyle(e);
        const ink = pg.querySelector('canvas.ink') || pg.appendChild(Object.assign(document.createElement('canvas'), { className: 'ink' }));
        const glass = cs(document.querySelector('#bar .blk'));
        return {
          pdf: cs(pg.querySelector('canvas.pdf')).filter, ink: cs(ink).filter, inkVis: cs(ink).visibility,
          pdfVis: cs(pg.querySelector('canvas.pdf')).visibility, pageBg: cs(pg).backgroundColor,
          blur: glass.backdropFilter, glassBg: glass.backgroundColor,
          bodyImg: cs(document.body).backgroundImage !== 'none',
          ibTransition: cs(document.querySelector('.ib')).transitionDuration,
          pageShadow: cs(pg).boxShadow,
        };
      });
      const plain = await look();
      assert.equal(plain.pdf, 'none');
      assert.equal(plain.pageBg, 'rgb(255, 255, 255)');
      assert.match(plain.blur, /blur\(22px\) saturate\(1\.7\)|blur\(22px\) saturate\(170%\)/);
      assert.equal(plain.bodyImg, true);
      assert.equal(plain.ibTransition, '0.12s');

      await setBody(page, ['night', 'hideink']);
      const nh = await look();
      assert.equal(nh.pdf, 'invert(1) hue-rotate(180deg)');
      assert.equal(nh.ink, 'none');
      assert.equal(nh.pageBg, 'rgb(21, 22, 27)');
      assert.deepEqual([nh.inkVis, nh.pdfVis], ['hidden', 'visible']);

      await setBody(page, ['perf']);
      const perf = await look();
      assert.equal(perf.blur, 'none');
      assert.equal(perf.glassBg, 'rgb(251, 251, 254)');
      assert.equal(perf.bodyImg, false);
      assert.equal(perf.ibTransition, '0s');
      assert.equal(perf.pageShadow, 'rgba(22, 26, 48, 0.16) 0px 0px 0px 1px');
    } finally { await s.close(); }
  });

  it('a 1000 px window keeps the save dot without its text; the tools take a line of their own', async () => {
    const s = await H.session(browser, { launch: F.turkish, viewport: { width: 1000, height: 700 } });
    try {
      const r = await s.page.evaluate(() => {
        const dot = document.querySelector('#saved i').getBoundingClientRect();
        return { dot: [dot.width, dot.height], text: getComputedStyle(document.querySelector('#saved span')).display };
      });
      assert.deepEqual(r, { dot: [7, 7], text: 'none' });
      assert.deepEqual(await s.page.evaluate(barLayout), { scrolls: false, lines: 2, toolsBelow: true });
      // The bar's room for its shadows lies over the work area and must not
      // catch presses meant for the pages.
      for (const cls of [[], ['bottom']]) {
        await setBody(s.page, cls);
        const hit = await s.page.evaluate(() => {
          const st = document.querySelector('#stage').getBoundingClientRect();
          const y = document.body.classList.contains('bottom') ? st.bottom - 8 : st.top + 8;
          return document.elementFromPoint(500, y).closest('#stage, #bar')?.id;
        });
        assert.equal(hit, 'stage', cls.join() || 'top');
        // The tools line is the one nearer the pages, and so, at the
        // bottom, the one along the window's edge.
        const tools = await s.page.evaluate(() => {
          const t = document.querySelector('#bar .tools').getBoundingClientRect();
          const d = document.querySelector('#bar .doc').getBoundingClientRect();
          return { below: t.top >= d.bottom, edge: Math.round(innerHeight - t.bottom) };
        });
        assert.equal(tools.below, true, cls.join() || 'top');
        if (cls.length) assert.equal(tools.edge, 12, 'the tools 12 px above the bottom edge');
      }
      await setBody(s.page, []);
      await s.page.click('#bMenu');
      assert.equal(await s.page.evaluate(() => document.querySelector('#menu').classList.contains('open')), true);
    } finally { await s.close(); }
  });

  // Every command of the bar, the eraser's and the shapes' options, and the
  // menu's bar and performance switches, at the widths of a board split in
  // two, a projector and a laptop, with the bar at the top and at the bottom.
  for (const [width, height, lines] of [[720, 640, 2], [800, 600, 2], [960, 720, 2], [1280, 720, 1], [1920, 1080, 1]]) {
    it(`${width} × ${height}: every command can be reached; ${lines === 1 ? 'one line of blocks' : 'the tools on a second line'}`, async () => {
      const s = await H.session(browser, { launch: F.turkish, viewport: { width, height }, state: { v: 2, set: { perf: false } } });
      try {
        const { page } = s;
        for (const bottom of [false, true]) {
          const where = bottom ? 'bottom' : 'top';
          for (const tool of ['pen', 'er', 'shape']) {
            await page.click(`#bar .tool[data-t="${tool}"]`);
            assert.deepEqual(await page.evaluate(unreachableCommands), [], `${where}, ${tool}`);
            // Choosing a tool never moves the bar.
            assert.deepEqual(await page.evaluate(barLayout), { scrolls: false, lines, toolsBelow: lines === 2 }, `${where}, ${tool}`);
          }
          await page.click('#bar .tool[data-t="pen"]');
          // The switches are reached as a finger reaches them: the menu
          // scrolls to them where the window is too low for all of it.
          for (const label of ['Araç çubuğu altta', 'Performans modu (eski bilgisayarlar)']) {
            await page.click('#bMenu');
            await page.click(`#menu .mi.tg:has-text("${label}")`);
            await page.click('#bMenu');
          }
          const set = await page.evaluate(() => ({ bottom: window.__zv.S.set.bottom, perf: window.__zv.S.set.perf }));
          assert.deepEqual(set, { bottom: !bottom, perf: !bottom }, where);
        }
      } finally { await s.close(); }
    });
  }

  it('the welcome screen shows no page box and no zoom; an open document does', async () => {
    const s = await H.session(browser, {});
    try {
      const { page } = s;
      const vis = () => page.evaluate(() => ['#pg', '#pgn', '#zl'].map((q) => getComputedStyle(document.querySelector(q)).visibility));
      assert.deepEqual(await vis(), ['hidden', 'hidden', 'hidden']);
      const row = () => page.evaluate(() => Math.round(document.querySelector('#bZi').getBoundingClientRect().left));
      const before = await row();
      await H.openPdf(page, F.turkish);
      assert.deepEqual(await vis(), ['visible', 'visible', 'visible']);
      assert.equal(await row(), before, 'the row keeps its places');
    } finally { await s.close(); }
  });

  it('a wide window fits the whole tool bar; the rows keep their controls inside their blocks', async () => {
    const s = await H.session(browser, { launch: F.turkish, viewport: { width: 1440, height: 860 } });
    try {
      const r = await s.page.evaluate(() => {
        const bar = document.querySelector('#bar');
        const spill = [...bar.querySelectorAll('.row')].filter((row) => row.scrollWidth > row.clientWidth + 1).length;
        return { scrolls: bar.scrollWidth > bar.clientWidth, spill, cell: document.querySelector('.row').getBoundingClientRect().height };
      });
      assert.deepEqual(r, { scrolls: false, spill: 0, cell: 48 });
    } finally { await s.close(); }
  });

  it('a finger drag scrolls the thumbnail strip; the page area takes no native gestures', async () => {
    const s = await H.session(browser, { launch: F.turkish });
    try {
      const { page } = s;
      await page.evaluate(() => {
        const t = document.querySelector('#thumbs');
        t.classList.add('open');
        if (t.scrollHeight <= t.clientHeight + 100) {
          for (let i = 0; i < 30; i++) {
            const d = document.createElement('div');
            d.className = 'th';
            d.append(Object.assign(document.createElement('div'), { style: 'height:180px' }), String(i + 1));
            t.append(d);
          }
        }
      });
      const actions = [
        ['touch-action of the strip', '#thumbs', 'pan-y'],
        ['touch-action of the page area', '#viewer', 'none'],
        ['touch-action of the body', 'body', 'none'],
        ['touch-action of the width slider', '#wr', 'none'],
        ['touch-action of buttons', '#bOpen', 'manipulation'],
      ];
      for (const [what, q, v] of actions) {
        assert.equal(await page.evaluate((sel) => getComputedStyle(document.querySelector(sel)).touchAction, q), v, what);
      }
      const io = await inputs(page);
      const box = await page.locator('#thumbs').boundingBox();
      const x = box.x + box.width / 2;
      await io.touch.down(1, x, box.y + box.height - 40);
      for (let k = 1; k <= 10; k++) await io.touch.move(1, x, box.y + box.height - 40 - k * 30);
      await io.touch.up(1);
      await H.until(() => page.evaluate(() => document.querySelector('#thumbs').scrollTop > 100));
    } finally { await s.close(); }
  });
});
