// A bound on how deep a notes record nests. Items nest a few levels at most;
// a file nested thousands of levels deep (damaged, or made to hurt) would
// overflow every recursive walk of it: the worker's hand-over to the page,
// the hashing of its lists, writing it back. What lies deeper than the bound
// is dropped before anything else sees the record. The host keeps such a
// file's bytes before the first write over it, with the same bound.
export const NOTES_DEPTH = 64;

// Replaces every array or object nested deeper than `max` levels (the root
// is level 1) by null, in place, without recursion; true when any was.
export function cutDeep(root, max) {
  if (root === null || typeof root !== 'object') return false;
  let cut = false;
  const items = [root];
  const levels = [1];
  while (items.length) {
    const o = items.pop();
    const level = levels.pop();
    const keys = Array.isArray(o) ? null : Object.keys(o);
    const n = keys ? keys.length : o.length;
    for (let i = 0; i < n; i++) {
      const k = keys ? keys[i] : i;
      const v = o[k];
      if (v === null || typeof v !== 'object') continue;
      if (level >= max) {
        o[k] = null;
        cut = true;
      } else {
        items.push(v);
        levels.push(level + 1);
      }
    }
  }
  return cut;
}
