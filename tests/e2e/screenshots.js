// Takes the README screenshots into docs/: the welcome screen and an open
// PDF in the normal, night, bottom-toolbar and performance looks.
// Usage: node tests/e2e/screenshots.js   (ZV_SERVE picks the binary)
import path from 'node:path';
import * as H from './harness.js';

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
} finally {
  await browser.close();
}
