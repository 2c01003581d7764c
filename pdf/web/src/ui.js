// Notices, busy overlay, dialog card, pop-ups. (being written)
export function toast(msg, err) {}
export function busy(on, msg) {}
export function modal(html) {}
export function closePops() {}
export function svg(name) { return ''; }
