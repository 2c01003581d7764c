// Pointer input and gestures on the page area. (being written)
export function wireInput() {}
