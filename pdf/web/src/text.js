// Text boxes. (being written)
export let ted = null;
export function openText(st) {}
export function commitText() {}
