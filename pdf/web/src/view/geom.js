// The open document's page geometry at its current view rotation: view
// sizes, base and view coordinates, the base canvas matrix and render scale.
import * as T from '../core/transform.js';
import { D } from '../records.js';
import { DPR, MAXPX } from './display.js';

const rot = () => (D ? D.rot : 0);

export const viewSize = (pg) => T.viewSize(pg, rot());
export const b2v = (pg, x, y) => T.b2v(pg, x, y, rot());
export const v2b = (pg, u, v) => T.v2b(pg, u, v, rot());
export const setBase = (ctx, pg, s) => T.setBase(ctx, pg, s, rot());
export const baseMatrix = (pg, s) => T.baseMatrix(pg, s, rot());

export function tScale(pg) {
  const vs = viewSize(pg);
  return T.renderScale(vs.w, vs.h, D.zoom, DPR, MAXPX);
}
