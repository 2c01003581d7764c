// Width slider mapping and the preview dot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WR, sliderToW, wToSlider, dotLook } from '../../pdf/web/src/core/widths.js';

const defaults = { pen: 2.4, hl: 16, pc: 1.3, er: 26, shape: 2.4, text: 18, laser: 6 };

test('square-law slider: ends, the pen at 38, and each default width', () => {
  assert.equal(sliderToW('pen', 0), 0.8);
  assert.equal(sliderToW('pen', 100), 12);
  assert.equal(sliderToW('pen', 38), 2.42);
  const shown = [['pen', 2.4, 38], ['hl', 16, 54], ['er', 26, 47], ['laser', 6, 52], ['text', 18, 38]];
  for (const [t, w, s] of shown) assert.equal(wToSlider(t, w), s, t);
  assert.equal(WR.hand, undefined);
  // Out-of-range stored widths put the slider at its ends.
  assert.equal(wToSlider('pen', 0.1), 0);
  assert.equal(wToSlider('pen', 50), 100);
});

test('preview dot: sizes, caps, fills, ring and opacity', () => {
  const cases = [
    ['eraser 26 is an empty ring of 10 px', 'er', {}, '#111111', { size: 10, fill: 'transparent', ring: true, opacity: 1 }],
    ['text 64 gives 35.6 px', 'text', { text: 64 }, '#111111', { size: 64 / 1.8, fill: '#111111', ring: false, opacity: 1 }],
    ['highlighter over 22.5 hits the 36 px cap, half opacity', 'hl', { hl: 23 }, '#ff3030', { size: 36, fill: '#ff3030', ring: false, opacity: 0.5 }],
    ['thinnest pencil at the 2 px minimum', 'pc', { pc: 0.5 }, '#111111', { size: 2, fill: '#111111', ring: false, opacity: 1 }],
    ['white gets the inner ring', 'pen', {}, '#ffffff', { size: 2.4 * 1.6, fill: '#ffffff', ring: true, opacity: 1 }],
    ['the laser is always red', 'laser', {}, '#00c060', { size: 9.6, fill: '#ff3030', ring: false, opacity: 1 }],
  ];
  for (const [name, t, w, c, want] of cases) {
    const k = dotLook(t, { ...defaults, ...w }, c);
    assert.ok(Math.abs(k.size - want.size) < 1e-9, name);
    assert.equal(k.fill, want.fill, name);
    assert.equal(k.ring !== 'none', want.ring, name);
    assert.equal(k.opacity, want.opacity, name);
  }
});
