// Two floods any local process can throw at the server without the token,
// shared by the API tests and bench/flood. Only node's own modules, so
// that the bench can run this file as another user from a copy.
//
// trickle: `connections` at a time POST to a page file, announcing a huge
//   body and sending `rate` bytes a second of it; one closed is replaced.
// linger: `perSecond` new connections a second POST to the notes endpoint
//   without the token, announcing a body of `bodyBytes`, and stay open for
//   `holdMs` whatever the server answers.
//
// Each returns { stats, stop() }; stats counts connections opened, answered
// (any reply bytes) and ended by the server (it closed or ended its side).

import net from 'node:net';

function counter() {
  return { opened: 0, answered: 0, endedByServer: 0 };
}

function watch(s, stats) {
  s.on('error', () => {});
  s.on('data', () => { if (!s.answered) { s.answered = true; stats.answered++; } });
  const ended = () => { if (!s.ended && !s.ours) { s.ended = true; stats.endedByServer++; } };
  s.on('end', ended);
  s.on('close', ended);
}


// One connection of a flood, counted and watched; it leaves `live` when it
// closes. Half-open: the server's end of its sending does not end ours.
function floodSocket(port, stats, live) {
  const s = net.connect({ port, host: '127.0.0.1', allowHalfOpen: true });
  stats.opened++;
  live.add(s);
  watch(s, stats);
  s.on('close', () => live.delete(s));
  return s;
}
function trickle(port, host, { connections = 200, rate = 70 * 1024, target = '/', length = 100000000 } = {}) {
  const stats = counter();
  const live = new Set();
  let stopped = false;
  const TICK_MS = 100;
  const piece = Buffer.alloc(Math.max(1, Math.round((rate * TICK_MS) / 1000)), 0x78);
  const open = () => {
    if (stopped) return;
    const s = floodSocket(port, stats, live);
    s.on('close', () => {
      // A new one takes its place, a moment later so that a server that
      // closes at once does not turn this into a busy loop.
      if (!stopped) setTimeout(open, 20);
    });
    s.write(`POST ${target} HTTP/1.1\r\nHost: ${host}\r\nContent-Length: ${length}\r\n\r\n`);
  };
  for (let i = 0; i < connections; i++) open();
  const timer = setInterval(() => {
    for (const s of live) if (s.writable && s.writableLength < piece.length * 4) s.write(piece);
  }, TICK_MS);
  return {
    stats,
    stop() {
      stopped = true;
      clearInterval(timer);
      for (const s of live) { s.ours = true; s.destroy(); }
    },
  };
}

function linger(port, host, { perSecond = 800, holdMs = 3000, bodyBytes = 1 << 20, target = '/api/notes?id=x' } = {}) {
  const stats = counter();
  const live = new Set();
  const TICK_MS = 10;
  let owed = 0;
  const head = `POST ${target} HTTP/1.1\r\nHost: ${host}\r\nContent-Length: ${bodyBytes}\r\n\r\n`;
  const open = () => {
    const s = floodSocket(port, stats, live);
    s.on('close', () => clearTimeout(s.hold));
    s.write(head);
    s.hold = setTimeout(() => { s.ours = true; s.destroy(); }, holdMs);
  };
  const timer = setInterval(() => {
    owed += (perSecond * TICK_MS) / 1000;
    for (; owed >= 1; owed--) open();
  }, TICK_MS);
  return {
    stats,
    stop() {
      clearInterval(timer);
      for (const s of live) { s.ours = true; s.destroy(); }
    },
  };
}

export { trickle, linger };
