// Start-up: folders, launch file, session token, listener, server, window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "atomic.h"
#include "files.h"
#include "json.h"
#include "paths.h"
#include "rawpath.h"
#include "server.h"
#include "shell.h"
#include "token.h"

#ifdef _WIN32
#include <windows.h>

#include "wide.h"
#else
#include <csignal>
#endif

namespace {

// The folders copies are written into: the documents folder's and those of
// the documents in the recent list (the settings file's "recent" entries).
std::vector<std::string> copyFolders() {
  std::vector<std::string> folders{joinPath(documentsDir(), "Zenvar PDF")};
  auto text = readStored(joinPath(app.appData, "state.json"));
  if (!text) return folders;
  auto state = nlohmann::json::parse(*text, nullptr, false);
  if (!state.is_object() || !state.contains("recent") || !state["recent"].is_array()) return folders;
  for (const auto& entry : state["recent"]) {
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) continue;
    std::string path = pathFromPage(entry["path"].get<std::string>());
    if (!isAbsolutePath(path)) continue;
    std::string folder = dirName(cleanPath(path));
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

void startUp(const std::vector<std::string>& args) {
  app.appData = appDataDir();
  makeFolders(joinPath(app.appData, "notlar"));  // every write creates its folder again
  app.launch = launchFile(args);
  app.asked = launchArgument(args);
  // A named file that does not open goes to the running window too, whose
  // open of it tells why.
  if (shellHandOff(app.launch.empty() ? app.asked : app.launch)) return;
  // What writes cut off by a kill or a power cut left behind, in the
  // background: the window need not wait for it.
  std::thread([folder = app.appData] {
    for (const char* sub : {"", "notlar", "cizimler", "belgeler"}) removeLeftovers(joinPath(folder, sub));
    for (const auto& copies : copyFolders()) removeCopyLeftovers(copies);
  }).detach();

  auto token = randomToken();
  if (!token) {
    shellFatal("Uygulama başlatılamadı: güvenli rastgele sayı üretilemedi");
    return;
  }
  app.token = *token;
  if (std::string dev = envVar("ZVPDF_DEV_TOKEN"); !dev.empty()) app.token = dev;

  std::string error;
  auto listener = Listener::open(error);
  if (!listener) {
    shellFatal("Uygulama başlatılamadı: " + error);
    return;
  }
  app.address = listener->address();

  static const Handler handler = dispatch;
  // Tests set small limits, as they set the token.
  Limits limits = limitsFrom(envVar("ZVPDF_DEV_LIMITS"));
  std::thread([l = listener.release(), limits] { l->run(handler, limits); }).detach();

  runShell("http://" + app.address + "/?k=" + app.token);
}

// The server is not shut down in an orderly way: connection threads may
// still be running, so no static destructors run either.
[[noreturn]] void end() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.push_back(narrow(argv[i]));
  startUp(args);
  end();
}
#else
int main(int argc, char** argv) {
  // A peer that goes away mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  startUp(std::vector<std::string>(argv + 1, argv + argc));
  end();
}
#endif
