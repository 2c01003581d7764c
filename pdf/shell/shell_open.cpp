// Opening a file with its default program, the same for every layer:
// `xdg-open` on Linux, the shell's file handler through `rundll32` on
// Windows; started without a shell and without waiting.
#include "shell.h"
#include "startprocess.h"

void shellOpenExternal(const std::string& path) {
#ifdef _WIN32
  startDetached("rundll32", {"url.dll,FileProtocolHandler", path});
#else
  startDetached("xdg-open", {path});
#endif
}
