// The close timer's long wait, measured with the real timers: a page that
// acknowledges the close request but never posts `quit` keeps the window
// for 2 s + 90 s. Slow (about 95 s); labelled so in CTest.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as H from './harness.js';

describe('Linux window close timer', { skip: H.missing() }, () => {
  let d;
  before(async () => { d = await H.startDisplay(); });
  after(async () => { if (d) await d.stop(); });

  test('a page that acknowledges but never quits: the window goes about 92 s after the close request', { timeout: 150000 }, async () => {
    const w = await H.startWindow(d);
    try {
      // A close hook that only acknowledges, as a page stuck in its save would.
      await w.eval(() => {
        const k = new URLSearchParams(location.search).get('k');
        window.zvClose = () => fetch('/api/closeack', { method: 'POST', headers: { 'X-ZV': k } });
      });
      const requested = w.requestClose();
      await H.sleep(5000);
      assert.equal(w.proc.exitCode, null, 'still open after the 2 s wait');
      const e = await w.exited;
      const ms = e.at - requested;
      assert.equal(e.code, 0);
      assert.ok(ms >= 91500 && ms < 95000, `closed ${ms} ms after the request`);
    } finally {
      await w.kill();
    }
  });
});
