// Build check of the Windows programs: no direct call or jump may target an
// address below the code section. That is where a call into a symbol that
// was never linked lands (a weak undefined symbol resolves to 0), for
// example when the compiler proves that an interface has no implementation
// in the program and turns a call through it into a call of
// __cxa_pure_virtual.
//   node check-calls.js <program.exe>...
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';

const objdump = (exe, args) => {
  const format = spawnSync('file', ['-b', exe], { encoding: 'utf8' }).stdout;
  const tool = /x86-64/.test(format) ? 'x86_64-w64-mingw32-objdump' : 'i686-w64-mingw32-objdump';
  const r = spawnSync(tool, [...args, exe], { encoding: 'utf8', maxBuffer: 1 << 30 });
  if (r.error || r.status !== 0) throw new Error(`${tool} ${exe}: ${r.error || r.stderr}`);
  return r.stdout;
};

// libstdc++ carries transactional-memory clones of its exception classes
// (names _ZGTt..., helpers _txnal_...) that call the weak entry points of
// libitm; they run only inside a transaction, which this program never
// starts, and libitm is not linked.
const tmClone = (fn) => /^_?_ZGTt/.test(fn) || /_txnal_/.test(fn);

function badCalls(exe) {
  const text = /^\s*\d+\s+\.text\s+([0-9a-f]+)\s+([0-9a-f]+)/m.exec(objdump(exe, ['-h']));
  if (!text) throw new Error(`${exe}: no .text section`);
  const start = BigInt('0x' + text[2]);
  const bad = [];
  let fn = '?';
  for (const line of objdump(exe, ['-d', '--no-show-raw-insn', '-j', '.text']).split('\n')) {
    const head = /^[0-9a-f]+ <(.+)>:$/.exec(line);
    if (head) { fn = head[1]; continue; }
    const m = /^\s*([0-9a-f]+):\s+(call|jmp)[lqw]?\s+([0-9a-f]+)\b/.exec(line);
    if (m && !tmClone(fn) && BigInt('0x' + m[3]) < start) bad.push(`${m[1]} in ${fn}: ${m[2]} ${m[3]}`);
  }
  return bad;
}

let failed = false;
for (const exe of process.argv.slice(2)) {
  if (!fs.existsSync(exe)) {
    console.error(`FAIL: ${exe} is missing: build it first (make win)`);
    failed = true;
    continue;
  }
  const bad = badCalls(exe);
  if (bad.length) {
    failed = true;
    console.error(`FAIL: ${exe}: ${bad.length} direct calls below the code section`);
    for (const b of bad) console.error(`  ${b}`);
  } else {
    console.log(`ok: ${exe}`);
  }
}
process.exit(failed ? 1 : 0);
