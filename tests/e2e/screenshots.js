// Takes the README screenshots into docs/: the welcome screen and an open
// PDF in the normal, night, bottom-toolbar and performance looks; then the
// menu, the bar of a narrow window, the feature list, search hits, the thumbnail strip, a text box and
// the laser trail.
// Usage: node tests/e2e/screenshots.js   (ZV_SERVE picks the binary)
import path from 'node:path';
import * as H from './harness.js';
import { inputs, at, pageBox } from './input-helpers.js';

const why = H.missing();
if (why) {
  console.error('screenshots: ' + why);
  process.exit(1);
}
const F = await H.fixtures();
const out = (n) => path.join(H.ROOT, 'docs', n);
const day = 86400000;
const recent = [
  { id: H.docId(F.turkish), path: F.turkish, name: 'Türkçe 5. sınıf - Ünite 3.pdf', page: 2, zoom: 0, fit: 'auto', t: Date.now() - day },
  { id: 'bmj1a2b3', path: null, name: 'Tahta 2', page: 0, zoom: 0, fit: 'auto', t: Date.now() - 3 * day },
  { id: 'f1234abcd', path: '/home/ogretmen/Belgeler/Matematik - Kesirler.pdf', name: 'Matematik - Kesirler.pdf', page: 0, zoom: 0, fit: 'auto', t: Date.now() - 9 * day },
];
const browser = await H.launchBrowser();
try {
  const looks = [
    ['welcome.png', {}, false],
    ['reader.png', {}, true],
    ['reader-night.png', { night: true }, true],
    ['reader-bottom.png', { bottom: true }, true],
    ['reader-perf.png', { perf: true }, true],
  ];
  for (const [file, set, open] of looks) {
    const s = await H.session(browser, {
      state: { v: 2, set: { perf: false, ...set }, recent, last: open ? recent[0].id : null },
      viewport: { width: 1366, height: 800 },
    });
    try {
      await H.sleep(300);
      console.log(await H.shot(s.page, out(file)));
    } finally { await s.close(); }
  }
  await features(browser);
} finally {
  await browser.close();
}

// One session per picture, each set up the way a user would get there.
async function features(browser) {
  const state = { v: 2, set: { perf: false }, recent, last: null };
  const take = async (file, launch, act, viewport = { width: 1366, height: 800 }) => {
    const s = await H.session(browser, { state, launch, viewport });
    try {
      await act(s.page);
      await H.sleep(300);
      console.log(await H.shot(s.page, out(file)));
    } finally { await s.close(); }
  };
  await take('menu.png', F.turkish, (p) => p.click('#bMenu'));
  // Half a board: the tools take a line of their own.
  await take('reader-narrow.png', F.turkish, (p) => p.click('#bar .tool[data-t="er"]'), { width: 960, height: 720 });
  await take('features.png', null, async (p) => {
    await p.click('#bMenu');
    await p.click('#menu .mi:has-text("Özellikler ve kısayollar")');
  });
  await take('search.png', F.search, async (p) => {
    await p.keyboard.press('Control+f');
    await p.keyboard.type('istanbul');
    await p.waitForFunction(() => document.querySelector('#fc').textContent === '1 / 2');
  });
  await take('thumbs.png', F.big, async (p) => {
    await p.click('#bThumbs');
    await p.waitForFunction(() => document.querySelectorAll('#thumbs canvas').length >= 3);
  });
  await take('text-box.png', F.turkish, async (p) => {
    const io = await inputs(p);
    const box = await pageBox(p, await p.evaluate(() => window.__zv.cur));
    await p.keyboard.press('7');
    await p.click('#swatches .sw[data-c="#38b6ff"]');
    const [x, y] = at(box, 300, 330);
    await io.mouse.down(x, y);
    await io.mouse.up(x, y);
    await p.waitForSelector('.ted');
    await p.keyboard.type('Ödev: 3. ve 4. soru');
    await p.keyboard.press('Enter');
    await p.keyboard.type('Çarşamba teslim');
  });
  await take('laser.png', F.turkish, async (p) => {
    const io = await inputs(p);
    const box = await pageBox(p, await p.evaluate(() => window.__zv.cur));
    await p.keyboard.press('5');
    const pts = [];
    for (let i = 0; i <= 40; i++) pts.push(at(box, 260 + i * 6, 320 + 40 * Math.sin(i / 6)));
    await io.mouse.down(...pts[0]);
    for (const q of pts.slice(1)) await io.mouse.move(...q);
    await H.sleep(120);
  });
}
