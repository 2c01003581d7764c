// The page's side of the close handshake: the host runs window.zvClose when
// the window is asked to close and destroys it once `quit` arrives (or its
// own timer runs out).
import { post } from '../ui/api.js';
import { busy } from '../ui/notices.js';
import { S, D } from '../records.js';
import { saveState, touchRecent } from '../persist/state.js';
import { saveNotes } from '../persist/notes.js';
import { untilSaved } from '../persist/unsaved.js';
import { picturesWritten } from '../view/pictures.js';
import { commitText } from '../text/text.js';
import { hasInk } from '../copies/build.js';
import { exportPdf } from '../copies/save.js';

const BUSY = 'Kaydediliyor…';

const ack = () => post('closeack').catch(() => {});

// Notes, then recent entry and settings, the pictures of the ink on screen,
// then the copy when one is due. Notes that cannot be written hold the
// close until they are or the user lets them go; any other failure ends
// the saving, and closing goes on regardless.
async function saveAll() {
  commitText();
  if (D) {
    // Scheduling before flushing makes the flush wait for any write still
    // in flight, so the last body below cannot be overtaken by an older one.
    saveNotes();
    await saveNotes.flush();
    if (!(await saveNotes.now())) {
      if (await untilSaved(D, 'close', ack) === 'dropped') return;
      busy(BUSY);
    }
    touchRecent();
  }
  await saveState.flush();
  await picturesWritten();
  if (D && S.set.autoCopy && D.exportDirty && hasInk()) await exportPdf(true);
}

export async function zvClose() {
  // Tells the host the page is alive, which lengthens its wait.
  try { await post('closeack'); } catch (e) { /* the host's short timer stands */ }
  // Stays up until the window goes.
  busy(BUSY);
  try { await saveAll(); } catch (e) { /* closing must not fail */ }
  post('quit').catch(() => {});
}
