// A kept picture of a page's ink, as the host keeps it beside the notes
// (`cizimler/<id>.<page key>`): one line of JSON, the stamp, then the PNG.
// The stamp says what the picture was drawn from and how: v, the drawing
// version (core/ink.js); W, H, its size in device pixels; m, the page's
// matrix; h, the hash of the text of the page list it was drawn from
// (JSON.stringify's, as the notes file holds it: core/notessplit.js
// textHash). A picture is shown only for exactly that list drawn exactly so.
// Pure: no DOM.
import { isObj } from './util.js';
import { cutDeep, NOTES_DEPTH } from './depth.js';
import { DRAWING_VERSION } from './ink.js';

// A stamp longer than this is no stamp of ours.
const STAMP_MAX = 1024;

/**
 * The picture file's bytes.
 * @param {{W: number, H: number, m: number[]}} stamp  where the picture fits
 * @param {string} h    the hash of the list's text
 * @param {Blob} png
 * @returns {Blob}
 */
export const pictureFile = (stamp, h, png) =>
  new Blob([JSON.stringify({ ...stamp, v: DRAWING_VERSION, h }) + '\n', png]);

/**
 * The picture in Blob b when it was kept for exactly the list of hash h and
 * drawn as items are drawn now: { stamp, png }; null otherwise (no file, a
 * damaged one, another list, an older drawing).
 * @param {?Blob} b
 * @param {string} h
 * @returns {Promise<?{stamp: object, png: Blob}>}
 */
export async function fitting(b, h) {
  if (!b) return null;
  const head = new Uint8Array(await b.slice(0, STAMP_MAX).arrayBuffer());
  const nl = head.indexOf(10);
  if (nl < 0) return null;
  const stamp = JSON.parse(new TextDecoder().decode(head.subarray(0, nl)));
  if (!isObj(stamp) || stamp.v !== DRAWING_VERSION || stamp.h !== h) return null;
  cutDeep(stamp, NOTES_DEPTH);
  return { stamp, png: b.slice(nl + 1, b.size, 'image/png') };
}
