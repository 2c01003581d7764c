// Tool bar: tools, widths and colours. (being written)
export function setTool(t) {}
export function setColor(c) {}
export function buildSwatches() {}
export function wireTools() {}
