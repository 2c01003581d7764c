/*
 * Runs the install from the first question to the offer to start the program. Making the folder,
 * unpacking the program and copying the uninstaller are each required: a failure shows its error
 * and returns, leaving in place what earlier steps made. Shortcuts and registry keys come
 * afterwards, and their failures only collect as warnings.
 */
#include "flows.h"

#include <string>
#include <vector>

#include "../rules/entries.h"
#include "../rules/texts.h"
#include "../win/files.h"
#include "../win/launch.h"
#include "../win/msg.h"
#include "../win/registry.h"
#include "../win/shortcut.h"
#include "paths.h"
#include "payload.h"

namespace kurulum {

namespace {

// Where the WebView2 runtime installer (the Evergreen Bootstrapper) is
// offered for download.
inline constexpr char kWebView2Page[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

// Steps 7 to 9: shortcuts and registry keys; their failures become
// warnings of the final message.
std::vector<std::string> integrate(const InstallPaths& paths, uint64_t payloadBytes) {
  std::vector<std::string> warnings;
  if (shortcut(startMenu(), paths.program, paths.folder)) warnings.emplace_back(kStartMenuWarning);
  if (shortcut(desktop(), paths.program, paths.folder)) warnings.emplace_back(kDesktopWarning);
  bool registryFailed = false;
  for (const auto& entry : registryEntries(paths, payloadBytes)) {
    // A failed key does not stop the loop, and however many fail, they add up to one registry
    // warning.
    if (setKey(entry.key, entry.values)) registryFailed = true;
  }
  if (registryFailed) warnings.emplace_back(kRegistryWarning);
  return warnings;
}

// Steps 10 and 11.
void finish(const InstallPaths& paths, const std::vector<std::string>& warnings, const char* arch) {
  if (hasWebView2(arch)) {
    if (msg(installed(warnings), kAskInfo) == kIdYes) startProgram(paths.program, paths.folder);
  } else if (msg(kNoWebView2, kAskWarn) == kIdYes) {
    openURL(kWebView2Page);
  }
}

}  // namespace

void install() {
  InstallPaths paths{installDir(), "", ""};
  if (paths.folder.empty()) {
    msg(kNoLocalAppData, kError);
    return;
  }
  if (msg(askInstall(paths.folder), kAsk) != kIdYes) return;
  if (Failure f = makeFolders(paths.folder)) {
    msg(folderFailed(*f), kError);
    return;
  }
  paths.program = programPath(paths.folder);
  paths.uninstaller = uninstallerPath(paths.folder);
  bool x64 = is64();
  Payload payload = x64 ? payload64() : payload32();
  if (Failure f = unpack(payload, paths.program)) {
    msg(programFailed(*f), kError);
    return;
  }
  // The uninstaller is a copy of the running setup itself, which takes the uninstall path when
  // started with /uninstall.
  if (Failure f = copyFile(ownPath(), paths.uninstaller)) {
    msg(uninstallerFailed(*f), kError);
    return;
  }
  // integrate runs to its end before finish starts, since its result is an argument. payload.size
  // is the compressed length, which estimatedSize expects.
  finish(paths, integrate(paths, payload.size), x64 ? "x64" : "x86");
}

}  // namespace kurulum
