// The box index finds what a walk over the whole list finds, through every
// kind of list change, and when told what an eraser sample changed, and
// tells where the items an earlier search found are now; the eraser over only the nearby items erases as the
// whole-list eraser does; long strokes in pieces trace the one-path curve.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BoxIndex } from '../../pdf/web/src/core/boxes.js';
import { eraseList, eraseNear } from '../../pdf/web/src/core/edits.js';
import {
  paintBox, pathUniform, pieceCount, drawPiece, drawItem, LONG_PTS, PIECE_PTS,
} from '../../pdf/web/src/core/ink.js';

function rng(seed) {
  let s = seed;
  return () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
}

function items(n, rnd) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const x = rnd() * 500, y = rnd() * 500, k = i % 5;
    if (k === 3) out.push({ t: 'sh', k: 'arrow', a: [x, y, x + 30, y + 10], c: '#ff0000', w: 3 });
    else if (k === 4) out.push({ t: 't', x, y, s: 12, c: '#0000ff', tx: 'ab\nc' });
    else {
      const p = [];
      for (let j = 0; j < 6; j++) p.push(x + rnd() * 40, y + rnd() * 40, rnd());
      out.push({ t: 's', tool: k ? 'hl' : 'pen', c: '#111111', w: 2 + k, d: k ? 2 : 3, p: k ? p.filter((_, q) => q % 3 !== 2) : p });
    }
  }
  return out;
}

const meets = (b, q) => b && b[0] <= q[2] && b[2] >= q[0] && b[1] <= q[3] && b[3] >= q[1];

function checkSearch(ix, list, rnd) {
  for (let t = 0; t < 20; t++) {
    const x = rnd() * 500, y = rnd() * 500, q = [x, y, x + rnd() * 80, y + rnd() * 80];
    const want = list.map((it, i) => [it, i]).filter(([it]) => meets(paintBox(it), q));
    const got = ix.search(...q).map((e) => [e.it, e.i]);
    assert.deepEqual(got, want);
  }
}

// Entries a search found before a change, asked for again after it: the
// item's entry at its new position, or null once the item has left the list.
function checkCurrent(ix, before, list) {
  for (const e of before) {
    const c = ix.current(e);
    if (c) assert.equal(list[c.i], e.it);
    else assert.ok(!list.includes(e.it));
  }
}

test('the index follows appends, removals from the end, new lists and damaged items', () => {
  const rnd = rng(3);
  const ix = new BoxIndex();
  let list = items(200, rnd);
  const kept = list.slice(10);
  const steps = [
    () => { list.push(...items(5, rnd)); },                           // appended in place
    () => { list.length -= 3; },                                      // taken off the end
    () => { list = list.filter((_, i) => i % 7); },                   // erased: a new list
    () => { list = list.slice(0, 50).concat(items(3, rnd), list.slice(50)); }, // pieces in the middle
    () => { list = list.concat([list[10], { t: 'zz' }, null]); },     // a repeat and unreadable items
    () => { list.splice(20, 1); list = list.slice(); },               // removed from the middle
    () => { const back = list.slice(0, 30).reverse(); list = back.concat(list.slice(30)); }, // reordered
    () => { list = kept; },                                           // an older list back (undo)
    () => { list = items(300, rnd); },                                // another page: rebuilt
    () => { list = []; },
  ];
  ix.sync(list);
  checkSearch(ix, list, rnd);
  for (const step of steps) {
    const before = ix.search(0, 0, 600, 600);
    step();
    ix.sync(list);
    checkSearch(ix, list, rnd);
    checkCurrent(ix, before, list);
  }
});

test('an index made a part at a time serves before it is complete and once it is', () => {
  const rnd = rng(4);
  const list = items(4500, rnd);
  const ix = new BoxIndex();
  let calls = 0;
  assert.equal(ix.prepare(list, () => calls++ < 1), false);
  assert.ok(ix.ents.length > 0 && ix.ents.length < list.length);
  checkSearch(ix.sync(list), list, rnd);
  const other = new BoxIndex();
  assert.equal(other.prepare(list, () => true), true);
  checkSearch(other.sync(list), list, rnd);
});

test('erasing several samples over the nearby items gives what erasing sample by sample over the whole list gives', () => {
  const rnd = rng(9);
  let list = items(300, rnd);
  const ix = new BoxIndex();
  for (let t = 0; t < 120; t++) {
    // One to six samples along a short path, as one input event brings them.
    let x = rnd() * 540, y = rnd() * 540;
    const r = 2 + rnd() * 20, fine = t % 2 === 0, samples = [];
    for (let n = 1 + (t % 6); n > 0; n--) {
      samples.push({ x, y, r });
      x += (rnd() - 0.5) * 30; y += (rnd() - 0.5) * 30;
    }
    let want = list;
    for (const s of samples) want = eraseList(want, s.x, s.y, s.r, fine) || want;
    const xs = samples.map((s) => s.x), ys = samples.map((s) => s.y);
    const box0 = [Math.min(...xs) - r, Math.min(...ys) - r, Math.max(...xs) + r, Math.max(...ys) + r];
    const near = ix.sync(list).search(...box0);
    const got = eraseNear(list, near, samples, fine);
    assert.deepEqual(got ? got.out : list, want);
    if (!got) continue;
    for (const it of got.gone) assert.ok(list.includes(it) && !got.out.includes(it));
    // Told what changed, the index finds what one built afresh finds, at the same positions.
    const before = ix.search(...box0);
    if (t % 3) ix.replaced(list, got.out, got.changed);
    list = got.out;
    checkCurrent(ix.sync(list), before, list);
    const q = [rnd() * 400, rnd() * 400];
    const box = [q[0], q[1], q[0] + 150, q[1] + 150];
    const seen = (x) => x.search(...box).map((e) => [e.it, e.i]);
    assert.deepEqual(seen(ix.sync(list)), seen(new BoxIndex().sync(list)));
    // The entries of replaced items, taken out of the tree between frames.
    if (t % 5 === 0) {
      assert.ok(ix.bury(() => true));
      assert.equal(ix.tree.all().length, ix.ents.filter(Boolean).length);
    }
  }
});

// A recording context: path calls in order, each stroke with its width.
function rec() {
  const ops = [];
  const ctx = { ops, lineWidth: 1, globalAlpha: 1 };
  for (const m of ['beginPath', 'moveTo', 'lineTo', 'quadraticCurveTo', 'arc']) ctx[m] = (...a) => ops.push([m, ...a]);
  ctx.stroke = () => ops.push(['stroke', ctx.lineWidth]);
  ctx.fill = () => ops.push(['fill']);
  return ctx;
}
const curve = (ops) => ops.filter((o) => o[0] === 'quadraticCurveTo' || o[0] === 'lineTo');

test('a long stroke drawn in pieces follows the curve of the whole stroke', () => {
  const rnd = rng(5);
  const n = LONG_PTS + 777;
  const p2 = [], p3 = [];
  for (let i = 0; i < n; i++) {
    const x = rnd() * 900, y = rnd() * 500;
    p2.push(x, y);
    p3.push(x, y, rnd());
  }
  const uni = { t: 's', tool: 'hl', c: '#ffde4d', w: 16, d: 2, p: p2 };
  assert.equal(pieceCount(uni), Math.ceil((n - 1) / PIECE_PTS));
  const one = rec();
  pathUniform(one, p2, 2);
  const parts = rec(), st = {};
  for (let j = 0; j < pieceCount(uni); j++) drawPiece(parts, uni, j, st);
  assert.deepEqual(curve(parts.ops), curve(one.ops));
  assert.equal(parts.ops.filter((o) => o[0] === 'stroke').length, pieceCount(uni));
  // A pressure stroke: its filled runs, one run a piece, as drawn whole.
  const pen = { t: 's', tool: 'pen', c: '#111111', w: 2, d: 3, p: p3 };
  assert.equal(pieceCount(pen), Math.ceil(n / 32));
  const byRun = rec(), s0 = {};
  for (let j = 0; j < pieceCount(pen); j++) drawPiece(byRun, pen, j, s0);
  const drawn = rec();
  drawItem(drawn, pen);
  assert.deepEqual(byRun.ops, drawn.ops);
  // An ordinary stroke is one piece.
  assert.equal(pieceCount({ ...uni, p: p2.slice(0, 2 * LONG_PTS) }), 1);
});

test('paint boxes hold the widest line, the arrow head and the text', () => {
  const pen = { t: 's', tool: 'pen', c: '#111111', w: 10, d: 3, p: [0, 0, 1, 100, 0, 1] };
  assert.deepEqual(paintBox(pen), [-8, -8, 108, 8]);
  const arrow = { t: 'sh', k: 'arrow', a: [0, 0, 100, 0], c: '#111111', w: 1 };
  assert.deepEqual(paintBox(arrow), [-9.5, -9.5, 109.5, 9.5]);
  assert.equal(paintBox({ t: 'zz' }), null);
});

test('drawing within a box skips only runs that lie wholly outside it, widths carried on', async () => {
  const { drawWithin } = await import('../../pdf/web/src/core/ink.js');
  const rnd = rng(11);
  const p = [];
  for (let i = 0; i < 200; i++) p.push(i * 10, 50 + rnd() * 20, rnd());
  const it = { t: 's', tool: 'pen', c: '#111111', w: 3, d: 3, p };
  const all = rec();
  drawItem(all, it);
  // The kept runs are filled exactly as in the whole drawing, widths included.
  const fills = (ops) => {
    const out = [];
    let cur = [];
    for (const o of ops) { cur.push(o); if (o[0] === 'fill') { out.push(JSON.stringify(cur)); cur = []; } }
    return out;
  };
  const whole = fills(all.ops);
  assert.equal(whole.length, 7);
  for (const [b, want] of [[[1000, 0, 1050, 100], 1], [[310, 0, 330, 100], 2], [[0, 200, 2000, 300], 0]]) {
    const part = rec();
    drawWithin(part, it, [b], null, null);
    const kept = fills(part.ops);
    assert.equal(kept.length, want, `box ${b}`);
    for (const c of kept) assert.ok(whole.includes(c));
  }
});
