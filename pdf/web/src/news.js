// What a lower layer tells the layers above it. Calls downward are plain
// calls; these few notifications are the only way news travels up. Each
// name is listed with who sends it and who hears it.
//
//   edited      the open document changed (ink, pages)      changed() in persist/notes.js
//               → the undo buttons follow the history       history/history.js
//               → pictures kept in memory are let go        view/pictures.js
//   notesSaved  the notes file of document d was written   persist/notes.js
//               → pictures of its ink are kept              view/pictures.js
//   notesMerged another view's writes were merged in:       persist/notes.js
//               the open document's page lists that change
//               ({ page key: new list })
//               → the lists, the history and the ink follow  edit/items.js
//   inkChanged  page i's ink changed (index i)              edit/items.js, input/ops.js (eraser)
//               → its thumbnail is redrawn                  thumbs/thumbs.js
//               → its box index is brought up to date       edit/erase.js
//   docShown    a document opened, or none is shown         doc/doc.js
//               → the menu's rows are rebuilt               wire/menu.js
//               → with none, the strip is emptied           thumbs/thumbs.js
//   pagesBuilt  the page views were laid out anew           view/view.js (buildPages)
//               → the thumbnail strip is rebuilt            thumbs/thumbs.js
//   viewDrawn   page view v was rendered (view v)           view/view.js (renderView)
//               → its search highlights are painted         search/search.js
//               → its box index is made, in slices          edit/erase.js
const heard = { edited: [], notesSaved: [], notesMerged: [], inkChanged: [], docShown: [], pagesBuilt: [], viewDrawn: [] };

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
