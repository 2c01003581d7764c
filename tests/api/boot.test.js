// boot: the stored settings value, validated and compacted as stored; state:
// the settings file written whatever it holds.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from './harness.js';

describe('boot and state', () => {
  let srv;
  let stateFile;
  before(async () => {
    srv = await H.start();
    stateFile = path.join(srv.appdataDir, 'state.json');
  });
  after(() => srv.stop());

  const bootWith = async (content) => {
    if (content === undefined) fs.rmSync(stateFile, { force: true });
    else fs.writeFileSync(stateFile, content);
    const r = await srv.api('boot');
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], H.JSON_TYPE);
    const m = new RegExp(`^\\{"app":true,"caseSensitive":${H.CASE_SENSITIVE},"launch":\\{\\},"state":([\\s\\S]*)\\}\\n$`).exec(r.text);
    assert.ok(m, `reply form: ${JSON.stringify(r.text)}`);
    return m[1];
  };

  test('the stored value comes back compacted, keys and numbers as stored', async () => {
    const cases = [
      ['{ "v" : 2 }', '{"v":2}'],
      ['\n\t{\r\n "z" : 1 ,\n "a" : [ 1 , 2 ] }\n', '{"z":1,"a":[1,2]}'],
      ['{"n": 1.50, "e": 1E+3, "neg": -0, "big": 12345678901234567890123, "f": -0.0e-5}',
        '{"n":1.50,"e":1E+3,"neg":-0,"big":12345678901234567890123,"f":-0.0e-5}'],
      ['{"a b": " x  y ", "q": "say \\"hi\\" \\\\ \\/ \\n"}', '{"a b":" x  y ","q":"say \\"hi\\" \\\\ \\/ \\n"}'],
      ['{"dup": 1, "dup": 2}', '{"dup":1,"dup":2}'],
      ['[ true , false , null , {} , [ ] , "" ]', '[true,false,null,{},[],""]'],
      ['"just a string"', '"just a string"'],
      [' 42 ', '42'],
      ['{"tr": "Çizim ğüşıö İ"}', '{"tr":"Çizim ğüşıö İ"}'],
    ];
    for (const [stored, want] of cases) assert.equal(await bootWith(stored), want, stored);
  });

  test('<, >, &, U+2028 and U+2029 inside strings are escaped, keys included', async () => {
    const got = await bootWith('{"<k>": "a<b>&c\u2028d\u2029e"}');
    assert.equal(got, '{"\\u003ck\\u003e":"a\\u003cb\\u003e\\u0026c\\u2028d\\u2029e"}');
    assert.deepEqual(JSON.parse(got), { '<k>': 'a<b>&c\u2028d\u2029e' });
  });

  test('a missing, empty or invalid file gives null', async () => {
    const invalid = [
      undefined, '', '   ', '{"v": 2', '{"v":2} x', '{"v":2}{}', "{'v':2}", '{"v":2,}', '[1 2]',
      '{"v":01}', '{"v":.5}', '{"v":1.}', 'NaN', '{"v":Infinity}', '"\\x"', '"a\tb"', 'nul',
      '{"v":"unterminated}', '{v:2}', '\u00ef\u00bb', '['.repeat(10) + ']'.repeat(9),
      '+1', '1e', '-', '0x10', '1.5e+', '"\\u12"', '"\\uZZZZ"', 'tru', '[1,]', '{"a"}', '{"a":}', '{,}',
      '{"a":1 "b":2}', '[1]]', '{"a":1}}',
    ];
    for (const stored of invalid) assert.equal(await bootWith(stored), 'null', JSON.stringify(stored));
  });

  test('deep nesting does not crash the server', async () => {
    const depth = 100000;
    const got = await bootWith('['.repeat(depth) + ']'.repeat(depth));
    assert.ok(got === 'null' || got === '['.repeat(depth) + ']'.repeat(depth));
    const got2 = await bootWith('{"a":'.repeat(depth));
    assert.equal(got2, 'null');
    await srv.alive();
  });

  test('state stores the body byte for byte whatever the method and content', async () => {
    const bodies = [
      ['POST', '{ "v" : 2 }'],
      ['PUT', Buffer.from([0, 1, 2, 255, 10])],
      ['POST', ''],
    ];
    for (const [method, body] of bodies) {
      H.expectJSON(await srv.api('state', {}, { method, body }), 200, 'true');
      assert.ok(fs.readFileSync(stateFile).equals(Buffer.from(body)), `${method} ${JSON.stringify(body)}`);
    }
    assert.deepEqual(H.listTmp(srv.appdataDir), []);
    // boot validates what state stored.
    await srv.api('state', {}, { method: 'POST', body: '{"v": 2, "x": [1, 2.0]}' });
    H.expectJSON(await srv.api('boot'), 200, `{"app":true,"caseSensitive":${H.CASE_SENSITIVE},"launch":{},"state":{"v":2,"x":[1,2.0]}}`);
    await srv.api('state', {}, { method: 'POST', body: '{"v": ' });
    H.expectJSON(await srv.api('boot'), 200, `{"app":true,"caseSensitive":${H.CASE_SENSITIVE},"launch":{},"state":null}`);
  });

  test('state without a body writes an empty file, which boot reads as null', async () => {
    fs.writeFileSync(stateFile, '{"v":2}');
    H.expectJSON(await srv.api('state', {}, { method: 'POST' }), 200, 'true');
    assert.equal(fs.readFileSync(stateFile).length, 0);
    assert.equal(await bootWith(fs.readFileSync(stateFile)), 'null');
  });

  test('state fails with 500 in the error form when it cannot be written', async () => {
    fs.rmSync(stateFile, { force: true });
    fs.mkdirSync(path.join(stateFile, 'block'), { recursive: true });
    try {
      const r = await srv.api('state', {}, { method: 'POST', body: '{"v":2}' });
      assert.equal(r.status, 500);
      assert.equal(r.headers['content-type'], H.JSON_TYPE);
      const e = JSON.parse(r.text);
      assert.deepEqual(Object.keys(e), ['error']);
      assert.ok(e.error.length > 0);
      assert.ok(r.text.endsWith('}\n'));
      assert.ok(fs.statSync(path.join(stateFile, 'block')).isDirectory());
    } finally {
      fs.rmSync(stateFile, { recursive: true, force: true });
    }
  });
});
