// The version resource of every Windows program, read under Wine as
// Explorer's properties and Task Manager read it (GetFileVersionInfoW,
// VerQueryValueW through wintool): the product, the project's version,
// each program's description, and the vendor and copyright holder of the
// Linux package's metadata.
//   ZV_VERSION, ZV_COMPANY: the build's project version and vendor
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const VERSION = process.env.ZV_VERSION;
const COMPANY = process.env.ZV_COMPANY;
const haveWine = (() => { try { execFileSync('sh', ['-c', 'command -v wine'], { stdio: 'ignore' }); return true; } catch (e) { return false; } })();
const winPath = (p) => 'Z:' + path.resolve(p).replace(/\//g, '\\');

// The holder the package's copyright file names for the program's own files.
const holder = /^Copyright: (.+)$/m.exec(fs.readFileSync(path.join(ROOT, 'pdf/res/copyright.head'), 'utf8'))[1];

const PROGRAMS = [
  ['win64/zenvar-pdf.exe', 'Zenvar PDF', 'zenvar-pdf', 'Zenvar PDF.exe'],
  ['win32/zenvar-pdf.exe', 'Zenvar PDF', 'zenvar-pdf', 'Zenvar PDF.exe'],
  ['win64/zenvar-pdf-serve.exe', 'Zenvar PDF sunucusu (penceresiz)', 'zenvar-pdf-serve', 'zenvar-pdf-serve.exe'],
  ['win32/zenvar-pdf-serve.exe', 'Zenvar PDF sunucusu (penceresiz)', 'zenvar-pdf-serve', 'zenvar-pdf-serve.exe'],
  ['win32/kurulum/kurulum.exe', 'Zenvar PDF Kurulum', 'kurulum', 'kurulum.exe'],
];

const skip = (!haveWine && 'wine is not installed (scripts/bootstrap installs it)') ||
  (!(VERSION && COMPANY) && 'needs the build\'s version and vendor (CTest entry wine_version_resources)');

describe('version resources of the Windows programs', { skip }, () => {
  let work;
  let env;
  before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-version-'));
    fs.mkdirSync(path.join(work, 'home'));
    env = { ...process.env, WINEPREFIX: path.join(work, 'prefix'), WINEDEBUG: '-all', WINEDLLOVERRIDES: 'winemenubuilder.exe=d', HOME: path.join(work, 'home') };
    execFileSync('wineboot', ['-i'], { env, stdio: 'ignore', timeout: 300000 });
    execFileSync('wineserver', ['-w'], { env, stdio: 'ignore' });
    execFileSync('x86_64-w64-mingw32-gcc', ['-municode', '-static', '-O2', '-o', path.join(work, 'wintool.exe'),
      path.join(ROOT, 'tests/win/wintool.c'), '-lversion']);
  });
  after(() => {
    if (env) { try { execFileSync('wineserver', ['-k'], { env, stdio: 'ignore' }); } catch (e) { /* not running */ } }
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  test('each program says what it is, the product, its version and who makes it', () => {
    const numbers = `${VERSION}.0`;
    for (const [file, description, internal, original] of PROGRAMS) {
      const exe = path.join(ROOT, 'build', file);
      assert.ok(fs.existsSync(exe), `${exe} is missing: build it first (make win)`);
      const out = execFileSync('wine', [path.join(work, 'wintool.exe'), 'version', winPath(exe)], { env, encoding: 'utf8' });
      const got = Object.fromEntries(out.split(/\r?\n/).filter(Boolean).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
      assert.deepEqual(got, {
        'FileVersion#': numbers,
        'ProductVersion#': numbers,
        'Translation#': '041f04b0',
        CompanyName: COMPANY,
        FileDescription: description,
        FileVersion: VERSION,
        InternalName: internal,
        LegalCopyright: `© ${holder}`,
        OriginalFilename: original,
        ProductName: 'Zenvar PDF',
        ProductVersion: VERSION,
      }, file);
    }
  });
});
