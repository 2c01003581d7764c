// One flood, run in a process of its own (as another user when the bench
// asks for one): node child.js <trickle|linger> <port> <host> [options JSON].
// Prints its counts as one JSON line when it gets SIGTERM.
// The bench copies tests/api/floods.js beside this file before it runs it
// (in a folder the flooding user can read): the module is found there.
const F = await import(new URL('./floods.js', import.meta.url).href);

const [kind, port, host, opts] = process.argv.slice(2);
const flood = F[kind](Number(port), host, opts ? JSON.parse(opts) : {});
process.on('SIGTERM', () => {
  flood.stop();
  process.stdout.write(JSON.stringify(flood.stats) + '\n', () => process.exit(0));
});
