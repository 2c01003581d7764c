// The tool bar's commands as a finger finds them: run in the page (by the
// browser tests and by the window tests), it names every command of the bar
// that lies outside the window or under something else at its middle.
// A disabled button lets presses through to its row, which then counts as
// the button itself.
export function unreachableCommands() {
  const ids = ['#bOpen', '#bSave', '#bThumbs', '#bPrev', '#pg', '#bNext', '#bZo', '#zl', '#bZi', '#bFind',
    '#wr', '#bUndo', '#bRedo', '#bFull', '#bMenu'];
  const all = [
    ...ids.map((q) => [q, document.querySelector(q)]),
    ...[...document.querySelectorAll('#bar .tool')].map((e) => ['tool ' + e.dataset.t, e]),
    ...[...document.querySelectorAll('#swatches .sw')].map((e) => ['colour ' + e.dataset.c, e]),
    ...[...document.querySelectorAll('#ctx .seg button')].map((e) => ['option ' + e.title, e]),
  ];
  const out = [];
  for (const [name, e] of all) {
    const r = e ? e.getBoundingClientRect() : null;
    const inside = !!r && r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
      r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
    const hit = inside ? document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) : null;
    const ok = !!hit && (hit === e || e.contains(hit) || (e.disabled && hit === e.parentElement));
    if (!ok) out.push(name);
  }
  return out;
}

// How the bar lies: whether it scrolls, how many lines of blocks it has, and
// whether the tools block is on a line below the document block.
export function barLayout() {
  const bar = document.querySelector('#bar');
  const r = (q) => bar.querySelector(q).getBoundingClientRect();
  const tops = [...bar.children].map((b) => Math.round(b.getBoundingClientRect().top));
  return {
    scrolls: bar.scrollWidth > bar.clientWidth,
    lines: new Set(tops).size,
    toolsBelow: r('.tools').top >= r('.doc').bottom,
  };
}
