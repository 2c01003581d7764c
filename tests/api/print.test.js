// printink: the open document printed by the window from its source PDF and
// the page's ink sheet. The serve program has no window that prints: it
// says so, and keeps nothing of the sheet it was sent.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as H from './harness.js';

describe('printink', () => {
  let srv;
  before(async () => { srv = await H.start(); });
  after(() => srv.stop());

  const sheet = Buffer.from('%PDF-1.7\n%%EOF\n');
  const leftovers = () => fs.readdirSync(srv.appdataDir).filter((f) => f.startsWith('.'));

  test('a window that cannot print says so; the sheet is not kept', async () => {
    H.expectJSON(await srv.api('printink', { src: '', name: 'Tahta 1', rot: '0', plan: 'b595x842+' },
      { method: 'POST', body: sheet }), 200, '{"unavailable":true}');
    assert.deepEqual(leftovers(), []);
  });

  test('a plan, a turn or a source that is not one is refused before anything is written', async () => {
    for (const [q, word] of [
      [{ src: '', rot: '0', plan: '' }, 'geçersiz yazdırma planı'],
      [{ src: '', rot: '0', plan: 'b595x842,' }, 'geçersiz yazdırma planı'],
      [{ src: '', rot: '45', plan: 'b595x842' }, 'geçersiz yazdırma planı'],
      [{ src: '', plan: 'b595x842' }, 'geçersiz yazdırma planı'],
      // A board has no source whose pages the plan could name.
      [{ src: '', rot: '0', plan: '1+' }, 'geçersiz yazdırma planı'],
      [{ src: 'ders.pdf', rot: '0', plan: '1' }, 'geçersiz dosya'],
      [{ src: H.p('/tmp/ders.txt'), rot: '0', plan: '1' }, 'geçersiz dosya'],
    ]) {
      H.expectError(await srv.api('printink', q, { method: 'POST', body: sheet }), 400, word);
    }
    assert.deepEqual(leftovers(), []);
  });
});
