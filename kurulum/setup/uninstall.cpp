#include <windows.h>

#include "../rules/entries.h"
#include "../rules/rules.h"
#include "../rules/texts.h"
#include "../win/files.h"
#include "../win/launch.h"
#include "../win/msg.h"
#include "../win/registry.h"
#include "flows.h"
#include "paths.h"

namespace kurulum {

namespace {

// Step 3: the program file decides whether the uninstall may go on. A
// running program keeps its file from being deleted.
bool removeProgram(const std::string& installFolder) {
  DWORD err = deleteFile(programPath(installFolder));
  return err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// Steps 5 to 7.
void removeIntegration() {
  deleteFile(startMenu());
  deleteFile(desktop());
  delTree(std::string(kUninstallKey));
  delTree(std::string(kFileTypeKey));
  delTree(std::string(kAppKey));
  deleteValue(std::string(kOpenWithKey), std::string(kProgId));
}

}  // namespace

void uninstall() {
  std::string folder = installDir();
  // Without LOCALAPPDATA the install folder would be a relative path below
  // whatever folder the uninstaller was started in.
  if (folder.empty()) {
    msg(kNoLocalAppData, kError);
    return;
  }
  if (msg(kAskUninstall, kAskDefaultNo) != kIdYes) return;
  if (!removeProgram(folder)) {
    msg(kProgramOpen, kWarn);
    return;
  }
  std::string data = appDataDir();
  if (!data.empty() && isFolder(data) && msg(kAskRemoveData, kAskDefaultNo) == kIdYes) removeTree(data);
  // The web view's profile is the browser engine's caches, nothing of the
  // user's: it goes with the program, whatever the answer above.
  if (std::string home = webViewHome(); !home.empty()) {
    removeTree(joinPath(home, "webview"));
    removeFolderIfEmpty(home);
  }
  removeIntegration();
  msg(kRemoved, kInfo);
  if (equalsIgnoringCase(lastElement(folder), "Zenvar PDF")) startHiddenCmd(selfRemovalCommand(folder));
}

}  // namespace kurulum
