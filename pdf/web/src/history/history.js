// Undo and redo: one step per user action, and the buttons that offer them.
import { $ } from '../ui/dom.js';
import { D, active } from '../records.js';
import { hear } from '../news.js';
import { changed } from '../persist/notes.js';
import { applyUndo } from '../edit/items.js';
import { commitText } from '../text/text.js';

// Both refuse while a pointer operation runs: a stroke being recorded or an
// eraser drag holding its `before` copy must not see the list change under it.
export function undo() {
  if (!D || active.size) return;
  // An open box becomes an item first, so this step takes it back.
  commitText();
  if (!D.undo.length) return;
  const u = D.undo.pop();
  applyUndo(u, true);
  D.redo.push(u);
  changed();
}

export function redo() {
  if (!D || !D.redo.length || active.size) return;
  const u = D.redo.pop();
  applyUndo(u, false);
  D.undo.push(u);
  changed();
}

export function syncUndo() {
  const u = $('#bUndo'), r = $('#bRedo'), s = $('#bSave');
  if (u) u.disabled = !D || !D.undo.length;
  if (r) r.disabled = !D || !D.redo.length;
  if (s) s.disabled = !D;
}

hear('edited', syncUndo);
