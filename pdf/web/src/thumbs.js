// Thumbnail strip. The strip has no pictures yet, so there is nothing to
// redraw after a change.
export function refreshThumb(i) {}
