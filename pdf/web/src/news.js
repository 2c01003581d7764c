// What a lower layer tells the layers above it. Calls downward are plain
// calls; these few notifications are the only way news travels up. Each
// name is listed with who sends it and who hears it.
//
//   edited      the open document changed (ink, pages)      changed() in persist/notes.js
//               → the undo buttons follow the history       history/history.js
//   inkChanged  page i's ink changed (index i)              edit/items.js, input/ops.js (eraser)
//               → its thumbnail is redrawn                  thumbs/thumbs.js
//   docShown    a document opened, or none is shown         doc/doc.js
//               → the menu's rows are rebuilt               wire/menu.js
const heard = { edited: [], inkChanged: [], docShown: [] };

function listeners(name) {
  const l = heard[name];
  if (!l) throw new Error('unknown notification: ' + name);
  return l;
}

export function hear(name, fn) {
  listeners(name).push(fn);
}

export function tell(name, ...args) {
  for (const fn of listeners(name)) fn(...args);
}
