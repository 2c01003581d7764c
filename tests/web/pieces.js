// The reference the copy's strokes are checked against: the canvas drawing
// of an item, except that a pressure stroke, which the canvas fills as the
// outline of its pieces, is drawn as those pieces of stroke.js stroked one
// by one at their widths (the centre lines and widths the copy writes).
import { drawItem } from '../../pdf/web/src/core/ink.js';
import { pressureDrawn, eachPiece } from '../../pdf/web/src/core/stroke.js';
import { valuesOf } from '../../pdf/web/src/core/points.js';

export function drawPieces(ctx, it) {
  if (!pressureDrawn(it)) { drawItem(ctx, it); return; }
  eachPiece(valuesOf(it.p), it.d, it.w, true, (g, curve, cw) => {
    ctx.lineWidth = cw;
    ctx.beginPath();
    ctx.moveTo(g[0], g[1]);
    if (curve) ctx.quadraticCurveTo(g[2], g[3], g[4], g[5]);
    else ctx.lineTo(g[4], g[5]);
    ctx.stroke();
  });
}
