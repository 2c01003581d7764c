// The tool bar's fit to the window: its four blocks stand side by side where
// they fit, and otherwise the tools take a second line (class `two`, whose
// looks are in index.html), so no command is ever cut off at the edge.
import { $ } from '../ui/dom.js';

// Whether the blocks, side by side, reach past the bar's padding, or a row
// cannot hold its controls (the eraser's and the shapes' options next to the
// colours). The class is taken off for the measure and set again in the same
// task, so nothing in between is ever painted.
function overflows(bar) {
  bar.classList.remove('two');
  const blocks = bar.children;
  if (!blocks.length) return false;
  const pad = parseFloat(getComputedStyle(bar).paddingRight) || 0;
  const end = blocks[blocks.length - 1].getBoundingClientRect().right + bar.scrollLeft;
  if (end > bar.getBoundingClientRect().right - pad + 0.5) return true;
  return [...bar.querySelectorAll('.row')].some((r) => r.scrollWidth > r.clientWidth + 1);
}

export function fitBar() {
  const bar = $('#bar');
  if (!bar) return;
  const two = overflows(bar);
  bar.classList.toggle('two', two);
  if (!two) bar.scrollLeft = 0;
}

// Runs at once, at every change of the window's size, when a tool's options
// change, and when the fonts have come (they change the blocks' widths).
export function wireBar() {
  fitBar();
  window.addEventListener('resize', fitBar);
  const ctx = $('#ctx');
  if (ctx) new MutationObserver(fitBar).observe(ctx, { childList: true });
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fitBar, () => {});
}
