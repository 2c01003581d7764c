// What the program leaves on disk after kills and damaged notes, for two
// builds side by side: the temporaries of annotated copies cut off by a
// kill (beside the source PDF and in the documents folder), before and
// after the next start once they are older than a copy in progress can be;
// and the kept copies of a damaged notes file over several starts. Prints
// bytes; asserts nothing. It measures bytes on disk, not time, which do not
// depend on how many cores the host has: unlike the other benchmarks it
// runs on all cores only, with no round pinned to two.
//   node bench/leftovers/run.js [before-serve-binary]
// ZV_SERVE is the build measured ("now"); the argument, when given, the one
// it is compared with.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { serveBinary } from '../../tests/e2e/harness.js';

const KILLS = 6;            // copies cut off by a kill, in each folder
const COPY_MB = 8;          // the size each announces; half of it arrives
const DAMAGED_MB = 20;      // the damaged notes file
const STARTS = 5;           // starts that each find the notes damaged
const AGE_MS = 11 * 60 * 1000;
const TOKEN = 'bench-leftovers';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function start(bin, base) {
  const proc = spawn(bin, [], {
    env: { ...process.env, APPDATA: path.join(base, 'appdata'), USERPROFILE: path.join(base, 'home'), ZVPDF_DEV_TOKEN: TOKEN },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return new Promise((resolve, reject) => {
    let buf = '';
    proc.stdout.on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) resolve({ proc, origin: new URL(buf.trim()).origin, port: Number(new URL(buf.trim()).port) });
    });
    proc.on('exit', (c) => reject(new Error('server exited with ' + c)));
  });
}

async function stop(s, signal = 'SIGTERM') {
  if (s.proc.exitCode !== null) return;
  const gone = new Promise((r) => s.proc.once('exit', r));
  s.proc.kill(signal);
  await gone;
}

const tmpFiles = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => n.endsWith('.tmp')).map((n) => path.join(dir, n)) : []);
const size = (f) => { try { return fs.statSync(f).size; } catch (e) { return 0; } };
const bytes = (files) => files.reduce((n, f) => n + size(f), 0);

// Sends half of an export's body and kills the host once its temporary is
// there, as a power cut or a crash in the middle of a copy would.
async function killedExport(bin, base, folder, src) {
  const s = await start(bin, base);
  const q = 'name=' + encodeURIComponent('Ders 5 - çizimli.pdf') + (src ? '&src=' + encodeURIComponent(src) : '') + '&k=' + TOKEN;
  const had = tmpFiles(folder).length;
  const sock = net.connect(s.port, '127.0.0.1');
  await new Promise((r) => sock.once('connect', r));
  sock.on('error', () => {});
  sock.write(`POST /api/export?${q} HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nContent-Length: ${COPY_MB << 20}\r\n\r\n`);
  sock.write(Buffer.alloc((COPY_MB << 20) / 2, 0x41));
  for (let i = 0; i < 200 && !(tmpFiles(folder).length > had && bytes(tmpFiles(folder)) > 0); i++) await sleep(10);
  await sleep(200);
  await stop(s, 'SIGKILL');
  sock.destroy();
}

async function leftovers(bin) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-left-'));
  const lesson = path.join(base, 'home', 'Ders');
  const docs = path.join(base, 'home', 'Documents', 'Zenvar PDF');
  const data = path.join(base, 'appdata', 'Zenvar PDF');
  fs.mkdirSync(lesson, { recursive: true });
  fs.mkdirSync(path.join(data, 'notlar'), { recursive: true });
  const pdf = path.join(lesson, 'Ders 5.pdf');
  fs.writeFileSync(pdf, '%PDF-1.4\n%%EOF\n');
  fs.writeFileSync(path.join(data, 'state.json'), JSON.stringify({ v: 2, recent: [{ id: 'fders', path: pdf, name: 'Ders 5.pdf', page: 0, zoom: 0, fit: 'auto', t: 1 }], last: null }));
  for (let i = 0; i < KILLS; i++) {
    await killedExport(bin, base, lesson, pdf);
    await killedExport(bin, base, docs, null);
  }
  const all = () => [...tmpFiles(lesson), ...tmpFiles(docs)];
  const afterKills = bytes(all());
  const past = new Date(Date.now() - AGE_MS);
  for (const f of all()) fs.utimesSync(f, past, past);
  // The start clears leftovers in the background; a lesson lasts longer
  // than this.
  const again = await start(bin, base);
  await sleep(2000);
  await stop(again);
  const afterStart = bytes(all());

  // A damaged notes file met at each start: its bytes are kept aside before
  // the first save over it.
  const notes = path.join(data, 'notlar', 'fders.json');
  for (let i = 0; i < STARTS; i++) {
    fs.writeFileSync(notes, '{"v":1,"ann":{"p1":[' + 'x'.repeat(DAMAGED_MB << 20));
    const s = await start(bin, base);
    await fetch(`${s.origin}/api/notes?id=fders&k=${TOKEN}`);
    await fetch(`${s.origin}/api/notes?id=fders&k=${TOKEN}`, { method: 'POST', body: '{"v":1,"ann":{}}' });
    await stop(s);
    await sleep(1100); // the kept copies are named by the second
  }
  const kept = fs.readdirSync(path.join(data, 'notlar')).filter((n) => n.includes('.bozuk-') && n.endsWith('.json')).map((n) => path.join(data, 'notlar', n));
  const keptBytes = bytes(kept);
  fs.rmSync(base, { recursive: true, force: true });
  return { afterKills, afterStart, kept: keptBytes, keptFiles: kept.length };
}

const mb = (b) => (b / 1048576).toFixed(1).padStart(7) + ' MB';
const builds = [['now', serveBinary()]];
if (process.argv[2]) builds.unshift(['before', process.argv[2]]);
const rows = [];
for (const [name, bin] of builds) rows.push([name, await leftovers(bin)]);
console.log(`${KILLS} copies of ${COPY_MB} MB killed half-way beside the PDF and ${KILLS} in the documents folder; ${STARTS} starts meeting a ${DAMAGED_MB}-MB damaged notes file`);
console.log('build    copies\' leftovers after the kills   after the next start   kept damaged copies');
for (const [name, r] of rows) {
  console.log(`${name.padEnd(7)}  ${mb(r.afterKills).padStart(32)}   ${mb(r.afterStart).padStart(20)}   ${mb(r.kept)} (${r.keptFiles} files)`);
}
