// Opening a file with its default program, the same for every layer:
// `xdg-open` on Linux, the shell's file handler through `rundll32` on
// Windows; started without a shell and without waiting.
#include "default_app.h"
#include "shell.h"
#include "startprocess.h"

#ifdef _WIN32
#include <windows.h>
#include <shlwapi.h>

#include "wide.h"
#endif

void shellOpenExternal(const std::string& path) {
#ifdef _WIN32
  startDetached("rundll32", {"url.dll,FileProtocolHandler", path});
#else
  startDetached("xdg-open", {path});
#endif
}

bool pdfOpensHere() {
#ifdef _WIN32
  wchar_t exe[MAX_PATH * 4];
  DWORD n = DWORD(sizeof exe / sizeof exe[0]);
  if (AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, L".pdf", L"open", exe, &n) != S_OK) return false;
  return isOurProgram(narrow(exe));
#else
  auto answer = outputOf("xdg-mime", {"query", "default", "application/pdf"}, std::chrono::seconds(3));
  return answer && isOurDesktopEntry(*answer);
#endif
}

