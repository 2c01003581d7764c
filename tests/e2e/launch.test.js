// The file named on the command line at start: one that does not open
// (gone, unreadable, not a PDF) says why, with the notice an open from the
// dialog gives, over the welcome screen or over the last lesson.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as H from './harness.js';

const skip = H.missing();

const BROKEN = 'Bu dosya açılamadı. Dosya taşınmış ya da bozulmuş olabilir.';
const NOT_PDF = 'Bu dosya açılamadı: PDF değil.';
const UNREADABLE = 'Bu dosya açılamadı: okunamadı (erişim izni yok).';

// A board as the last lesson of the recent list.
const lesson = { id: 'bders1', path: null, name: 'Tahta 1', page: 0, zoom: 0, fit: 'auto', t: 1700000000000 };

describe('launch file that does not open', { skip }, () => {
  let browser, dir;
  // As root every file is readable: the host then runs as an ordinary user.
  const user = process.getuid && process.getuid() === 0 ? { uid: 65534, gid: 65534 } : undefined;
  before(async () => {
    await H.fixtures();
    browser = await H.launchBrowser();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-launch-'));
    fs.chmodSync(dir, 0o755);
    fs.writeFileSync(path.join(dir, 'ödev.pdf'), 'Bu bir metin dosyası, adı .pdf ile bitiyor.\n'.repeat(40));
    fs.writeFileSync(path.join(dir, 'notlar.txt'), 'düz metin\n');
    fs.writeFileSync(path.join(dir, 'gizli.pdf'), '%PDF-1.4\n', { mode: 0o000 });
    fs.chmodSync(path.join(dir, 'gizli.pdf'), 0o000);
    fs.mkdirSync(path.join(dir, 'Dersler'));
  });
  after(async () => {
    if (browser) await browser.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  const shown = (page) => page.evaluate(() => ({
    D: window.__zv.D ? window.__zv.D.id : null,
    welcome: document.querySelector('#welcome').classList.contains('open'),
    busy: document.querySelector('#busy').classList.contains('open'),
  }));

  const cases = [
    ['a missing file', 'yok.pdf', BROKEN],
    ['an unreadable file', 'gizli.pdf', UNREADABLE],
    ['a text file named .pdf', 'ödev.pdf', NOT_PDF],
    ['a file that is not named .pdf', 'notlar.txt', NOT_PDF],
    ['a folder', 'Dersler', NOT_PDF],
  ];
  for (const [what, name, msg] of cases) {
    it(`${what}: its notice over the welcome screen`, async () => {
      const s = await H.session(browser, { launch: path.join(dir, name), user });
      try {
        await H.until(async () => (await H.toastText(s.page)) === msg, 8000);
        await H.settle(s.page);
        assert.deepEqual(await shown(s.page), { D: null, welcome: true, busy: false });
        assert.equal(await H.toastText(s.page), msg, 'the notice stays while the welcome screen is shown');
      } finally { await s.close(); }
    });
  }

  for (const [what, name, msg] of [cases[0], cases[2]]) {
    it(`${what}: its notice over the last lesson, which opens as without it`, async () => {
      const s = await H.session(browser, { launch: path.join(dir, name), user, state: { v: 2, recent: [lesson], last: lesson.id } });
      try {
        await H.until(async () => (await shown(s.page)).D === lesson.id, 8000);
        await H.settle(s.page);
        assert.equal(await H.toastText(s.page), msg);
        assert.deepEqual(await shown(s.page), { D: lesson.id, welcome: false, busy: false });
      } finally { await s.close(); }
    });
  }
});
