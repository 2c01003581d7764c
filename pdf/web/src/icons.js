// The line icon set. (being written)
export const I = {};
export function fillIcons(root) {}
