import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { I, svg } from '../../pdf/web/src/ui/icons.js';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../pdf/web');
const EMPTY = '<svg viewBox="0 0 24 24" aria-hidden="true"></svg>';

// Every icon the tool bar, the menu, the welcome screen and the option
// buttons draw.
const NEEDED = [
  'pen', 'hl', 'pencil', 'eraser', 'laser', 'shape', 'text', 'hand', 'undo', 'redo',
  'open', 'save', 'grid', 'left', 'right', 'up', 'down', 'minus', 'plus', 'search',
  'full', 'more', 'x', 'file', 'board', 'rotate', 'trash', 'image', 'print', 'pageplus',
  'info', 'line', 'arrow', 'rect', 'ell', 'broom',
];

test('every icon the page asks for has a drawing', () => {
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  const hooks = [...html.matchAll(/data-i="([^"]*)"/g)].map((m) => m[1]);
  assert.ok(hooks.includes('pen') && hooks.includes('more'), 'the tool bar carries its icon hooks');
  // Literal names passed to svg() anywhere in the page script.
  const src = path.join(web, 'src');
  const files = fs.readdirSync(src, { recursive: true }).filter((f) => f.endsWith('.js'));
  const calls = files
    .flatMap((f) => [...fs.readFileSync(path.join(src, f), 'utf8').matchAll(/\bsvg\('([^']+)'\)/g)].map((m) => m[1]));
  assert.ok(calls.includes('open'), 'svg() calls inside the folders are found');
  for (const name of new Set([...NEEDED, ...hooks, ...calls])) {
    assert.ok(Object.prototype.hasOwnProperty.call(I, name), `no drawing for "${name}"`);
    assert.notEqual(svg(name), EMPTY, name);
  }
});

test('svg wraps a drawing and draws nothing for unknown names', () => {
  assert.equal(svg('x'), `<svg viewBox="0 0 24 24" aria-hidden="true">${I.x}</svg>`);
  // Names that exist on every object must not leak "[object Object]" or code.
  for (const name of ['nope', '', undefined, null, 'constructor', '__proto__', 'toString', 'hasOwnProperty']) {
    assert.equal(svg(name), EMPTY, String(name));
  }
});

test('drawings are plain strokes on the 24 x 24 grid', () => {
  for (const [name, body] of Object.entries(I)) {
    const tags = [...body.matchAll(/<(\/?)([a-z]+)([^>]*)>/g)];
    assert.ok(tags.length > 0, name);
    for (const [, close, tag, attrs] of tags) {
      assert.equal(close, '', `${name}: only self-closing shapes`);
      assert.ok(['path', 'circle', 'rect', 'ellipse'].includes(tag), `${name}: <${tag}>`);
      assert.ok(attrs.trim().endsWith('/'), `${name}: <${tag}> is closed`);
      // Colour, fill and stroke width come from the style sheet.
      assert.doesNotMatch(attrs, /\b(fill|stroke|style|class|on\w+)=/, `${name}: ${attrs}`);
    }
    for (const [, k, v] of body.matchAll(/\b(cx|cy|x|y|width|height|r|rx|ry)="([^"]+)"/g)) {
      const n = Number(v);
      assert.ok(n >= 0 && n <= 24, `${name}: ${k}=${v}`);
    }
    // Absolute path coordinates stay on the grid (relative steps are small by construction).
    for (const [, d] of body.matchAll(/\bd="([^"]+)"/g)) {
      assert.match(d, /^M/, `${name}: path starts with an absolute move`);
      for (const [, nums] of d.matchAll(/([MLHVCSA])([^a-zA-Z]*)/g)) {
        for (const s of nums.match(/-?\d*\.?\d+/g) || []) {
          const n = Number(s);
          assert.ok(n >= 0 && n <= 24, `${name}: ${d}`);
        }
      }
    }
  }
});
