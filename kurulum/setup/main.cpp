// kurulum: installs Zenvar PDF for the current user; with /uninstall,
// removes it again. Always ends with exit code 0.
#include <windows.h>
#include <shellapi.h>

#include "../rules/rules.h"
#include "../win/text.h"
#include "flows.h"

namespace {

bool uninstallRequested() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return false;
  bool found = false;
  for (int i = 1; i < argc && !found; i++) found = kurulum::isUninstallArg(kurulum::utf8(argv[i]));
  LocalFree(argv);
  return found;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  if (uninstallRequested())
    kurulum::uninstall();
  else
    kurulum::install();
  return 0;
}
