/*
 * Derives the setup's file locations and the machine type from environment variables, read afresh
 * on each call; no folder is created here.
 */
#include "paths.h"

#include "../rules/rules.h"
#include "../win/files.h"

namespace kurulum {

std::string installDir() {
  std::string local = environment(L"LOCALAPPDATA");
  // joinPath puts no separator after an empty part, so going on would give the relative path
  // "Programs\Zenvar PDF".
  if (local.empty()) return {};
  return joinPath(joinPath(local, "Programs"), "Zenvar PDF");
}

std::string programPath(const std::string& installFolder) { return joinPath(installFolder, "Zenvar PDF.exe"); }

std::string uninstallerPath(const std::string& installFolder) { return joinPath(installFolder, "Kaldır.exe"); }

std::string startMenu() {
  return joinPath(joinPath(environment(L"APPDATA"), "Microsoft\\Windows\\Start Menu\\Programs"), "Zenvar PDF.lnk");
}

std::string desktop() { return joinPath(joinPath(environment(L"USERPROFILE"), "Desktop"), "Zenvar PDF.lnk"); }

std::string appDataDir() {
  std::string base = environment(L"APPDATA");
  if (base.empty()) base = environment(L"USERPROFILE");
  return base.empty() ? std::string() : joinPath(base, "Zenvar PDF");
}

std::string webViewHome() {
  std::string local = environment(L"LOCALAPPDATA");
  return local.empty() ? std::string() : joinPath(local, "Zenvar PDF");
}

// A 32-bit setup on x64 Windows sees "AMD64" and "x86"; the first wins, so the result is true.
bool is64() { return archIs64(environment(L"PROCESSOR_ARCHITEW6432"), environment(L"PROCESSOR_ARCHITECTURE")); }

}  // namespace kurulum
