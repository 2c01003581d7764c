// The notes worker's reading, run against a stand-in host: the record the
// page puts together is JSON.parse's, in parts or read whole; a reply that
// breaks off, or a worker that throws, leaves the revision unknown, while a
// whole reply that cannot be read keeps it; kept pictures come only for
// exactly their list and the drawing of now.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readNotesJob, notesCollector, PART_ITEMS } from '../../pdf/web/src/core/notesread.js';
import { textHash } from '../../pdf/web/src/core/notessplit.js';
import { pictureFile } from '../../pdf/web/src/core/picturefile.js';
import { DRAWING_VERSION } from '../../pdf/web/src/core/ink.js';
import { Cents, Points } from '../../pdf/web/src/core/points.js';

const REV = 'a1b2c3d4e5f60718';
const stroke = (i) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 3, p: [i, i + 0.5, 0.25, i + 1, i + 2, 0.75] });
const odd = (i) => ({ t: 's', tool: 'pen', c: '#111111', w: 2.4, d: 2, p: [i + 1e-9, 2] });
const record = (ann) => ({ v: 1, name: 'Tahta', path: null, rot: 90, order: ['b1', 'b2'], blanks: { b1: { w: 960, h: 540 } }, ann });

// A reply whose body comes in chunks of `chunk` characters and, with `cut`,
// breaks off after that many characters, as a connection closed early does.
function reply(text, { cut = -1, chunk = 5000, status = 200 } = {}) {
  const end = cut >= 0 ? cut : text.length;
  let at = 0;
  const body = new ReadableStream({
    pull(c) {
      if (at >= end) {
        if (cut >= 0) c.error(new TypeError('network error'));
        else c.close();
        return;
      }
      c.enqueue(new TextEncoder().encode(text.slice(at, Math.min(end, at + chunk))));
      at += chunk;
    },
  });
  return new Response(body, { status, headers: { ETag: '"' + REV + '"' } });
}

// Runs one read against a host whose notes reads are answered by `notes(n)`
// (n: 0 for the first read, 1 for the second) and whose pictures by `pics`;
// gives what the page puts together and the messages in their order.
async function read(notes, { pics = {}, heavy = 1e9, near = 0, post } = {}) {
  const got = notesCollector();
  const msgs = [];
  let n = 0;
  const io = {
    fetch: async (p) => {
      if (p.startsWith('notes?')) return notes(n++);
      const k = new URLSearchParams(p.split('?')[1]).get('p');
      return pics[k] ? new Response(pics[k]) : new Response('yok', { status: 404 });
    },
    post: (m, transfer) => {
      if (post) post(m);
      msgs.push(m);
      got.on(structuredClone(m, { transfer }));
    },
  };
  await readNotesJob({ id: 'bx', heavy, near }, io);
  return { ...got.result(), msgs, reads: n };
}

test('a record comes back as JSON.parse gives it, in parts or read whole, at the revision read', async () => {
  const list = Array.from({ length: 2 * PART_ITEMS + 7 }, (_, i) => (i % 3 ? stroke(i) : odd(i)));
  const cases = [
    ['the usual shape, in parts', JSON.stringify(record({ b1: list, b2: [], p3: 'not a list' })), 1],
    // A duplicate page key is not of the usual shape: read again, whole.
    ['another shape, read whole', '{"v":1,"ann":{"b1":' + JSON.stringify(list) + ',"b1":[' + JSON.stringify(stroke(1)) + ']}}', 2],
    ['a page map that is no object', JSON.stringify({ v: 1, rot: 0, ann: [1, 2] }), 2],
    ['members after the page map', JSON.stringify({ ann: { b1: list.slice(0, 3) }, name: 'Sonra' }), 1],
  ];
  for (const [what, text, reads] of cases) {
    const r = await read(() => reply(text));
    assert.equal(r.reads, reads, what);
    assert.equal(r.rev, REV, what);
    assert.deepEqual(JSON.parse(JSON.stringify(r.notes)), JSON.parse(text), what);
    const b1 = r.notes.ann && r.notes.ann.b1;
    if (Array.isArray(b1) && b1.length > 3) {
      assert.ok(b1[1].p instanceof Cents && b1[0].p instanceof Points, what + ': points are the page\'s own');
      assert.ok(r.msgs.filter((m) => m.k === 'b1' && m.part).length >= 3, what + ': handed over in parts');
    }
  }
});

test('a read that does not come to its end gives no revision; a whole damaged file keeps its own', async () => {
  const text = JSON.stringify(record({ b1: Array.from({ length: 3000 }, (_, i) => stroke(i)) }));
  const cases = [
    // [what, the notes replies in turn, revision, what the page holds]
    ['both reads break off', [{ cut: 70000 }, { cut: 70000 }], '', {}],
    ['the first breaks off in the page map, the second too, early', [{ cut: 1000 }, { cut: 10 }], '', {}],
    ['the first breaks off, the second comes whole', [{ cut: 70000 }, {}], REV, JSON.parse(text)],
    ['an error reply', [{ status: 500 }], '', {}],
  ];
  for (const [what, replies, rev, notes] of cases) {
    const r = await read((n) => reply(text, replies[n]));
    assert.equal(r.rev, rev, what);
    assert.deepEqual(JSON.parse(JSON.stringify(r.notes)), notes, what);
    assert.ok(r.msgs.at(-1).end, what + ': the page hears the end');
  }
  for (const damaged of ['{"v":1,"ann":{"b1":[', 'null', '[1,2]', '']) {
    const r = await read(() => reply(damaged));
    assert.deepEqual([r.rev, r.notes], [REV, {}], JSON.stringify(damaged));
  }
  // The worker throws while handing the lists over, in parts and whole.
  let parts = 0;
  const thrown = await read(() => reply(text), { post: (m) => { if (m.part && ++parts >= 2) throw new Error('DataCloneError'); } });
  assert.equal(thrown.reads, 2);
  assert.equal(thrown.rev, '');
  assert.ok(thrown.msgs.at(-1).end);
});

test('a kept picture is handed over only for exactly its list, drawn as items are drawn now', async () => {
  const list = Array.from({ length: 40 }, (_, i) => stroke(i));
  const text = JSON.stringify(record({ b1: list, b2: list.slice(1) }));
  const hashOf = (l) => { const h = textHash(); h.add(JSON.stringify(l)); return h.end(); };
  const png = new Blob([new Uint8Array([137, 80, 78, 71])]);
  const stamp = { W: 3, H: 2, m: [1, 0, 0, 1, 0, 0] };
  const fits = pictureFile(stamp, hashOf(list), png);
  const older = new Blob([JSON.stringify({ ...stamp, v: DRAWING_VERSION - 1, h: hashOf(list) }) + '\n', png]);
  const cases = [
    ['fits its list', { b1: fits }, 1, ['b1']],
    ['kept for another list', { b2: fits }, 1, []],
    ['drawn by an older drawing', { b1: older }, 1, []],
    ['a page too light to look for', { b1: fits }, 1e6, []],
    ['no stamp line', { b1: new Blob(['x'.repeat(2000)]) }, 1, []],
  ];
  for (const [what, pics, heavy, want] of cases) {
    const r = await read(() => reply(text), { pics, heavy });
    assert.deepEqual(Object.keys(r.pics), want, what);
    assert.equal(r.rev, REV, what);
    for (const k of want) {
      assert.deepEqual({ ...r.pics[k].stamp }, { ...stamp, v: DRAWING_VERSION, h: hashOf(list) }, what);
      assert.deepEqual(new Uint8Array(await r.pics[k].png.arrayBuffer()), new Uint8Array(await png.arrayBuffer()), what);
    }
  }
});
