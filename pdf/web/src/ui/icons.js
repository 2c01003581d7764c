// The line icon set: drawings on a 24 x 24 grid, strokes only. Colour, stroke
// width, caps and size come from the style sheet, so one drawing serves the
// tool bar, the menu, the buttons and the recent list alike.
//
// A dot is drawn as a circle small enough for the stroke to close it, so no
// icon needs a fill.

const dot = (x, y) => `<circle cx="${x}" cy="${y}" r=".8"/>`;

export const I = {
  pen: '<path d="M15.2 3.8a2.1 2.1 0 0 1 3 3L8.6 16.4l-4 1 1-4z"/><path d="M13.6 5.4l3 3"/>' +
    '<path d="M3.5 21c1.5-1.3 3-1.3 4.5 0s3 1.3 4.5 0 3-1.3 4.5 0 2.3 1 3 .6"/>',
  hl: '<path d="M9.3 11.7 16.6 4.4a1.8 1.8 0 0 1 2.5 0l.5.5a1.8 1.8 0 0 1 0 2.5l-7.3 7.3z"/>' +
    '<path d="M9.3 11.7 7.6 13.4l3 3 1.7-1.7"/><path d="M7.6 13.4 4.5 17.8h4l2.1-1.4"/><path d="M3 21h18"/>',
  pencil: '<path d="M16.3 3.7a2.3 2.3 0 0 1 3.3 3.3L7.8 18.8 3.5 20.5l1.7-4.3z"/>' +
    '<path d="M14.4 5.6l4 4"/><path d="M5.2 16.2l2.6 2.6"/>',
  eraser: '<path d="M9.2 19 4.6 14.4a1.6 1.6 0 0 1 0-2.3l8.1-8.1a1.6 1.6 0 0 1 2.3 0l4.4 4.4a1.6 1.6 0 0 1 0 2.3L11 19z"/>' +
    '<path d="M8.4 8.3l7.3 7.3"/><path d="M9.2 19H20"/>',
  laser: '<path d="M3.1 17.6l6.2-6.2 3.3 3.3-6.2 6.2a1.4 1.4 0 0 1-2 0l-1.3-1.3a1.4 1.4 0 0 1 0-2z"/>' +
    '<path d="M12.3 10.7l2.9-2.9"/>' + dot(18, 6) +
    '<path d="M18 3.4V2M18 8.6V10M20.6 6H22M15.4 6H14M19.8 4.2l1-1M16.2 4.2l-1-1M19.8 7.8l1 1"/>',
  shape: '<rect x="3.5" y="3.5" width="10.5" height="10.5" rx="1.6"/><circle cx="15.2" cy="15.2" r="5.6"/>',
  text: '<path d="M5 7V4.5h14V7"/><path d="M12 4.5v15"/><path d="M9 19.5h6"/>',
  hand: '<path d="M7.6 13V7.6a1.5 1.5 0 0 1 3 0V12"/><path d="M10.6 11.5V4.8a1.5 1.5 0 0 1 3 0v6.7"/>' +
    '<path d="M13.6 11.5V6.1a1.5 1.5 0 0 1 3 0V12"/>' +
    '<path d="M16.6 12V8.6a1.5 1.5 0 0 1 3 0v6a6.9 6.9 0 0 1-6.9 6.9h-1a6.1 6.1 0 0 1-4.8-2.4l-3.1-4.2a1.6 1.6 0 0 1 2.4-2.1l1.4 1.4V13"/>',
  undo: '<path d="M9 14 4 9l5-5"/><path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11"/>',
  redo: '<path d="M15 14l5-5-5-5"/><path d="M20 9H9.5a5.5 5.5 0 0 0 0 11H13"/>',
  open: '<path d="M3.5 18.5V6A1.5 1.5 0 0 1 5 4.5h4l2 2.2h6.5A1.5 1.5 0 0 1 19 8.2V10"/>' +
    '<path d="M3.5 18.5l2.7-7.4A1.5 1.5 0 0 1 7.6 10h13a1 1 0 0 1 .9 1.4l-2.6 7.1a1.5 1.5 0 0 1-1.4 1H4.3a.8.8 0 0 1-.8-1z"/>',
  save: '<path d="M12 3.5v11.5"/><path d="M7 10.2l5 5 5-5"/><path d="M4.5 20h15"/>',
  grid: '<rect x="4" y="4" width="6.5" height="6.5" rx="1.6"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1.6"/>' +
    '<rect x="4" y="13.5" width="6.5" height="6.5" rx="1.6"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.6"/>',
  left: '<path d="M14.5 5.5 8 12l6.5 6.5"/>',
  right: '<path d="M9.5 5.5 16 12l-6.5 6.5"/>',
  up: '<path d="M5.5 14.5 12 8l6.5 6.5"/>',
  down: '<path d="M5.5 9.5 12 16l6.5-6.5"/>',
  minus: '<path d="M5.5 12h13"/>',
  plus: '<path d="M12 5.5v13M5.5 12h13"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.3"/><path d="M15.2 15.2l5 5"/>',
  full: '<path d="M4 9V5.5A1.5 1.5 0 0 1 5.5 4H9"/><path d="M15 4h3.5A1.5 1.5 0 0 1 20 5.5V9"/>' +
    '<path d="M20 15v3.5a1.5 1.5 0 0 1-1.5 1.5H15"/><path d="M9 20H5.5A1.5 1.5 0 0 1 4 18.5V15"/>',
  more: '<circle cx="5.5" cy="12" r=".8"/><circle cx="12" cy="12" r=".8"/><circle cx="18.5" cy="12" r=".8"/>',
  x: '<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>',
  file: '<path d="M13.5 3H6.5A1.5 1.5 0 0 0 5 4.5v15A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5v-11z"/>' +
    '<path d="M13.5 3v4.5a1 1 0 0 0 1 1H19"/>',
  board: '<rect x="3" y="4" width="18" height="11.5" rx="1.5"/><path d="M12 4V2.5"/>' +
    '<path d="M9 15.5 7 21M15 15.5l2 5.5M12 15.5V19"/>',
  rotate: '<path d="M19.6 13A7.6 7.6 0 1 1 17 6.3"/><path d="M19.6 3.4v4.4h-4.4"/>',
  trash: '<path d="M4 6.5h16"/><path d="M9.5 6.5v-2a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2"/>' +
    '<path d="M6.2 6.5l.9 12.6a1.6 1.6 0 0 0 1.6 1.4h6.6a1.6 1.6 0 0 0 1.6-1.4l.9-12.6"/><path d="M10 10.5v6M14 10.5v6"/>',
  image: '<rect x="3" y="4.5" width="18" height="15" rx="2"/><circle cx="8.5" cy="9.5" r="1.7"/>' +
    '<path d="M3.5 17.5l5-5 4 4 2.5-2.5 5.5 5.5"/>',
  print: '<path d="M7 8V3.5h10V8"/>' +
    '<path d="M7 17H4.5A1.5 1.5 0 0 1 3 15.5v-6A1.5 1.5 0 0 1 4.5 8h15A1.5 1.5 0 0 1 21 9.5v6a1.5 1.5 0 0 1-1.5 1.5H17"/>' +
    '<path d="M7 13.5h10v7H7z"/>' + dot(17.3, 11),
  pageplus: '<path d="M13.5 3H6.5A1.5 1.5 0 0 0 5 4.5v15A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5v-11z"/>' +
    '<path d="M13.5 3v4.5a1 1 0 0 0 1 1H19"/><path d="M12 11.5v6M9 14.5h6"/>',
  info: '<circle cx="12" cy="12" r="8.8"/><path d="M12 11v5.8"/>' + dot(12, 7.7),
  line: '<path d="M5 19 19 5"/>',
  arrow: '<path d="M5 19 19 5"/><path d="M10.5 5H19v8.5"/>',
  rect: '<rect x="4" y="6" width="16" height="12" rx="1.6"/>',
  ell: '<ellipse cx="12" cy="12" rx="8.6" ry="6.2"/>',
  broom: '<path d="M20.5 3.5l-6.4 6.4"/><path d="M12.3 8.2l3.5 3.5-1 1.1-3.6-3.6z"/>' +
    '<path d="M11.2 9.2C8.5 10 6.3 11.2 4.9 12.8l6.3 6.3c1.6-1.4 2.8-3.6 3.6-6.3"/>' +
    '<path d="M9.8 12.1 7 14.9M11.9 14.2l-2.8 2.8"/>',
};

const has = (name) => Object.prototype.hasOwnProperty.call(I, name);

// Markup of one inline icon; an unknown name gives an empty drawing.
export function svg(name) {
  const body = has(name) ? I[name] : '';
  return `<svg viewBox="0 0 24 24" aria-hidden="true">${body}</svg>`;
}

// Puts the named icon at the start of every element carrying a data-i hook.
// An icon already there is replaced, so running it twice changes nothing,
// and any label after the icon stays.
export function fillIcons(root = document) {
  for (const e of root.querySelectorAll('[data-i]')) {
    const old = e.firstElementChild;
    if (old && old.tagName.toLowerCase() === 'svg') old.remove();
    e.insertAdjacentHTML('afterbegin', svg(e.getAttribute('data-i')));
  }
}
