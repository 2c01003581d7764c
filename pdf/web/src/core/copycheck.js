// What the annotated copy may be made from, and whether a copy that was
// made shows what was drawn into it. Pure: the facts come from PDF.js.

// Permission bit of the P entry of an encrypted PDF (as PDF.js lists them):
// changing the document's content other than through annotations, forms
// and page assembly.
export const MODIFY_CONTENTS = 8;

// Why no copy can be made of a source: 'locked' when its owner forbids
// changing its content, 'encrypted' when it is encrypted but changes are
// allowed, null when it is not encrypted. The copy library keeps an
// encrypted file's strings and streams as they are and adds its own content
// unencrypted, so no encrypted source gives a readable copy; the two cases
// differ only in what the user is told.
export function restriction(encrypted, perms) {
  if (!encrypted) return null;
  return Array.isArray(perms) && !perms.includes(MODIFY_CONTENTS) ? 'locked' : 'encrypted';
}

const sameMatrix = (a, m) => Array.isArray(a) && a.length === 6 && a.every((v, i) => Math.abs(v - m[i]) < 1e-5);

// Whether a page's operator list (PDF.js: fnArray, argsArray, and its OPS
// codes) holds the page's ink as written: the transform m that opens it,
// then at least `paths` strokes and, when pictures were placed, a picture.
// A stream that a reader cannot decode or parse shows up as ink missing.
export function inkShown(list, OPS, m, paths, pictures) {
  const { fnArray: fn, argsArray: args } = list;
  const at = fn.findIndex((op, i) => op === OPS.transform && sameMatrix(args[i], m));
  if (at < 0) return false;
  const images = [OPS.paintImageXObject, OPS.paintInlineImageXObject,
    OPS.paintInlineImageXObjectGroup, OPS.paintImageXObjectRepeat];
  let strokes = 0, shown = 0;
  for (let i = at + 1; i < fn.length; i++) {
    if (fn[i] === OPS.stroke) strokes++;
    else if (images.includes(fn[i])) shown++;
  }
  return strokes >= paths && (pictures === 0 || shown > 0);
}
