// The page's three ways of talking to the user: the notice bar, the busy
// overlay and the dialog card; plus closing the pop-up menu. Elements and
// their looks live in index.html.
// How long a notice stays: one with an action gets more time, so the user
// can still reach its button.
export const TOAST_MS = 4500;
export const TOAST_ACT_MS = 9000;
export const toastLife = (act) => (act ? TOAST_ACT_MS : TOAST_MS);

const byId = (id) => document.getElementById(id);

// One closing timer shared by all notices: a new notice restarts it.
let toastTimer = 0;

export function closeToast() {
  clearTimeout(toastTimer);
  toastTimer = 0;
  byId('toast').classList.remove('open');
}

// Shows one notice, replacing any earlier one with its text, action and timer.
// The text goes in as text: notices often carry file names.
export function toast(msg, act, fn) {
  const t = byId('toast');
  t.querySelector('span').textContent = msg == null ? '' : String(msg);
  const b = t.querySelector('button');
  if (act) {
    b.textContent = act;
    b.hidden = false;
    // Closed before the action runs, so a notice that the action itself
    // shows is not closed straight away.
    b.onclick = () => {
      closeToast();
      if (fn) fn();
    };
  } else {
    b.hidden = true;
    b.textContent = '';
    b.onclick = null;
  }
  t.classList.add('open');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(closeToast, toastLife(act));
}

// Shows the busy overlay with msg; no message (or an empty one) hides it.
export function busy(msg) {
  const b = byId('busy');
  const text = msg == null ? '' : String(msg);
  b.textContent = text;
  b.classList.toggle('open', text !== '');
}

// The pop-ups that a press elsewhere closes; only the menu is one of them.
const POPS = ['menu'];

// Closes the pop-ups except the one named by keep (an id or the element).
export function closePops(keep) {
  const keepId = keep && typeof keep === 'object' ? keep.id : keep;
  for (const id of POPS) {
    if (id !== keepId) byId(id)?.classList.remove('open');
  }
}

// A dialog opened with `stay` waits for one of its buttons: a press on the
// backdrop or Escape would leave its question unanswered.
let held = false;

export function closeModal() {
  held = false;
  byId('modal').classList.remove('open');
}

// The backdrop and Escape: close the dialog unless it waits for an answer.
export function dismissModal() {
  if (!held) closeModal();
}

let modalWired = false;

// A press on the dimmed backdrop itself closes the dialog; one on the card
// (or anything inside it) does not.
function wireModal() {
  if (modalWired) return;
  modalWired = true;
  const m = byId('modal');
  m.addEventListener('pointerdown', (e) => {
    if (e.target === m) dismissModal();
  });
}

// A footer button given as [label, fn, primary] or {label, fn, pri}.
function footButton(btn) {
  const [label, fn, pri] = Array.isArray(btn) ? btn : [btn.label, btn.fn, btn.pri];
  const b = document.createElement('button');
  b.className = pri ? 'btn pri' : 'btn';
  b.textContent = label;
  b.addEventListener('click', () => {
    closeModal();
    if (fn) fn();
  });
  return b;
}

// Fills the one dialog card with the program's own markup and a footer of
// buttons, then opens it. A call while it is open replaces its content.
// `stay`: only a button closes it.
export function modal(html, buttons = [], { stay = false } = {}) {
  wireModal();
  held = stay;
  const card = byId('mcard');
  card.innerHTML = html;
  const foot = document.createElement('div');
  foot.className = 'mfoot';
  for (const btn of buttons) foot.append(footButton(btn));
  card.append(foot);
  card.scrollTop = 0;
  byId('modal').classList.add('open');
}
