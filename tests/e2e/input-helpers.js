// Pen, touch and mouse input for e2e tests, sent through the DevTools
// protocol so the page receives real pointer events (pressure, coalesced
// samples, several touch points), plus a controllable page clock.
//
//   const io = await inputs(page);
//   await io.pen.down(x, y, { force: 0.5 }); await io.pen.move(x2, y2); await io.pen.up();
//   await io.touch.down(1, x, y); await io.touch.move(1, x, y); await io.touch.up(1);
//   await io.mouse.drag([[x, y], [x2, y2]]);
//   await io.clock.set(t); ... await io.clock.release();   (page clock, ms)

import { before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp } from './harness.js';

// One host and one browser for a suite, a fresh page for each test: call it
// inside describe(). `set` receives { page, io, box } before every test
// (box: the new board's page 1, when `board` is true); `state` is stored as
// the settings first; after every test the page must have logged no errors.
export function freshPagePerTest(set, { board = true, state } = {}) {
  let server, browser, page;
  before(async () => {
    server = await startServer({ state });
    browser = await launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });
  beforeEach(async () => {
    page = await openApp(browser, server);
    const io = await inputs(page);
    const box = board ? await newBoard(page) : null;
    await resetInput(page);
    set({ page, io, box });
  });
  afterEach(async () => {
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

// One browser for a suite and a host of its own for each app() call, so a
// test can start the program on the state and notes it needs: call it
// inside describe(). app(opts, openOpts) starts the host with `opts` (as
// startServer) and opens the page (as openApp); after every test each page
// must have logged no errors.
export function appPerCall() {
  let browser;
  const servers = [];
  const pages = [];
  before(async () => { browser = await launchBrowser(); });
  after(async () => {
    if (browser) await browser.close();
    for (const s of servers) await s.stop();
  });
  afterEach(async () => {
    for (const p of pages.splice(0)) {
      assert.deepEqual(p.errors, []);
      await p.context().close();
    }
  });
  return async function app(opts, openOpts) {
    const server = await startServer(opts);
    servers.push(server);
    const page = await openApp(browser, server, openOpts);
    pages.push(page);
    return { server, page, io: await inputs(page) };
  };
}

// Overrides the page clock: while set, performance.now() returns the given
// value, so time windows such as the 600 ms palm rejection can be tested to
// the millisecond. The page reads the clock at each call, so installing it
// after load is enough.
export async function installClock(page) {
  await page.evaluate(() => {
    if (window.__clock) return;
    const real = performance.now.bind(performance);
    let fixed = null;
    performance.now = () => (fixed === null ? real() : fixed);
    Object.defineProperty(window, '__clock', {
      value: {
        set(t) { fixed = t; },
        release() { fixed = null; },
        now: () => performance.now(),
      },
    });
  });
}

function pointerDevice(cdp, pointerType) {
  let last = { x: 0, y: 0 };
  let buttons = 0;
  const send = (type, x, y, o = {}) => cdp.send('Input.dispatchMouseEvent', {
    type, x, y, pointerType,
    button: o.button ?? 'none',
    buttons: o.buttons ?? buttons,
    clickCount: o.clickCount ?? 0,
    ...(o.force !== undefined ? { force: o.force } : {}),
    ...(o.modifiers ? { modifiers: o.modifiers } : {}),
  });
  const dev = {
    async down(x, y, o = {}) {
      const button = o.button || 'left';
      buttons = button === 'right' ? 2 : button === 'middle' ? 4 : 1;
      last = { x, y };
      await send('mousePressed', x, y, { ...o, button, clickCount: 1 });
    },
    async move(x, y, o = {}) {
      last = { x, y };
      await send('mouseMoved', x, y, o);
    },
    async up(x = last.x, y = last.y, o = {}) {
      const button = buttons === 2 ? 'right' : buttons === 4 ? 'middle' : 'left';
      buttons = 0;
      await send('mouseReleased', x, y, { ...o, button, clickCount: 1, buttons: 0 });
    },
    // Down at the first point, moves through the rest, up at the last one.
    async drag(points, o = {}) {
      const [x0, y0] = points[0];
      await dev.down(x0, y0, o);
      for (const [x, y, f] of points.slice(1)) await dev.move(x, y, f === undefined ? o : { ...o, force: f });
      const [xl, yl] = points[points.length - 1];
      await dev.up(xl, yl, o);
    },
  };
  return dev;
}

function touchDevice(cdp) {
  const pts = new Map();
  const list = () => Array.from(pts, ([id, p]) => ({ id, x: p.x, y: p.y, radiusX: 1, radiusY: 1, force: 1 }));
  return {
    async down(id, x, y) {
      pts.set(id, { x, y });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: list() });
    },
    async move(id, x, y) {
      pts.set(id, { x, y });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: list() });
    },
    // Several fingers at once: { id: [x, y], ... }
    async moveAll(moves) {
      for (const [id, [x, y]] of Object.entries(moves)) pts.set(Number(id), { x, y });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: list() });
    },
    async up(id) {
      pts.delete(id);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: list() });
    },
    async cancel() {
      pts.clear();
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
    },
    async drag(id, points) {
      await this.down(id, points[0][0], points[0][1]);
      for (const [x, y] of points.slice(1)) await this.move(id, x, y);
      await this.up(id);
    },
  };
}

// What the protocol cannot express: the pen's eraser end (buttons bit 32) or
// a pointercancel. Dispatched as synthetic PointerEvents on the element under
// the point (capture fails for them, which the page tolerates).
async function synthetic(page, type, x, y, init = {}) {
  await page.evaluate(([type, x, y, init]) => {
    const target = document.elementFromPoint(x, y) || document.body;
    target.dispatchEvent(new PointerEvent(type, {
      bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y,
      pointerId: 77, pointerType: 'pen', isPrimary: true, pressure: 0.5, ...init,
    }));
  }, [type, x, y, init]);
}

export async function inputs(page) {
  const cdp = await page.context().newCDPSession(page);
  await installClock(page);
  return {
    cdp,
    pen: pointerDevice(cdp, 'pen'),
    mouse: pointerDevice(cdp, 'mouse'),
    touch: touchDevice(cdp),
    synthetic: (type, x, y, init) => synthetic(page, type, x, y, init),
    clock: {
      set: (t) => page.evaluate((t) => window.__clock.set(t), t),
      release: () => page.evaluate(() => window.__clock.release()),
      now: () => page.evaluate(() => window.__clock.now()),
    },
  };
}

// Points along a straight line from (x0, y0) to (x1, y1), n steps.
export function line(x0, y0, x1, y1, n = 10) {
  const out = [];
  for (let i = 0; i <= n; i++) out.push([x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n]);
  return out;
}

// ---- page-side shorthands for ink tests ---------------------------------------

// Opens a new board and waits for its page; returns the page box and the
// CSS pixels per base unit.
export async function newBoard(page) {
  await page.evaluate(() => window.__zv.openBoard());
  await page.waitForFunction(() => {
    const z = window.__zv;
    return z.D && z.V[0] && z.V[0].rz > 0;
  }, null, { polling: 50 });
  return pageBox(page);
}

export async function pageBox(page, i = 0) {
  return page.evaluate((i) => {
    const z = window.__zv;
    const r = z.V[i].el.getBoundingClientRect();
    const pg = z.D.pages[i];
    return { x: r.left, y: r.top, w: r.width, h: r.height, z: r.width / pg.w, k: pg.k };
  }, i);
}

// Client position of base point (bx, by) on an unrotated page.
export const at = (box, bx, by) => [box.x + bx * box.z, box.y + by * box.z];

export const items = (page, i = 0) => page.evaluate((i) => {
  const D = window.__zv.D;
  return JSON.parse(JSON.stringify(D.ann[D.pages[i].k] || []));
}, i);

export const history = (page) => page.evaluate(() => {
  const D = window.__zv.D;
  return { undo: D.undo.length, redo: D.redo.length, types: D.undo.map((u) => u.type) };
});

export const settings = (page, set) => page.evaluate((set) => Object.assign(window.__zv.S.set, set), set);

export async function tool(page, t) {
  await page.click(`.tool[data-t="${t}"]`);
}

// Settings persist in the host between pages of one server: put the input
// settings back to their defaults and select the pen.
export async function resetInput(page) {
  await page.evaluate(() => {
    const S = window.__zv.S;
    Object.assign(S.set, { penOnly: false, multi: false, pressure: true, perf: false });
    S.eraser = 'stroke';
    S.shape = 'line';
  });
  await tool(page, 'pen');
}

// Waits for the next animation frame: moves are delivered frame-aligned, so
// a move sent just before may not have reached the page yet.
export const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
