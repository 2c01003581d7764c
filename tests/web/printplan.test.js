// What a print is made of: the owner's printing right, a page's ink in
// layers of one blending, and the plan text the host parses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { printRight, inkLayers, planText, PRINT, PRINT_HIGH } from '../../pdf/web/src/core/printplan.js';

test('printRight: printing forbidden, allowed coarse only, allowed', () => {
  const cases = [
    [false, null, 'full'],
    [false, [], 'full'],                                   // not encrypted: the list means nothing
    [true, null, 'full'],                                  // no usable P entry
    [true, [PRINT, 16, PRINT_HIGH], 'full'],               // qpdf --modify=none
    [true, [PRINT, 16], 'low'],                            // qpdf --print=low
    [true, [16, 32, PRINT_HIGH], 'none'],                  // high quality without printing at all is no right
    [true, [], 'none'],                                    // qpdf --print=none
  ];
  for (const [encrypted, perms, want] of cases) {
    assert.equal(printRight(encrypted, perms), want, JSON.stringify([encrypted, perms]));
  }
});

const pen = (c) => ({ t: 's', tool: 'pen', c, w: 3, d: 2, p: [1, 2, 3, 4] });
const hl = (c) => ({ t: 's', tool: 'hl', c, w: 14, d: 2, p: [1, 2, 3, 4] });
const shape = { t: 'sh', k: 'rect', c: '#102030', w: 2, a: [1, 2, 30, 40] };
const text = { t: 't', x: 4, y: 5, s: 20, c: '#000000', tx: 'Ödev' };

test('inkLayers: runs of the same blending in list order; what cannot be drawn is left out', () => {
  const kinds = (items) => inkLayers(items).map((l) => [l.multiply, l.items.map((it) => it.c)]);
  assert.deepEqual(kinds([]), []);
  assert.deepEqual(kinds(undefined), []);
  assert.deepEqual(kinds([pen('#aa0000'), shape, text]), [[false, ['#aa0000', '#102030', '#000000']]]);
  // A pen stroke over a highlight stays over it: three layers, not two.
  assert.deepEqual(kinds([pen('#aa0000'), hl('#ffd001'), hl('#ffd002'), pen('#bb0000')]),
    [[false, ['#aa0000']], [true, ['#ffd001', '#ffd002']], [false, ['#bb0000']]]);
  assert.deepEqual(kinds([{ t: 's', tool: 'pen', c: '#dd0000', w: 3, d: 2, p: [1] }, hl('#ffd000')]), [[true, ['#ffd000']]]);
});

test('planText: pages in order, runs of pages without ink shortened, blank pages by size, a mark per layer', () => {
  const cases = [
    [[{ src: 1, layers: [] }], '1'],
    [[1, 2, 3, 4].map((src) => ({ src, layers: [] })), '1-4'],
    [[{ src: 1, layers: [] }, { src: 2, layers: [false, true] }, { src: 3, layers: [] }, { src: 4, layers: [] }], '1,2+*,3-4'],
    [[{ src: 1, layers: [] }, { src: 0, w: 595.276, h: 841.89, layers: [] }, { src: 2, layers: [] }], '1,b595.28x841.89,2'],
    [[{ src: 0, w: 800, h: 600, layers: [true] }, { src: 0, w: 800, h: 600, layers: [] }], 'b800x600*,b800x600'],
    // A run is only of neighbours: page 5 after page 3 starts a new one.
    [[{ src: 3, layers: [] }, { src: 5, layers: [] }, { src: 6, layers: [] }], '3,5-6'],
  ];
  for (const [pages, want] of cases) assert.equal(planText(pages), want, JSON.stringify(pages));
});
