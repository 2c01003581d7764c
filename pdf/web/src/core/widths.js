// Width settings of the tools: slider ranges, the square-law slider mapping
// and the preview dot's look. Pure: no DOM.
import { WR } from './tooltable.js';

// Slider range (min, max) per tool (tooltable.js); the hand tool has none.
export { WR };

const SLIDER_MAX = 100;

// The square gives fine steps at thin widths and coarse ones at thick widths.
export function sliderToW(t, s) {
  const [a, b] = WR[t];
  const k = s / SLIDER_MAX;
  return Math.round((a + (b - a) * k * k) * 100) / 100;
}

export function wToSlider(t, w) {
  const [a, b] = WR[t];
  const f = Math.min(1, Math.max(0, (w - a) / (b - a)));
  return Math.round(Math.sqrt(f) * SLIDER_MAX);
}

const DOT_MIN = 2, DOT_MAX = 36;
const RING = 'inset 0 0 0 1.5px rgba(20,24,50,.5)';

// Preview dot for tool t with widths w and colour c: diameter in CSS px,
// fill, inner ring and opacity.
export function dotLook(t, w, c) {
  const raw = t === 'er' ? w.er / 2.6 : t === 'text' ? w.text / 1.8 : w[t] * 1.6;
  return {
    size: Math.min(DOT_MAX, Math.max(DOT_MIN, raw)),
    fill: t === 'er' ? 'transparent' : t === 'laser' ? '#ff3030' : c,
    ring: t === 'er' || c === '#ffffff' ? RING : 'none',
    opacity: t === 'hl' ? 0.5 : 1,
  };
}
