// Display settings: the body switches and the render limits of the page view.
import { S } from '../records.js';

export const MAXPX_FULL = 4e6;
export const MAXPX_PERF = 1.8e6;
export const DPR_CAP = 1.5;

// Device pixels per CSS pixel used for rendering, and the most pixels one
// page canvas may hold. Performance mode trades sharpness for memory.
export let DPR = 1;
export let MAXPX = MAXPX_FULL;

export function applySet() {
  const b = document.body.classList;
  b.toggle('perf', !!S.set.perf);
  b.toggle('night', !!S.set.night);
  b.toggle('bottom', !!S.set.bottom);
  b.toggle('hideink', !!S.set.hideInk);
  DPR = S.set.perf ? 1 : Math.min(window.devicePixelRatio || 1, DPR_CAP);
  MAXPX = S.set.perf ? MAXPX_PERF : MAXPX_FULL;
}
