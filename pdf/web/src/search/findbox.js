// The find box: the search button, the field and its keys, the step buttons.
import { $ } from '../ui/dom.js';
import { runFind, findReset, gotoHit, hitAt } from './search.js';

export const FIND_DELAY = 300;   // ms of typing pause before a search

const isOpen = () => $('#find').classList.contains('open');

export function setFind(open) {
  $('#find').classList.toggle('open', open);
  $('#bFind').classList.toggle('on', open);
  $('#bFind').setAttribute('aria-pressed', String(open));
  if (open) {
    const q = $('#fq');
    q.focus();
    q.select();
  } else {
    clearTimeout(timer);
    findReset();
  }
}

// Every input restarts the wait; closing the box drops a waiting search.
let timer = 0;
function typed() {
  clearTimeout(timer);
  timer = setTimeout(() => runFind($('#fq').value), FIND_DELAY);
}

// Ctrl+F: opens the box, or brings the focus back to its field.
export function findKey() {
  if (!isOpen()) setFind(true);
  else $('#fq').focus();
}

function onKey(e) {
  e.stopPropagation();
  if (e.key === 'Enter') {
    e.preventDefault();
    gotoHit(e.shiftKey ? hitAt - 1 : hitAt + 1);
  } else if (e.key === 'Escape') {
    e.preventDefault();
    setFind(false);
  }
}

export function wireFind() {
  const q = $('#fq');
  if (!q) return;
  q.addEventListener('input', typed);
  q.addEventListener('keydown', onKey);
  $('#bFind').addEventListener('click', () => setFind(!isOpen()));
  $('#fNext').addEventListener('click', () => gotoHit(hitAt + 1));
  $('#fPrev').addEventListener('click', () => gotoHit(hitAt - 1));
  $('#fX').addEventListener('click', () => setFind(false));
}
