// A PDF's notes follow the file, not only its path. The host reads the
// file's fingerprint, which every notes write records; a PDF opened under
// an id that has no notes yet takes over those of the same file from where
// it was before (moved to another folder, a stick mounted elsewhere). A
// copy of a file still at its place starts clean.
import { enc, isObj } from '../core/util.js';
import { api } from '../ui/api.js';
import { toast } from '../ui/notices.js';

export const MSG_MOVED = 'Bu dosya taşınmış; çizimleri eski yerinden alındı: ';

// The fingerprint of the PDF at `path` (fp, undefined when the host could
// not read one) and, when its notes were just taken over, the path the
// file was moved from (from). Any failure gives {}: the document opens as
// it would without this.
export async function followNotes(path, id, old) {
  try {
    const r = await api('moved?path=' + enc(path) + '&id=' + id + (old ? '&old=' + old : ''));
    if (!r.ok) return {};
    const j = await r.json();
    if (!isObj(j)) return {};
    return {
      fp: isObj(j.fp) ? j.fp : undefined,
      from: typeof j.from === 'string' ? j.from : null,
    };
  } catch (e) {
    return {};
  }
}

// Says where the ink of the document just opened came from.
export function tellFollowed(f) {
  if (f.from) toast(MSG_MOVED + f.from);
}
