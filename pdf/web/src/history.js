// Edit history and erasing. (being written)
export function syncUndo() {}
