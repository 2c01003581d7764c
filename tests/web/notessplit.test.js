// A notes file read as it arrives gives JSON.parse's record, or says it is
// not of the usual shape; its lists' texts hash as JSON.stringify's do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { splitNotes, textHash } from '../../pdf/web/src/core/notessplit.js';

const put = (o, k, v) => Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
const stroke = (x) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p: [x, 1.5, 0.25, -0, 2e-7, 1] });

// Reads `text` in chunks of the sizes `cuts` gives in turn (parts of at
// most 3 items or 40 characters): the record as the page puts it
// together, and each list's text as the sink heard it; false for an odd one.
async function readBack(text, cuts = [7, 1, 64, 3]) {
  let at = 0, n = 0;
  const next = async () => {
    if (at >= text.length) return n++ % 2 ? null : '';
    const c = text.slice(at, at + cuts[n++ % cuts.length]);
    at += c.length;
    return c;
  };
  const ann = {}, texts = {}, heads = [];
  const sink = {
    annStart: (h) => heads.push(h),
    part(k, items, first) {
      if (first) put(ann, k, items);
      else ann[k].push(...items);
    },
    chars(k, s) { put(texts, k, (Object.hasOwn(texts, k) ? texts[k] : '') + s); },
    value: (k, v) => put(ann, k, v),
  };
  const r = await splitNotes(next, sink, 3, 40);
  if (!r) return false;
  if (r.ann) r.head.ann = ann;
  return { rec: r.head, texts, heads };
}

test('records of the usual shape come back as JSON.parse gives them, their lists as written', async () => {
  const list = Array.from({ length: 11 }, (_, i) => stroke(i));
  const cases = [
    JSON.stringify({ v: 1, name: 'Ders "1" \\ ığü\u2028\ud83d\ude00 [{', order: ['b1'], ann: { b1: list, b2: [] } }),
    // Numeric-looking and "__proto__" keys, members after ann, odd values.
    '{"ann":{"2":"not a list","__proto__":[{"t":"s","p":[1,2]}],"x":[null,7,{"t":"zz","q":"]}\\""},[[]],true,-1500.5]},"__proto__":{"a":1},"v":1}',
    ' \n{ "v" : 1 ,\t"ann" : { "b1" : [ 1 , {"a" : [ ] } ] , "b2":{}} } \r\n',
    '{}', '{"v":1}', '{"ann":{}}',
    // Short lists side by side, items that are not objects, objects in lists
    // in items, and "},{" and "}]" inside strings and nested values.
    JSON.stringify({ ann: { a: [stroke(1)], b: [stroke(2), stroke(3)], c: [1, 2, 3, 'x'.repeat(50), 4, stroke(4), 5], d: [{ q: [{ r: 1 }, { r: 2 }] }, { tx: '},{"t":1}]' }, stroke(5), { tx: '}]' }], e: [[{ a: 1 }, { b: 2 }], stroke(6)] } }),
  ];
  for (const text of cases) {
    for (const cuts of [[1], [5, 2], [1e6]]) {
      const got = await readBack(text, cuts);
      assert.ok(got, text);
      assert.deepEqual(got.rec, JSON.parse(text));
      const ann = JSON.parse(text).ann || {};
      for (const k of Object.keys(ann)) {
        if (!Array.isArray(ann[k])) continue;
        assert.equal(got.texts[k].replace(/\s/g, ''), JSON.stringify(ann[k]).replace(/\s/g, ''));
      }
    }
  }
  const got = await readBack(cases[0]);
  assert.deepEqual(got.heads.map((h) => JSON.parse('{' + h + '}')), [{ v: 1, name: JSON.parse(cases[0]).name, order: ['b1'] }],
    'the members before ann are known when it begins');
  assert.equal(got.texts.b1, JSON.stringify(list), 'a compact list is heard exactly as written');
});

test('any other shape, a repeated key or a syntax error anywhere answers false', async () => {
  const odd = [
    '', ' ', '[]', '5', 'null', '{"ann":[1]}', '{"ann":null}', '{"ann":{"a":[1],"a":[2]}}', '{"ann":{},"ann":{}}',
    '{"ann":{"a":[1,2', '{"ann":{"a":[1,]}}', '{"ann":{"a":[,1]}}', '{"ann":{"a":[1 2]}}', '{"ann":{"a":[1]}}}',
    '{"a":1}x', '{"a":tru}', '{"a":1,}', '{"a" 1}', '{"ann":{"a":[{"b":1]}]}}', '{"ann":{"a":["\\"]}}', '{"a":"x\n"}',
  ];
  for (const text of odd) assert.equal(await readBack(text), false, JSON.stringify(text));
});

test('a text hashes alike however it is cut, and differs when one character does', () => {
  const t = JSON.stringify(Array.from({ length: 50 }, (_, i) => stroke(i)));
  const whole = textHash();
  whole.add(t);
  const pieces = textHash();
  for (let a = 0; a < t.length; a += 37) pieces.add(t.slice(a, a + 37));
  assert.equal(pieces.end(), whole.end());
  const other = textHash();
  other.add(t.replace('2.4', '2.5'));
  assert.notEqual(other.end(), whole.end());
});
