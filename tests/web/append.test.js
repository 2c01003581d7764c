// The incremental update of a PDF: which version of an object it reads
// through a chain of sections, what it refuses, and that qpdf reads what it
// writes. The PDFs are written here by hand, offsets counted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { openUpdate, NotAppendable } from '../../pdf/web/src/copies/append.js';

const require = createRequire(import.meta.url);
const L = require('pdf-lib');

// A file of `objects` ({ n: text }), then `updates`, each a set of objects
// appended with a table section whose /Prev is the one before; `trailer`
// adds to every trailer.
function pdf(objects, updates = [], trailer = '') {
  let text = '%PDF-1.4\n';
  let prev = null;
  for (const set of [objects, ...updates]) {
    const at = {};
    for (const [n, body] of Object.entries(set)) {
      at[n] = text.length;
      text += `${n} 0 obj\n${body}\nendobj\n`;
    }
    const xref = text.length;
    const nums = Object.keys(at).map(Number).sort((a, b) => a - b);
    text += 'xref\n' + (prev === null ? '0 1\n0000000000 65535 f \n' : '');
    for (const n of nums) text += `${n} 1\n${String(at[n]).padStart(10, '0')} 00000 n \n`;
    text += `trailer\n<< /Size 5 /Root 1 0 R${prev === null ? '' : ' /Prev ' + prev}${trailer} >>\nstartxref\n${xref}\n%%EOF\n`;
    prev = xref;
  }
  return new Uint8Array(Buffer.from(text, 'latin1'));
}

const BASE = {
  1: '<< /Type /Catalog /Pages 2 0 R >>',
  2: '<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << >> >> >>',
  3: '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>',
  4: '<< /Length 23 >>\nstream\n0 0 1 rg 0 0 50 50 re f\nendstream',
};

// Adds a red square to page 3 of the update, as the copy adds its ink.
function inked(bytes) {
  const up = openUpdate(L, bytes);
  const page = up.page({ num: 3, gen: 0 });
  page.normalize();
  page.addContentStream(up.ctx.register(up.ctx.stream('1 0 0 rg 100 100 50 50 re f')));
  return { page, out: up.finish() };
}

const qpdfCheck = (bytes) => {
  const f = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zv-append-')), 'a.pdf');
  fs.writeFileSync(f, bytes);
  const r = execFileSync('qpdf', ['--check', f], { encoding: 'utf8' });
  const shown = execFileSync('qpdf', ['--show-object=3', f], { encoding: 'utf8' });
  fs.rmSync(path.dirname(f), { recursive: true });
  return { ok: /No syntax or stream encoding errors/.test(r), page: shown };
};

test('the newest version of an object is read and changed; the source comes first; qpdf reads the update', () => {
  const src = pdf(BASE, [{ 3: '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>' }]);
  const { page, out } = inked(src);
  assert.match(page.toString(), /\/MediaBox \[ 0 0 200 200 \]/);
  assert.ok(Buffer.from(out.subarray(0, src.length)).equals(Buffer.from(src)));
  const tail = Buffer.from(out.subarray(src.length)).toString('latin1');
  // The page (with the resources it inherited as its own now, which the
  // library also completes in the page tree node), the two q / Q streams
  // and the square.
  assert.deepEqual([...tail.matchAll(/^(\d+) 0 obj$/gm)].map((m) => Number(m[1])), [2, 3, 5, 6, 7]);
  assert.match(tail, /\/Prev \d+/);
  const r = qpdfCheck(out);
  assert.ok(r.ok);
  assert.match(r.page, /\/Contents \[ 5 0 R 4 0 R 6 0 R 7 0 R \]/);
  assert.match(r.page, /\/Font << >>/);
});

test('a section with a cross-reference stream under a PNG predictor, from qpdf, is extended with a stream', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-append-'));
  const a = path.join(dir, 'a.pdf'), b = path.join(dir, 'b.pdf');
  fs.writeFileSync(a, pdf(BASE));
  execFileSync('qpdf', ['--object-streams=generate', a, b]);
  const src = new Uint8Array(fs.readFileSync(b));
  // qpdf numbers the objects anew.
  const num = Number(/page 1: (\d+) 0 R/.exec(execFileSync('qpdf', ['--show-pages', b], { encoding: 'utf8' }))[1]);
  fs.rmSync(dir, { recursive: true });
  const up = openUpdate(L, src);
  const page = up.page({ num, gen: 0 });
  page.normalize();
  page.addContentStream(up.ctx.register(up.ctx.stream('1 0 0 rg 100 100 50 50 re f')));
  const out = up.finish();
  assert.match(Buffer.from(out.subarray(src.length)).toString('latin1'), /\/Type \/XRef .*\/W \[1 4 2\]/);
  assert.ok(qpdfCheck(out).ok);
});

test('sources an update cannot serve are refused', () => {
  const good = Buffer.from(pdf(BASE)).toString('latin1');
  const cases = [
    ['the table names wrong offsets', good.replace(/0000000\d\d\d 00000 n/g, (m) => String(Number(m.slice(0, 10)) + 3).padStart(10, '0') + ' 00000 n')],
    ['startxref points nowhere', good.replace(/startxref\n\d+/, 'startxref\n99999')],
    ['no startxref', good.replace(/startxref[\s\S]*$/, '')],
    ['encrypted', good.replace('/Root 1 0 R', '/Root 1 0 R /Encrypt << /Filter /Standard >>')],
  ];
  for (const [what, text] of cases) {
    assert.throws(() => inked(new Uint8Array(Buffer.from(text, 'latin1'))), NotAppendable, what);
  }
});
