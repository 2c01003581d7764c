// A PDF's notes follow the file, not only its path. The host reads the
// file's fingerprint, which every notes write records; a PDF opened under
// an id that has no notes yet takes over those of the same file from where
// it was before (moved to another folder, a stick mounted elsewhere, or a
// copy of a file whose original is still there).
import { enc, isObj } from '../core/util.js';
import { api } from '../ui/api.js';
import { toast } from '../ui/notices.js';

export const MSG_MOVED = 'Çizimler taşınan dosyadan alındı: ';
export const MSG_COPY = 'Çizimler aynı dosyanın diğer kopyasından alındı: ';

// The fingerprint of the PDF at `path` (fp, undefined when the host could
// not read one) and, when its notes were just taken over, the earlier path
// (from) and whether the file left it (moved). Any failure gives {}: the
// document opens as it would without this.
export async function followNotes(path, id, old) {
  try {
    const r = await api('moved?path=' + enc(path) + '&id=' + id + (old ? '&old=' + old : ''));
    if (!r.ok) return {};
    const j = await r.json();
    if (!isObj(j)) return {};
    return {
      fp: isObj(j.fp) ? j.fp : undefined,
      from: typeof j.from === 'string' ? j.from : null,
      moved: j.moved !== false,
    };
  } catch (e) {
    return {};
  }
}

// Says where the ink of the document just opened came from.
export function tellFollowed(f) {
  if (f.from) toast((f.moved ? MSG_MOVED : MSG_COPY) + f.from);
}
