// The setup program under Wine: install and uninstall end to end through
// kurulum-scripted.exe (the same code as kurulum.exe, with the message-box
// answers taken from a script and every message logged), against the real
// registry, files and shortcuts of a fresh Wine prefix. Run by run-kurulum.

import { test, describe, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';

const DIR = process.env.ZV_KURULUM_DIR;
const skip = !DIR && 'needs the setup program under Wine (tests/win/run-kurulum)';

const user = os.userInfo().username;
const HOME_WIN = `C:\\users\\${user}`;
const INSTALL_WIN = `${HOME_WIN}\\AppData\\Local\\Programs\\Zenvar PDF`;
const PROGRAM_WIN = `${INSTALL_WIN}\\Zenvar PDF.exe`;
const UNINSTALLER_WIN = `${INSTALL_WIN}\\Kaldır.exe`;
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zenvar PDF';
const TYPE_KEY = 'HKCU\\Software\\Classes\\zenvar.PDF';
const APP_KEY = 'HKCU\\Software\\Classes\\Applications\\Zenvar PDF.exe';
const OPENWITH_KEY = 'HKCU\\Software\\Classes\\.pdf\\OpenWithProgids';
// The runtime's channel keys name its versioned folder (value EBWebView).
// Machine-wide they live in the registry's 32-bit view.
const WV2 = 'Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const WV2_BETA = 'Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}';
const WV2_HKLM32 = `HKLM\\SOFTWARE\\${WV2}`;
const WV2_HKCU = `HKCU\\Software\\${WV2}`;
const WV2_BETA_HKCU = `HKCU\\Software\\${WV2_BETA}`;
const WV2_APP = 'C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application';

// Local paths inside the prefix.
const USER_DIR = () => path.join(process.env.WINEPREFIX, 'drive_c', 'users', user);
const local = (win) => path.join(USER_DIR(), ...win.slice(HOME_WIN.length + 1).split('\\'));
const INSTALL = () => local(INSTALL_WIN);
const PROGRAM = () => local(PROGRAM_WIN);
const UNINSTALLER = () => local(UNINSTALLER_WIN);
const START_LNK = () => path.join(USER_DIR(), 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Zenvar PDF.lnk');
const DESKTOP_LNK = () => path.join(USER_DIR(), 'Desktop', 'Zenvar PDF.lnk');
const APPDATA_DIR = () => path.join(USER_DIR(), 'AppData', 'Roaming', 'Zenvar PDF');
const WEBVIEW_HOME = () => path.join(USER_DIR(), 'AppData', 'Local', 'Zenvar PDF');

const winPath = (p) => 'Z:' + path.resolve(p).replace(/\//g, '\\');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-kurulum-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

// The texts of the messages, as the flows show them.
const M2 = `Zenvar PDF 1.0.0 bu bilgisayara kurulsun mu?\n\nKurulacağı yer:\n${INSTALL_WIN}\n\nYönetici izni gerekmez; yalnızca sizin kullanıcı hesabınıza kurulur.`;
const M4 = (err) => `Uygulama dosyası yazılamadı.\n\nZenvar PDF şu anda açıksa kapatıp kurulumu yeniden çalıştırın.\n\n(${err})`;
const M6_HEAD = 'Zenvar PDF kuruldu.\n\nBaşlat menüsünde ve masaüstünde kısayolu var. Bir PDF\'e sağ tıklayıp "Birlikte aç" ile de açabilirsiniz.';
const M6_TAIL = '\n\nŞimdi açılsın mı?';
const M7 = 'Zenvar PDF kuruldu, ancak bu bilgisayarda Microsoft Edge WebView2 bileşeni bulunamadı. Uygulama onsuz açılmaz.\n\nMicrosoft\'un WebView2 indirme sayfası açılsın mı? (Sayfadan "Evergreen Bootstrapper" seçeneğini indirip kurun.)';
const U1 = 'Zenvar PDF bu bilgisayardan kaldırılsın mı?';
const U2 = 'Zenvar PDF şu anda açık görünüyor. Kapatıp yeniden deneyin.';
const U3 = 'PDF\'lerin üzerine yaptığınız çizimler ve tahtalar da silinsin mi?\n\n"Hayır" derseniz saklanır; uygulamayı yeniden kurduğunuzda geri gelir.\n\n("- çizimli.pdf" olarak kaydettiğiniz kopyalara dokunulmaz.)';
const U4 = 'Zenvar PDF kaldırıldı.';
const M1 = 'Kurulum klasörü bulunamadı (LOCALAPPDATA tanımlı değil).';

function run(cmd, args, opts = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { cwd: tmp, stdio: ['pipe', 'pipe', 'pipe'], ...opts });
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.on('error', reject);
    // Wine's helper processes may inherit the pipes and keep them open, so
    // the end of the process counts, after a moment for its last output.
    child.on('exit', (code) => {
      clearTimeout(timer);
      setTimeout(() => {
        child.stdout.destroy();
        child.stderr.destroy();
        resolve({ code, out, err });
      }, 100);
    });
    child.stdin.end();
  });
}

let runs = 0;
// Runs a setup program with scripted answers; resolves to the messages it
// showed, as [flags, text] pairs. `env` overrides Windows variables through
// the launcher (which ends every process it started when it ends, so flows
// that leave the self-removal behind run without it).
async function setup({ exe = path.join(DIR, 'kurulum-scripted.exe'), args = [], answers = [], env } = {}) {
  const log = path.join(tmp, `log-${++runs}.jsonl`);
  const vars = { ...process.env, ZV_KURULUM_ANSWERS: answers.join(','), ZV_KURULUM_LOG: winPath(log) };
  let cmdArgs = [exe.startsWith('C:') ? exe : winPath(exe), ...args];
  if (env) {
    for (const [k, v] of Object.entries(env)) vars[`ZVENV_${k}`] = v;
    cmdArgs = [process.env.ZV_WINE_LAUNCHER, ...cmdArgs];
  }
  const r = await run('wine', cmdArgs, { env: vars });
  assert.equal(r.code, 0, `exit code 0 expected; stderr: ${r.err}`);
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean)
    .map((l) => JSON.parse(l)).map((m) => [m.flags, m.text]);
}

const wine = (...args) => run('wine', args);
const view = (key) => (key === WV2_HKLM32 ? ['/reg:32'] : []);
const regAdd = (key, name, type, data) =>
  wine('reg', 'add', key, ...(name === null ? [] : ['/v', name, '/t', type, '/d', data]), '/f', ...view(key));
const regDelete = (key) => wine('reg', 'delete', key, '/f', ...view(key));

// `wine reg query <key> /s` as { key: { name: [type, data] } }. reg writes
// through the console code page: "ı" comes out as "i".
async function regQuery(key) {
  const r = await wine('reg', 'query', key, '/s');
  if (r.code !== 0) return null;
  const keys = {};
  let cur = null;
  for (const line of r.out.split(/\r?\n/)) {
    if (line.startsWith('HKEY_')) keys[(cur = line.trim())] = {};
    const m = /^ {4}(.+?) {4}(REG_[A-Z_]+)(?: {4}(.*))?$/.exec(line);
    if (m && cur) keys[cur][m[1]] = [m[2], (m[3] || '').trimEnd()];
  }
  return keys;
}

// Target and working folder of a shell link (.lnk) file.
function readLink(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.readUInt32LE(0), 0x4c, `${file} is no shell link`);
  const flags = b.readUInt32LE(20);
  let at = 0x4c;
  if (flags & 0x1) at += 2 + b.readUInt16LE(at);
  let target = null;
  if (flags & 0x2) {
    const base = b.readUInt32LE(at + 16);
    target = b.toString('latin1', at + base, b.indexOf(0, at + base));
    at += b.readUInt32LE(at);
  }
  const strings = [];
  for (const bit of [0x4, 0x8, 0x10, 0x20, 0x40]) {
    if (!(flags & bit)) { strings.push(null); continue; }
    const n = b.readUInt16LE(at);
    // Wine counts the terminating NUL in the length.
    strings.push(b.toString('utf16le', at + 2, at + 2 + n * 2).replace(/\0+$/, ''));
    at += 2 + n * 2;
  }
  return { target, description: strings[0], workingDir: strings[2], args: strings[3] };
}

const appBuild = (arch) => fs.readFileSync(path.join(DIR, 'payload', `zenvar-pdf-${arch}.exe.gz`));
const gzSize = (arch) => appBuild(arch).length;
const sameFile = (a, b) => fs.readFileSync(a).equals(fs.readFileSync(b));
const yeni = () => fs.existsSync(`${PROGRAM()}.yeni`);

// The program each build installs, kept once: the setup's payloads are
// these exact files.
const builds = {};
before(async () => {
  if (skip) return;
  const zlib = await import('node:zlib');
  for (const arch of ['x86', 'x64']) builds[arch] = zlib.gunzipSync(appBuild(arch));
});
const installedIs = (arch) => fs.readFileSync(PROGRAM()).equals(builds[arch]);

async function clean() {
  fs.rmSync(INSTALL(), { recursive: true, force: true });
  fs.rmSync(APPDATA_DIR(), { recursive: true, force: true });
  for (const f of [START_LNK(), DESKTOP_LNK()]) fs.rmSync(f, { force: true });
  for (const k of [UNINSTALL_KEY, TYPE_KEY, APP_KEY, OPENWITH_KEY, WV2_HKLM32, WV2_HKCU, WV2_BETA_HKCU]) await regDelete(k);
}

// A runtime's versioned folder with the library of `arch` in it (the setup
// only looks whether the file is there); its Windows path.
function runtimeFolder(version, arch = 'x64') {
  const dir = path.join(process.env.WINEPREFIX, 'drive_c', 'Program Files (x86)', 'Microsoft', 'EdgeWebView',
    'Application', version, 'EBWebView', arch);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'EmbeddedBrowserWebView.dll'), 'MZ');
  return `${WV2_APP}\\${version}`;
}

// Every key and value of the install's table, as reg query shows them.
function expectedKeys(estimatedSize) {
  const open = `"${PROGRAM_WIN}" "%1"`;
  const H = 'HKEY_CURRENT_USER\\Software';
  return {
    [`${H}\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zenvar PDF`]: {
      DisplayName: ['REG_SZ', 'Zenvar PDF'],
      DisplayVersion: ['REG_SZ', '1.0.0'],
      Publisher: ['REG_SZ', 'Zenvar'],
      DisplayIcon: ['REG_SZ', PROGRAM_WIN],
      InstallLocation: ['REG_SZ', INSTALL_WIN],
      UninstallString: ['REG_SZ', `"${UNINSTALLER_WIN.replace('ı', 'i')}" /uninstall`],
      NoModify: ['REG_DWORD', '0x1'],
      NoRepair: ['REG_DWORD', '0x1'],
      EstimatedSize: ['REG_DWORD', `0x${estimatedSize.toString(16)}`],
    },
    [`${H}\\Classes\\zenvar.PDF`]: { '(Default)': ['REG_SZ', 'PDF belgesi (Zenvar PDF)'] },
    [`${H}\\Classes\\zenvar.PDF\\DefaultIcon`]: { '(Default)': ['REG_SZ', `${PROGRAM_WIN},0`] },
    [`${H}\\Classes\\zenvar.PDF\\shell`]: {},
    [`${H}\\Classes\\zenvar.PDF\\shell\\open`]: {},
    [`${H}\\Classes\\zenvar.PDF\\shell\\open\\command`]: { '(Default)': ['REG_SZ', open] },
    [`${H}\\Classes\\Applications\\Zenvar PDF.exe\\shell`]: {},
    [`${H}\\Classes\\Applications\\Zenvar PDF.exe\\shell\\open`]: {},
    [`${H}\\Classes\\Applications\\Zenvar PDF.exe\\shell\\open\\command`]: { '(Default)': ['REG_SZ', open] },
    [`${H}\\Classes\\Applications\\Zenvar PDF.exe\\SupportedTypes`]: { '.pdf': ['REG_SZ', ''] },
  };
}

async function installedKeys() {
  return { ...await regQuery(UNINSTALL_KEY), ...await regQuery(TYPE_KEY), ...await regQuery(APP_KEY) };
}

async function waitGone(p, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 250))) {
    if (!fs.existsSync(p)) return true;
  }
  return false;
}

// Holds a file open from another Wine process until release() is called.
async function hold(file) {
  const child = spawn('wine', [process.env.ZV_WINTOOL, 'hold', file], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (c) => { if (String(c).includes('held')) resolve(); });
    child.on('exit', (code) => reject(new Error(`wintool hold ended with ${code}`)));
  });
  return () => new Promise((resolve) => {
    child.on('exit', () => { child.stdout.destroy(); resolve(); });
    child.stdin.end();
  });
}

describe('kurulum under Wine', { skip, concurrency: false }, () => {
  beforeEach(clean);

  test('install, then uninstall through Kaldır.exe: files, shortcuts and every registry value', async () => {
    await regAdd(OPENWITH_KEY, 'Other.PDF', 'REG_SZ', '');
    assert.deepEqual(await setup({ answers: ['yes', 'no'] }), [[0x24, M2], [0x34, M7]]);

    assert.ok(installedIs('x64'), 'the x64 build on a 64-bit machine');
    assert.ok(sameFile(UNINSTALLER(), path.join(DIR, 'kurulum-scripted.exe')), 'the setup copied as Kaldır.exe');
    assert.ok(!yeni());
    for (const lnk of [START_LNK(), DESKTOP_LNK()]) {
      assert.deepEqual(readLink(lnk), {
        target: PROGRAM_WIN, workingDir: INSTALL_WIN, description: 'PDF üzerine yaz, çiz', args: null,
      }, lnk);
    }
    assert.deepEqual(await installedKeys(), expectedKeys(Math.floor(Math.floor(gzSize('x64') * 5 / 2) / 1024)));
    assert.deepEqual(await regQuery(OPENWITH_KEY), {
      [`HKEY_CURRENT_USER\\Software\\Classes\\.pdf\\OpenWithProgids`]: {
        'Other.PDF': ['REG_SZ', ''], 'zenvar.PDF': ['REG_BINARY', ''],
      },
    });
    // reg query loses "ı"; the export keeps the exact text.
    const exported = path.join(tmp, 'uninstall.reg');
    await wine('reg', 'export', UNINSTALL_KEY, winPath(exported), '/y');
    const reg = fs.readFileSync(exported).toString('utf16le');
    assert.ok(reg.includes(`"UninstallString"="\\"${UNINSTALLER_WIN.replace(/\\/g, '\\\\')}\\" /uninstall"`), reg);

    // What the uninstall must remove and what it must leave.
    await regAdd(`${TYPE_KEY}\\shell\\open\\command\\deeper\\deepest`, 'x', 'REG_SZ', 'y');
    fs.mkdirSync(path.join(APPDATA_DIR(), 'notlar'), { recursive: true });
    fs.writeFileSync(path.join(APPDATA_DIR(), 'notlar', 'f1.json'), '{}');
    fs.writeFileSync(path.join(APPDATA_DIR(), 'state.json'), '{}');
    const copy = path.join(USER_DIR(), 'Ders 5 - çizimli.pdf');
    fs.writeFileSync(copy, 'annotated copy');
    fs.writeFileSync(path.join(INSTALL(), 'benim notum.txt'), 'a file the user put there');
    fs.mkdirSync(path.join(WEBVIEW_HOME(), 'webview', 'EBWebView', 'Default'), { recursive: true });
    fs.writeFileSync(path.join(WEBVIEW_HOME(), 'webview', 'EBWebView', 'Default', 'Cookies'), 'cache');

    assert.deepEqual(await setup({ exe: UNINSTALLER_WIN, args: ['ilk', '/UnInstall'], answers: ['yes', 'yes'] }),
      [[0x124, U1], [0x124, U3], [0x40, U4]]);
    assert.ok(!fs.existsSync(APPDATA_DIR()), 'app data removed on yes');
    assert.ok(!fs.existsSync(WEBVIEW_HOME()), 'the web view profile removed with the program');
    assert.equal(fs.readFileSync(copy, 'utf8'), 'annotated copy');
    assert.ok(!fs.existsSync(START_LNK()) && !fs.existsSync(DESKTOP_LNK()), 'shortcuts removed');
    assert.deepEqual(await installedKeys(), {});
    assert.deepEqual(await regQuery(OPENWITH_KEY), {
      [`HKEY_CURRENT_USER\\Software\\Classes\\.pdf\\OpenWithProgids`]: { 'Other.PDF': ['REG_SZ', ''] },
    });
    assert.ok(await waitGone(INSTALL(), 30000), 'the hidden command removes the install folder');
    fs.rmSync(copy);
  });

  test('removing the app data never follows a link out of it', async () => {
    const outside = path.join(tmp, 'outside');
    fs.mkdirSync(path.join(outside, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(outside, 'precious.txt'), 'not ours');
    fs.writeFileSync(path.join(outside, 'sub', 'deep.txt'), 'not ours either');
    fs.mkdirSync(path.join(APPDATA_DIR(), 'notlar'), { recursive: true });
    fs.writeFileSync(path.join(APPDATA_DIR(), 'notlar', 'f1.json'), '{}');
    fs.symlinkSync(outside, path.join(APPDATA_DIR(), 'notlar', 'link'));
    fs.symlinkSync(path.join(outside, 'precious.txt'), path.join(APPDATA_DIR(), 'state.json'));
    await setup({ answers: ['yes', 'no'] });
    assert.deepEqual(await setup({ args: ['/uninstall'], answers: ['yes', 'yes'] }),
      [[0x124, U1], [0x124, U3], [0x40, U4]]);
    assert.equal(fs.readFileSync(path.join(outside, 'precious.txt'), 'utf8'), 'not ours');
    assert.equal(fs.readFileSync(path.join(outside, 'sub', 'deep.txt'), 'utf8'), 'not ours either');
    // Whatever stays of the app data folder is links (Wine may keep them)
    // and the folders that hold them.
    const walk = (d) => fs.readdirSync(d).flatMap((n) => {
      const p = path.join(d, n);
      const st = fs.lstatSync(p);
      return st.isSymbolicLink() ? [] : st.isDirectory() ? walk(p) : [p];
    });
    assert.deepEqual(fs.existsSync(APPDATA_DIR()) ? walk(APPDATA_DIR()) : [], []);
    assert.ok(await waitGone(INSTALL(), 30000));
    fs.rmSync(APPDATA_DIR(), { recursive: true, force: true });
  });

  test('the build that fits the machine, and EstimatedSize from its payload', async () => {
    const cases = [
      ['64-bit Windows', {}, 'x64'],
      ['64-bit Windows, lower case', { PROCESSOR_ARCHITECTURE: 'amd64' }, 'x64'],
      ['32-bit Windows', { PROCESSOR_ARCHITEW6432: '', PROCESSOR_ARCHITECTURE: 'x86' }, 'x86'],
      ['ARM64 Windows', { PROCESSOR_ARCHITECTURE: 'ARM64' }, 'x86'],
    ];
    for (const [name, env, arch] of cases) {
      assert.deepEqual(await setup({ answers: ['yes', 'no'], env }), [[0x24, M2], [0x34, M7]], name);
      assert.ok(installedIs(arch), `${name}: the ${arch} build`);
      const size = (await regQuery(UNINSTALL_KEY))[`HKEY_CURRENT_USER${UNINSTALL_KEY.slice(4)}`].EstimatedSize;
      assert.equal(Number(size[1]), Math.floor(Math.floor(gzSize(arch) * 5 / 2) / 1024), name);
    }
  });

  test('/uninstall in any case and position; other words install', async () => {
    const cases = [
      [['/UNINSTALL'], U1],
      [['a', '/uninstall', 'b'], U1],
      [['/Uninstall', '/uninstall'], U1],
      [['-uninstall'], M2],
      [['uninstall'], M2],
      [['/uninstall.'], M2],
      [[], M2],
    ];
    for (const [args, first] of cases) {
      const shown = await setup({ args, answers: ['no'] });
      assert.deepEqual(shown.map((m) => m[1]), [first], args.join(' '));
    }
    assert.ok(!fs.existsSync(INSTALL()), 'answering no changes nothing');
  });

  test('a program held open: M4 and the old program untouched; U2 and nothing removed', async () => {
    await setup({ answers: ['yes', 'no'] });
    fs.writeFileSync(PROGRAM(), 'the program as it was');
    const release = await hold(PROGRAM_WIN);
    try {
      const shown = await setup({ answers: ['yes', 'no'] });
      assert.equal(shown.length, 2);
      assert.deepEqual(shown[0], [0x24, M2]);
      assert.equal(shown[1][0], 0x10);
      assert.match(shown[1][1], /^Uygulama dosyası yazılamadı\.\n\nZenvar PDF şu anda açıksa kapatıp kurulumu yeniden çalıştırın\.\n\n\(.+\)$/);
      assert.equal(fs.readFileSync(PROGRAM(), 'utf8'), 'the program as it was');
      assert.ok(!yeni(), 'no .yeni left behind');

      fs.mkdirSync(APPDATA_DIR(), { recursive: true });
      assert.deepEqual(await setup({ args: ['/uninstall'], answers: ['yes', 'yes'] }), [[0x124, U1], [0x30, U2]]);
      assert.ok(fs.existsSync(START_LNK()) && fs.existsSync(DESKTOP_LNK()) && fs.existsSync(APPDATA_DIR()));
      assert.equal(Object.keys(await installedKeys()).length, 10);
    } finally {
      await release();
    }
    assert.deepEqual(await setup({ answers: ['yes', 'no'] }), [[0x24, M2], [0x34, M7]]);
    assert.ok(installedIs('x64'), 'after closing the program the setup runs through');
  });

  test('a damaged payload gives M4, leaves no .yeni and keeps the old program', async () => {
    const exe = fs.readFileSync(path.join(DIR, 'kurulum-scripted.exe'));
    for (const arch of ['x86', 'x64']) {
      const gz = appBuild(arch);
      const at = exe.indexOf(gz.subarray(0, 64));
      assert.ok(at > 0, `${arch} payload found in the setup`);
      exe[at + Math.floor(gz.length / 2)] ^= 0x55;
    }
    const damaged = path.join(tmp, 'damaged.exe');
    fs.writeFileSync(damaged, exe);
    fs.mkdirSync(INSTALL(), { recursive: true });
    fs.writeFileSync(PROGRAM(), 'the program as it was');
    assert.deepEqual(await setup({ exe: damaged, answers: ['yes'] }),
      [[0x24, M2], [0x10, M4('kurulum dosyasındaki uygulama paketi bozuk')]]);
    assert.equal(fs.readFileSync(PROGRAM(), 'utf8'), 'the program as it was');
    assert.ok(!yeni());
    assert.ok(!fs.existsSync(UNINSTALLER()), 'the install stops at the program');
  });

  test('M6 lists all three warnings; every key is still attempted', async () => {
    await regAdd(WV2_HKCU, 'EBWebView', 'REG_SZ', runtimeFolder('120.0.2210.91'));
    // No lasting key can be made below a volatile one: row 6 fails, row 7
    // (a sibling) is still written.
    await regAdd(APP_KEY, null);
    const r = await wine(process.env.ZV_WINTOOL, 'volatile', APP_KEY.slice(5) + '\\shell');
    assert.equal(r.code, 0, r.err);
    const shown = await setup({ answers: ['yes', 'no'], env: { APPDATA: 'C:\\nirgendwo', USERPROFILE: 'C:\\nirgendwo' } });
    assert.deepEqual(shown, [[0x24, M2], [0x44, `${M6_HEAD}\n\nNot: Başlat menüsü kısayolu oluşturulamadı; Masaüstü kısayolu oluşturulamadı; Bazı kayıt defteri girdileri yazılamadı.${M6_TAIL}`]]);
    const keys = await installedKeys();
    assert.deepEqual(keys[`HKEY_CURRENT_USER${APP_KEY.slice(4)}\\SupportedTypes`], { '.pdf': ['REG_SZ', ''] });
    assert.equal(keys[`HKEY_CURRENT_USER${APP_KEY.slice(4)}\\shell\\open\\command`], undefined);
    assert.ok(keys[`HKEY_CURRENT_USER${TYPE_KEY.slice(4)}\\shell\\open\\command`]);
  });

  test('WebView2: channels, both hives, and what counts as a runtime', async () => {
    const v120 = runtimeFolder('120.0.2210.91');
    const x86Only = runtimeFolder('121.0.2277.83', 'x86');
    const cases = [
      ['none', [], 0x34],
      ['current user only', [[WV2_HKCU, 'REG_SZ', v120]], 0x44],
      ['machine-wide, 32-bit view', [[WV2_HKLM32, 'REG_SZ', v120]], 0x44],
      ['beta channel only', [[WV2_BETA_HKCU, 'REG_SZ', v120]], 0x44],
      ['empty, then a number', [[WV2_HKLM32, 'REG_SZ', ''], [WV2_HKCU, 'REG_DWORD', '1']], 0x34],
      ['a key without the value', [[WV2_HKLM32, null]], 0x34],
      ['a folder without the library', [[WV2_HKCU, 'REG_SZ', `${WV2_APP}\\122.0.2365.16`]], 0x34],
      ['only the library of the other architecture', [[WV2_HKCU, 'REG_SZ', x86Only]], 0x34],
      ['a runtime too old', [[WV2_HKCU, 'REG_SZ', runtimeFolder('98.0.1108.62')]], 0x34],
    ];
    for (const [name, values, flags] of cases) {
      for (const k of [WV2_HKLM32, WV2_HKCU, WV2_BETA_HKCU]) await regDelete(k);
      for (const [key, type, data] of values) await regAdd(key, type && 'EBWebView', type, data);
      const shown = await setup({ answers: ['yes', 'no'] });
      assert.equal(shown[1][0], flags, name);
      if (flags === 0x44) assert.equal(shown[1][1], M6_HEAD + M6_TAIL, name);
    }
  });

  test('uninstall: no LOCALAPPDATA, answered no, no data folder, data kept on no', async () => {
    await setup({ answers: ['yes', 'no'] });
    assert.deepEqual(await setup({ args: ['/uninstall'], answers: ['yes', 'yes'], env: { LOCALAPPDATA: '' } }), [[0x10, M1]]);
    assert.deepEqual(await setup({ args: ['/uninstall'], answers: ['no'] }), [[0x124, U1]]);
    assert.ok(fs.existsSync(PROGRAM()) && fs.existsSync(START_LNK()));
    assert.equal(Object.keys(await installedKeys()).length, 10);

    // Without an app data folder U3 is not asked.
    assert.deepEqual(await setup({ args: ['/uninstall'], answers: ['yes'] }), [[0x124, U1], [0x40, U4]]);
    assert.ok(!fs.existsSync(PROGRAM()));
    assert.ok(await waitGone(INSTALL(), 30000));

    await setup({ answers: ['yes', 'no'] });
    fs.mkdirSync(path.join(APPDATA_DIR(), 'notlar'), { recursive: true });
    fs.writeFileSync(path.join(APPDATA_DIR(), 'notlar', 'f1.json'), '{"v":1}');
    assert.deepEqual(await setup({ args: ['/uninstall'], answers: ['yes', 'no'] }), [[0x124, U1], [0x124, U3], [0x40, U4]]);
    assert.equal(fs.readFileSync(path.join(APPDATA_DIR(), 'notlar', 'f1.json'), 'utf8'), '{"v":1}');
    assert.ok(await waitGone(INSTALL(), 30000));
  });
});
