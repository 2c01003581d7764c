// Keyboard shortcuts: one row per key combination, naming the command it
// runs. `key` is KeyboardEvent.key in lower case; `ctrl` asks for Ctrl (or
// Cmd); `prevent` keeps the browser from doing its own thing with the key.
// Rows without `ctrl` stay quiet while the user types into a field.
import { exportPdf } from '../copies/save.js';

export const KEYS = [
  { key: 's', ctrl: true, prevent: true, run: () => exportPdf(false) },
];

const typing = (t) => !!t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName || ''));

export function rowFor(e, rows = KEYS) {
  const key = String(e.key || '').toLowerCase();
  const ctrl = !!(e.ctrlKey || e.metaKey);
  return rows.find((r) => r.key === key && !!r.ctrl === ctrl && !!r.shift === !!e.shiftKey &&
    !e.altKey && (ctrl || !typing(e.target))) || null;
}

export function onKey(e) {
  const r = rowFor(e);
  if (!r) return;
  if (r.prevent) e.preventDefault();
  r.run();
}

export function wireKeys() {
  document.addEventListener('keydown', onKey);
}
