// Whether a copy may be made of a source, and whether a page of a finished
// copy shows its ink, from the facts PDF.js gives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { restriction, inkShown, MODIFY_CONTENTS } from '../../pdf/web/src/core/copycheck.js';

test('restriction: only an encrypted source is refused; the owner forbidding changes is told apart', () => {
  const cases = [
    [false, null, null],
    [true, [4, 16, 512, 2048], 'locked'],                 // qpdf --modify=none
    [true, [], 'locked'],
    [true, [4, MODIFY_CONTENTS, 16, 32], 'encrypted'],    // printing and copying only
    [true, [MODIFY_CONTENTS], 'encrypted'],
    [true, null, 'encrypted'],                            // no usable P entry
  ];
  for (const [encrypted, perms, want] of cases) {
    assert.equal(restriction(encrypted, perms), want, JSON.stringify([encrypted, perms]));
  }
});

// The PDF.js operator codes the check reads.
const OPS = { save: 10, restore: 11, transform: 12, stroke: 20, constructPath: 91, paintImageXObject: 85,
  paintInlineImageXObject: 86, paintInlineImageXObjectGroup: 87, paintImageXObjectRepeat: 88 };
const M = [1, 0, 0, -1, 0, 841.89];
const list = (...ops) => ({ fnArray: ops.map((o) => o[0]), argsArray: ops.map((o) => o[1] || null) });
const src = [[OPS.constructPath, [[], [], []]], [OPS.stroke], [OPS.paintImageXObject, ['img_p0_1']]];

test('inkShown: the opening transform, then enough strokes and a picture', () => {
  const ink = [[OPS.save], [OPS.transform, [1, 0, 0, -1, 0, 841.890001]], [OPS.constructPath], [OPS.stroke],
    [OPS.constructPath], [OPS.stroke], [OPS.paintInlineImageXObject, [{}]], [OPS.restore]];
  const cases = [
    ['as written', list(...src, ...ink), 2, 1, true],
    ['without pictures', list(...src, ...ink), 2, 0, true],
    ['a stroke short', list(...src, ...ink), 3, 1, false],
    ['the source\'s strokes and pictures do not count', list(...src, ...ink.slice(0, 2)), 1, 1, false],
    ['no opening transform', list(...src, ...ink.filter((o) => o[0] !== OPS.transform)), 2, 1, false],
    ['another transform', list(...src, [OPS.transform, [1, 0, 0, 1, 0, 841.89]], ...ink.slice(2)), 2, 1, false],
    ['pictures missing', list(...src, ...ink.slice(0, 6)), 2, 1, false],
    ['an empty list (the page stopped parsing)', list(), 0, 0, false],
  ];
  for (const [what, l, paths, pictures, want] of cases) {
    assert.equal(inkShown(l, OPS, M, paths, pictures), want, what);
  }
});
