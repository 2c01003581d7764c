// Writes the images of the program icon (zenvar-pdf.ico, each image stored
// as PNG) into a hicolor icon tree: <out>/<n>x<n>/apps/zenvar-pdf.png.
//   node ico-pngs.js <icon.ico> <out>
import fs from 'node:fs';
import path from 'node:path';

const [ico, out] = process.argv.slice(2);
const buf = fs.readFileSync(ico);
const count = buf.readUInt16LE(4);
const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47]);
for (let i = 0; i < count; i++) {
  const e = 6 + i * 16;
  const size = buf[e] || 256; // a width byte of 0 means 256
  const len = buf.readUInt32LE(e + 8);
  const off = buf.readUInt32LE(e + 12);
  const img = buf.subarray(off, off + len);
  if (!img.subarray(0, 4).equals(PNG)) throw new Error(`${ico}: image ${i} is not stored as PNG`);
  const dir = path.join(out, `${size}x${size}`, 'apps');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'zenvar-pdf.png'), img);
}
