// Thumbnail strip. (being written)
export function refreshThumb(i) {}
