// Ink item records, their geometry and drawing. (being written)
export function drawItem(ctx, it) {}
