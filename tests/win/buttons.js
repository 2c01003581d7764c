// Finds the push buttons of a message box in a screenshot of its window
// (a binary PPM, as xwdtopnm writes it) and prints the centre of each,
// "x y" per line from left to right. A button is the frame of dark lines
// in the lower part of the box: its top and bottom edges are dark runs over
// the same columns.
//   node buttons.js <window.ppm>
import fs from 'node:fs';

function readPPM(file) {
  const b = fs.readFileSync(file);
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(b[at]))) at++;
    if (b[at] === 0x23) { while (b[at] !== 0x0a) at++; continue; }
    let s = '';
    while (!/\s/.test(String.fromCharCode(b[at]))) s += String.fromCharCode(b[at++]);
    fields.push(s);
  }
  if (fields[0] !== 'P6' || fields[3] !== '255') throw new Error(`${file}: not an 8-bit binary PPM`);
  const [w, h] = [Number(fields[1]), Number(fields[2])];
  const px = b.subarray(at + 1);
  const dark = (x, y) => {
    const i = (y * w + x) * 3;
    return px[i] + px[i + 1] + px[i + 2] < 3 * 200;
  };
  return { w, h, dark };
}

// Dark runs of `min` to `max` pixels in row y (longer ones are the box's
// own frame).
function runs(img, y, min, max) {
  const out = [];
  for (let x = 0; x < img.w;) {
    if (!img.dark(x, y)) { x++; continue; }
    const x0 = x;
    while (x < img.w && img.dark(x, y)) x++;
    if (x - x0 >= min && x - x0 <= max) out.push([x0, x - 1]);
  }
  return out;
}

const img = readPPM(process.argv[2]);
const buttons = [];
for (let y = Math.floor(img.h / 2); y < img.h && buttons.length === 0; y++) {
  for (const [x0, x1] of runs(img, y, 30, img.w / 2)) {
    // The matching bottom edge: the same columns dark again further down.
    for (let y1 = y + 10; y1 < Math.min(img.h, y + 60); y1++) {
      const mid = Math.floor((x0 + x1) / 2);
      if (img.dark(x0 + 3, y1) && img.dark(mid, y1) && img.dark(x1 - 3, y1)) {
        buttons.push([mid, Math.floor((y + y1) / 2)]);
        break;
      }
    }
  }
}
for (const [x, y] of buttons) console.log(`${x} ${y}`);
process.exit(buttons.length ? 0 : 1);
