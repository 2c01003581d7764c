// Full screen: the page's own belief of the state, told to the host.
import { $ } from '../ui/dom.js';
import { post } from '../ui/api.js';

export let isFull = false;

export function fullscreen() {
  isFull = !isFull;
  post('fullscreen?on=' + (isFull ? '1' : '0'), '').catch(() => {});
  const b = $('#bFull');
  if (b) {
    b.classList.toggle('on', isFull);
    b.setAttribute('aria-pressed', String(isFull));
  }
}
