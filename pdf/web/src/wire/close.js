// The page's side of the close handshake: the host runs window.zvClose when
// the window is asked to close and destroys it once `quit` arrives (or its
// own timer runs out).
import { post, withFailure } from '../ui/api.js';
import { busy, modal } from '../ui/notices.js';
import { S, D } from '../records.js';
import { saveState, touchRecent } from '../persist/state.js';
import { saveNotes } from '../persist/notes.js';
import { untilSaved } from '../persist/unsaved.js';
import { picturesWritten } from '../view/pictures.js';
import { commitText } from '../text/text.js';
import { hasInk } from '../copies/build.js';
import { copyWritten, saveCopy, MSG_PDF_FAIL } from '../copies/save.js';
import { holdForClose } from '../doc/doc.js';

const BUSY = 'Kaydediliyor…';
export const MSG_NO_COPY = 'Çizimli kopya yazılmadı';
export const MSG_CLOSE = 'Kapat';

const ack = () => post('closeack').catch(() => {});

// Notes, then recent entry and settings, the pictures of the ink on screen,
// then the copy when one is due. Notes that cannot be written hold the
// close until they are or the user lets them go; a failure of the other
// steps ends them, and closing goes on regardless. The copy comes in every
// case, its drawings being on screen still: even when the notes were let
// go, it keeps them, and a copy that is not written is told.
async function saveAll() {
  holdForClose();
  commitText();
  try {
    if (D) {
      // Scheduling before flushing makes the flush wait for any write still
      // in flight, so the last body below cannot be overtaken by an older one.
      saveNotes();
      await saveNotes.flush();
      if (!(await saveNotes.now()) && await untilSaved(D, 'close', ack) !== 'dropped') busy(BUSY);
      touchRecent();
    }
    await saveState.flush();
    await picturesWritten();
  } catch (e) { /* the copy is still due */ }
  busy(BUSY);
  await copyIfDue();
}

async function copyIfDue() {
  let error, status;
  try {
    // One the teacher began just before is done first: when it failed, the
    // copy is due again.
    await copyWritten();
    if (!D || !S.set.autoCopy || !D.exportDirty || !hasInk()) return;
    ({ error, status } = await saveCopy());
  } catch (e) {
    error = MSG_PDF_FAIL;
  }
  if (error) await tell(withFailure(error, status));
}

// A copy due at closing that was not written is told as a save would tell
// it, in a dialog, since the notice bar would go with the window. The
// notes are written by now; the window goes on the button or when the
// host's wait runs out.
function tell(msg) {
  // The busy overlay lies above dialogs and would take the button's click.
  busy();
  return new Promise((resolve) => {
    modal('<h2>' + MSG_NO_COPY + '</h2><p class="sub"></p>', [[MSG_CLOSE, resolve, true]], { stay: true });
    document.querySelector('#mcard .sub').textContent = msg;
  }).then(() => busy(BUSY));
}

export async function zvClose() {
  // Tells the host the page is alive, which lengthens its wait.
  try { await post('closeack'); } catch (e) { /* the host's short timer stands */ }
  // Stays up until the window goes.
  busy(BUSY);
  try { await saveAll(); } catch (e) { /* closing must not fail */ }
  post('quit').catch(() => {});
}
