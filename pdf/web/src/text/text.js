// Text boxes. The text tool has no box yet: a tap opens nothing and there is
// never an open box to commit, so these are the calls the rest of the page
// already makes.
export let ted = null;
export function openText() {}
export function commitText() {}
