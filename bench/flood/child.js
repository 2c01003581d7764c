// One flood, run in a process of its own (as another user when the bench
// asks for one): node child.js <trickle|linger> <port> <host> [options JSON].
// Prints its counts as one JSON line when it gets SIGTERM.
import * as F from './floods.js';

const [kind, port, host, opts] = process.argv.slice(2);
const flood = F[kind](Number(port), host, opts ? JSON.parse(opts) : {});
process.on('SIGTERM', () => {
  flood.stop();
  process.stdout.write(JSON.stringify(flood.stats) + '\n', () => process.exit(0));
});
