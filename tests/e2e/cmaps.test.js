// PDFs whose fonts are not embedded need PDF.js's own CMaps (and, where the
// system has no such font, its standard font data), which its worker
// fetches: they are found, and the text is read.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import * as H from './harness.js';

const require = createRequire(import.meta.url);
const skip = H.missing();

// One page with "가나다" in a Korean CID font that is not embedded: the
// glyphs come through the predefined CMap UniKS-UCS2-H, the text through
// Adobe-Korea1-UCS2; and one line in Helvetica, not embedded either.
async function koreanPdf() {
  const { PDFDocument, PDFName, PDFString } = require('pdf-lib');
  const doc = await PDFDocument.create();
  const page = doc.addPage([400, 200]);
  const ctx = doc.context;
  const descriptor = ctx.register(ctx.obj({
    Type: 'FontDescriptor', FontName: 'HYGoThic-Medium', Flags: 6, FontBBox: [-6, -145, 1003, 880],
    ItalicAngle: 0, Ascent: 880, Descent: -120, CapHeight: 880, StemV: 93,
  }));
  const cid = ctx.register(ctx.obj({
    Type: 'Font', Subtype: 'CIDFontType0', BaseFont: 'HYGoThic-Medium', FontDescriptor: descriptor,
    CIDSystemInfo: { Registry: PDFString.of('Adobe'), Ordering: PDFString.of('Korea1'), Supplement: 1 },
    DW: 1000,
  }));
  const korean = ctx.register(ctx.obj({
    Type: 'Font', Subtype: 'Type0', BaseFont: 'HYGoThic-Medium', Encoding: 'UniKS-UCS2-H', DescendantFonts: [cid],
  }));
  const helvetica = ctx.register(ctx.obj({ Type: 'Font', Subtype: 'Type1', BaseFont: 'Helvetica' }));
  page.node.setFontDictionary(PDFName.of('K1'), korean);
  page.node.setFontDictionary(PDFName.of('H1'), helvetica);
  const ops = 'BT /K1 40 Tf 40 120 Td <AC00B098B2E4> Tj ET BT /H1 20 Tf 40 50 Td (Hangul) Tj ET';
  page.node.set(PDFName.of('Contents'), ctx.register(ctx.flateStream(ops)));
  return doc.save();
}

describe('built-in CMaps', { skip }, () => {
  let browser, s;
  before(async () => {
    browser = await H.launchBrowser();
    s = await H.session(browser);
  });
  after(async () => {
    if (s) await s.close();
    if (browser) await browser.close();
  });

  test('a Korean PDF with no embedded font: every CMap request answers, the text is read', async () => {
    const file = path.join(s.srv.dir, 'hangul.pdf');
    fs.writeFileSync(file, await koreanPdf());
    const failed = [];
    const fetched = [];
    s.page.on('requestfinished', async (r) => {
      const res = await r.response();
      const u = new URL(r.url()).pathname;
      if (/cmaps|standard_fonts/.test(u)) fetched.push(u);
      if (res && res.status() >= 400) failed.push(`${res.status()} ${u}`);
    });
    // PDF.js cancels its first whole-file read of /api/file once it reads
    // ranges; a cancelled read of the library's files would be a fault.
    s.page.on('requestfailed', (r) => {
      const u = new URL(r.url()).pathname;
      if (u.startsWith('/lib/')) failed.push(`failed ${u}`);
    });
    await H.openPdf(s.page, file, 'hangul.pdf');
    const text = await s.page.evaluate(async () => {
      const p = await window.__zv.D.pdf.getPage(1);
      return (await p.getTextContent()).items.map((i) => i.str).join('|');
    });
    // Looked at by hand: the three syllables drawn in a system CJK font.
    await H.shot(s.page, path.join(H.ROOT, 'build/linux/e2e-shots/hangul.png'));
    assert.deepEqual(failed, []);
    assert.ok(fetched.includes('/lib/cmaps/UniKS-UCS2-H.bcmap'), fetched.join(' '));
    assert.match(text, /가나다/);
    assert.match(text, /Hangul/);
  });
});
