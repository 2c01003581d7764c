// The next task of the page's thread. A message to oneself comes as a task
// of its own, after whatever input and painting wait, without the 4-ms floor
// that nested timers get: the way long work is cut into slices.
const channel = new MessageChannel();
const queued = [];
channel.port1.onmessage = () => { const f = queued.shift(); if (f) f(); };

// Runs `f` in a task of its own, after those already queued here.
export function soon(f) { queued.push(f); channel.port2.postMessage(0); }

// A promise kept in the next task.
export const nextTask = () => new Promise((ok) => soon(ok));
